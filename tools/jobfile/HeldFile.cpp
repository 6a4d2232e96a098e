#include "tools/jobfile/HeldFile.h"

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using platform::TFileError;
using platform::TFileFault;

std::string ReadWhole(platform::TByteSource &source)
{
    std::string bytes(static_cast<size_t>(source.Size()), '\0');
    platform::TReadStream stream(source, 1);
    stream.Read(bytes.data(), bytes.size());
    return bytes;
}

#ifdef _WIN32

THeldFile::THeldFile(const std::string &path) : Path(path)
{
    File.emplace(path);
    Content = ReadWhole(*File);
}

THeldFile::~THeldFile() = default;

namespace {

// Whether another program has the file open without sharing its deletion. Replacing the file then
// fails as "access denied", which is a conflict and not a lack of rights.
bool HeldByAnother(const std::string &path)
{
    HANDLE handle =
        CreateFileW(platform::WideText(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

} // namespace

// Nobody can write the file while it is held open.
void THeldFile::RequireUnchanged() const {}

// A handle of our own that does not share deletion would make the replacement fail as well.
void THeldFile::Replace(platform::TReplacementFile &replacement)
{
    File.reset();
    try {
        replacement.Commit();
    } catch (const TFileError &error) {
        if (error.Fault != TFileFault::AccessDenied || !HeldByAnother(Path))
            throw;
        throw TFileError(TFileFault::InUse, "cannot replace the file: " + platform::FaultText(TFileFault::InUse),
                         error.Offset);
    }
}

#else

namespace {

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

[[noreturn]] void Changed()
{
    throw TFileError(TFileFault::InUse, "the file is in use by another program: it changed while it was being edited",
                     0);
}

} // namespace

THeldFile::THeldFile(const std::string &path) : Path(path), Lock(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (Lock < 0) {
        platform::TInputFile reason(path); // throws, naming the fault
        throw TFileError(TFileFault::Other, "cannot open the file", 0);
    }
    try {
        if (flock(Lock, LOCK_EX | LOCK_NB) != 0)
            throw TFileError(TFileFault::InUse, "the file is in use by another program (an edit holds it)", 0);
        platform::TInputFile file(path);
        Content = ReadWhole(file);
        // What was read is the locked file, whole: no other program replaced it meanwhile.
        if (fstat(Lock, &AsRead) != 0 || !Unchanged())
            Changed();
    } catch (...) {
        close(Lock);
        throw;
    }
}

THeldFile::~THeldFile() { close(Lock); }

// The name still leads to the locked file, and nothing has written it since it was read.
bool THeldFile::Unchanged() const
{
    struct stat held, named;
    return fstat(Lock, &held) == 0 && stat(Path.c_str(), &named) == 0 && SameFile(held, AsRead) &&
           SameFile(named, AsRead) && static_cast<uint64_t>(AsRead.st_size) == Content.size();
}

// A file rewritten in place has changed under our own writes: it was looked at before them.
void THeldFile::Replace(platform::TReplacementFile &replacement)
{
    if (!replacement.InPlace() && !Unchanged())
        Changed();
    replacement.Commit(); // the lock lasts until the new file is in place
}

void THeldFile::RequireUnchanged() const
{
    if (!Unchanged())
        Changed();
}

#endif
