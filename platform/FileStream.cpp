/*
 * Reads files, and replaces them so that a failure leaves the old content whole wherever the
 * folder lets a second file be made. A replacement is written to a temporary file beside the
 * target, flushed, and moved over it by Commit; where the folder refuses that, the target is
 * rewritten in place after its room has been reserved. Each platform branch supplies the same set
 * of small helpers, and the shared code builds on them. Reported failures are classified right at
 * the failed call, because the system's error value does not outlast later calls.
 */
#include "platform/FileStream.h"

#include "platform/LogFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

std::string FaultText(TFileFault fault)
{
    switch (fault) {
    case TFileFault::Missing:
        return "the file or its folder does not exist";
    case TFileFault::Exists:
        return "the name is taken";
    case TFileFault::InUse:
        return "the file is in use by another program";
    case TFileFault::AccessDenied:
        return "access is denied";
    case TFileFault::ReadOnly:
        return "the file is read-only";
    case TFileFault::DiskFull:
        return "the disk is full";
    case TFileFault::Folder:
        return "a folder has the file's name";
    case TFileFault::Other:
        break;
    }
    return "";
}

void RetryWhileHeld(unsigned waitMs, unsigned pauseMs, const std::function<void()> &attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        try {
            attempt();
            return;
        } catch (const TFileError &error) {
            // The deadline is looked at only after a failure, so the attempt runs at least once
            // even with a wait of 0. With a wait of 120 and a pause of 50, attempts that fail at
            // once start at about 0, 50, 100 and 150 ms, and the last error goes to the caller.
            // Faults other than InUse are not waited out.
            if (error.Fault != TFileFault::InUse || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

namespace {

// Temporary files are named after their target, the process and a count, and made exclusively:
// a name that is taken (by a stale file, or a link someone placed) is passed over.
constexpr int TemporaryNameTries = 100;
std::atomic<unsigned> TemporaryCount{0};

std::string Described(const char *what, TFileFault fault, const std::string &code)
{
    // A full disk on Linux gives "cannot write the file: the disk is full (errno 28)"; a fault
    // without wording gives just the action and the code.
    std::string text = what;
    if (fault != TFileFault::Other)
        text += ": " + FaultText(fault);
    return text + " (" + code + ")";
}

#ifdef _WIN32

const intptr_t NoFile = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The path in the form the wide file functions take beyond MAX_PATH characters.
std::wstring WidePath(const std::string &path)
{
    std::wstring wide = WideText(path);
    // MAX_PATH is 260, so a path of fewer than 248 characters goes out unchanged, as does one that
    // already has the prefix, such as a result of LinkTarget.
    if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    // Behind the prefix Windows takes the path literally and no longer reads a slash as a
    // separator.
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    // A share such as \\server\docs\a becomes \\?\UNC\server\docs\a.
    if (wide.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + wide.substr(2);
    if (wide.size() > 2 && wide[1] == L':')
        return L"\\\\?\\" + wide;
    return wide; // relative: the prefix would not apply
}

TFileFault FaultOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return TFileFault::Missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return TFileFault::Exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return TFileFault::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return TFileFault::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TFileFault::DiskFull;
    default:
        return TFileFault::Other;
    }
}

TFileFault LastFault() { return FaultOf(GetLastError()); }

// Every failed system call of the file code ends here, and the trace tells of it even when the
// caller copes.
[[noreturn]] void Fail(const char *what, uint64_t offset)
{
    // Read before anything else: building the text and tracing may overwrite the last error.
    const DWORD error = GetLastError();
    const TFileFault fault = FaultOf(error);
    TFileError failure(fault, Described(what, fault, "system error " + std::to_string(error)), offset);
    Trace(std::string("file: ") + failure.what());
    throw failure;
}

bool IsFolder(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so the folder bit alone would make a missing path
    // look like a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder refuses to open as a file with access denied, which would send the user looking for
// rights instead of at the folder.
[[noreturn]] void FailOn(const std::string &path, const char *what, uint64_t offset)
{
    const DWORD error = GetLastError();
    if (IsFolder(path)) {
        TFileError failure(TFileFault::Folder, Described(what, TFileFault::Folder, "a folder"), offset);
        Trace(std::string("file: ") + failure.what());
        throw failure;
    }
    // IsFolder made a system call of its own, so the error of the failed open is put back for Fail
    // to read.
    SetLastError(error);
    Fail(what, offset);
}

bool ProcessRuns(unsigned number)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, number);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // it runs, under another user
    // A process handle is signaled once the process has ended, so a zero wait that times out means
    // it still runs. Opening it proves nothing, since an ended process can be opened while someone
    // holds a handle to it.
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// Deleted only when no handle of any process has it open: the open without sharing fails then.
bool RemoveUnlessOpen(const std::string &path)
{
    HANDLE handle = CreateFileW(WidePath(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// NoFile when the file cannot be made; the reason stays in the last error.
intptr_t OpenNew(const std::string &path)
{
    // CREATE_NEW fails on a taken name, which OpenTemporary answers with its next name; sharing
    // nothing keeps other programs out until the file is finished.
    return reinterpret_cast<intptr_t>(
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

intptr_t OpenToRewrite(const std::string &path)
{
    return reinterpret_cast<intptr_t>(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteHandle(intptr_t handle, const void *bytes, size_t size, uint64_t &written)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count, so a large block goes out in pieces of at most 1 GiB.
        // Each piece is added to `written` at once, which makes it the offset reported if a later
        // piece fails. A success that wrote nothing counts as a failure, or the loop would not
        // end.
        DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(AsHandle(handle), next, asked, &put, nullptr) || put == 0)
            Fail("cannot write the file", written);
        next += put;
        size -= put;
        written += put;
    }
}

// Cuts the file at what was written, flushes and closes; the handle is gone either way.
void FinishHandle(intptr_t &handle, uint64_t written)
{
    const bool done = SetEndOfFile(AsHandle(handle)) && FlushFileBuffers(AsHandle(handle));
    // Closing may overwrite the last error, so the reason for a failed cut or flush is carried
    // across it.
    const DWORD error = GetLastError();
    CloseHandle(AsHandle(std::exchange(handle, NoFile)));
    SetLastError(error);
    if (!done)
        Fail("cannot flush the file", written);
}

void CloseQuietly(intptr_t &handle)
{
    if (handle != NoFile)
        CloseHandle(AsHandle(std::exchange(handle, NoFile)));
}

void RemoveQuietly(const std::string &path) { DeleteFileW(WidePath(path).c_str()); }

bool IsReadOnly(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool Exists(const std::string &path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

unsigned ProcessNumber() { return static_cast<unsigned>(GetCurrentProcessId()); }

// The file a link at `path` leads to; `path` itself when there is no file. Asked of every path: a
// link need not say that it is one (Wine shows the host's links as plain files).
std::string LinkTarget(const std::string &path)
{
    HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
    // On success the length leaves out the terminating null; for a buffer that is too small it is
    // the size needed. So only a length below the buffer's size means that the path fitted, and
    // otherwise one larger buffer is tried.
    if (length >= target.size()) {
        target.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= target.size())
        return path;
    target.resize(length);
    return Utf8Text(target);
}

// Replacing a file that a reader holds without sharing its deletion is refused as access denied;
// the user should hear that another program has it.
[[noreturn]] void FailToReplace(const std::string &target, uint64_t written)
{
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        // Asking for DELETE while sharing everything fails with a sharing violation when a holder
        // does not share deletion, but with access denied when rights are lacking. The last error
        // set below is the one that Fail reports.
        HANDLE probe =
            CreateFileW(WidePath(target).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe != INVALID_HANDLE_VALUE)
            CloseHandle(probe);
        SetLastError(probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION
                         ? ERROR_SHARING_VIOLATION
                         : ERROR_ACCESS_DENIED);
    }
    Fail("cannot replace the file", written);
}

#else

const intptr_t NoFile = -1;

TFileFault FaultOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return TFileFault::Missing;
    case EEXIST:
        return TFileFault::Exists;
    case EBUSY:
    case ETXTBSY:
        return TFileFault::InUse;
    case EACCES:
    case EPERM:
    case EROFS:
        return TFileFault::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return TFileFault::DiskFull;
    default:
        return TFileFault::Other;
    }
}

TFileFault LastFault() { return FaultOf(errno); }

[[noreturn]] void Fail(const char *what, uint64_t offset)
{
    const int error = errno;
    const TFileFault fault = FaultOf(error);
    throw TFileError(fault, Described(what, fault, "errno " + std::to_string(error)), offset);
}

intptr_t OpenNew(const std::string &path)
{
    // O_EXCL makes a taken name fail with EEXIST, even a link that leads nowhere, and
    // OpenTemporary then tries another. The process's umask narrows the mode 0666.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// There is no O_TRUNC, so the old bytes are still there while Reserve finds out whether the new
// size fits.
intptr_t OpenToRewrite(const std::string &path) { return open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); }

void WriteHandle(intptr_t handle, const void *bytes, size_t size, uint64_t &written)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        ssize_t put = write(static_cast<int>(handle), next, size);
        // A signal that arrives before a byte is written ends the call with EINTR; nothing was
        // written, so the same piece is tried again.
        if (put < 0 && errno == EINTR)
            continue;
        // A write of nothing sets no errno; without this, Fail would report whatever error came
        // before.
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            Fail("cannot write the file", written);
        next += put;
        size -= static_cast<size_t>(put);
        written += static_cast<uint64_t>(put);
    }
}

// Cuts the file at what was written, flushes and closes; the handle is gone either way.
void FinishHandle(intptr_t &handle, uint64_t written)
{
    // The handle is given up first, so that no path leads to a second close, which might hit a
    // descriptor number that has been reused since.
    const int descriptor = static_cast<int>(std::exchange(handle, NoFile));
    // The cut matters for a rewrite in place: 300 bytes written over an old file of 500 leave a
    // file of 300.
    if (ftruncate(descriptor, static_cast<off_t>(written)) != 0 || fsync(descriptor) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        Fail("cannot flush the file", written);
    }
    if (close(descriptor) != 0)
        Fail("cannot close the file", written);
}

void CloseQuietly(intptr_t &handle)
{
    if (handle != NoFile)
        close(static_cast<int>(std::exchange(handle, NoFile)));
}

void RemoveQuietly(const std::string &path) { unlink(path.c_str()); }

// No write permission for anyone is what a read-only attribute is elsewhere.
bool IsFolder(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Signal 0 is not delivered and only checks that the process exists; EPERM means that it exists
// but may not be signaled.
bool ProcessRuns(unsigned number) { return kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM; }

// Files have no share modes here: a file of an ended process is taken to be closed.
bool RemoveUnlessOpen(const std::string &path) { return unlink(path.c_str()) == 0; }

bool IsReadOnly(const std::string &path)
{
    struct stat status;
    // A regular file of mode 0444 counts as read-only and one of 0644 does not, whoever asks; a
    // missing file is not read-only.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool Exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

unsigned ProcessNumber() { return static_cast<unsigned>(getpid()); }

std::string LinkTarget(const std::string &path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    // realpath allocates its result, hence the free below. It fails for a link that leads nowhere,
    // and the link's own path is then used.
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target = resolved;
    free(resolved);
    return target;
}

[[noreturn]] void FailToReplace(const std::string &, uint64_t written) { Fail("cannot replace the file", written); }

#endif

// A new file with a name of its own beside `target`; its name goes to `name`. NoFile, with the
// reason in the last error, when none can be made.
intptr_t OpenTemporary(const std::string &target, std::string &name)
{
    for (int i = 0; i < TemporaryNameTries; ++i) {
        // For target jobs.dat, process 1234 and count 7 the name is jobs.dat.1234-7.tmp, the form
        // that RemoveStaleTemporaries takes apart. It lies in the target's folder, so the final
        // move is a rename and not a copy.
        name = target + "." + std::to_string(ProcessNumber()) + "-" + std::to_string(++TemporaryCount) + ".tmp";
        intptr_t handle = OpenNew(name);
        if (handle != NoFile)
            return handle;
        // Only a taken name is worth another try; a missing folder or a lack of rights would
        // refuse the next name too.
        if (LastFault() != TFileFault::Exists)
            break;
    }
    // An empty name means that there is no temporary file: Commit and Discard go by it.
    name.clear();
    return NoFile;
}

// Moves the finished temporary file to `target`; false when something has that name.
bool MoveToNewName(const std::string &temporary, const std::string &target, uint64_t written)
{
#ifdef _WIN32
    if (MoveFileExW(WidePath(temporary).c_str(), WidePath(target).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
#else
    // rename would replace an existing target without a word, while link fails with EEXIST. Once
    // the content has the target's name as well, the temporary name is dropped.
    if (link(temporary.c_str(), target.c_str()) == 0) {
        unlink(temporary.c_str());
        return true;
    }
#endif
    if (LastFault() == TFileFault::Exists)
        return false;
    Fail("cannot create the file", written);
}

} // namespace

#ifdef _WIN32

constexpr unsigned ShareRetryPause = 50;

TInputFile::TInputFile(const std::string &path, unsigned shareWaitMs) : Handle(NoFile)
{
    const std::wstring wide = WidePath(path);
    RetryWhileHeld(shareWaitMs, ShareRetryPause, [&] {
        // Sharing only reading makes the open fail as InUse while another program has the file
        // open for writing, and once open it keeps writers out until the handle is closed.
        Handle = reinterpret_cast<intptr_t>(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (Handle == NoFile)
            FailOn(path, "cannot open the file", 0);
    });
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(Handle), &size)) {
        CloseQuietly(Handle);
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(size.QuadPart);
}

TInputFile::~TInputFile() { CloseQuietly(Handle); }

namespace {

std::optional<TFileStamp> StampOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    FILE_BASIC_INFO basic;
    // The change time also moves with changes that leave the last write time alone, such as those
    // of attributes, and only this second call gives it.
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    auto wide = [](DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; };
    return TFileStamp{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                      wide(info.nFileSizeHigh, info.nFileSizeLow),
                      wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                      static_cast<uint64_t>(basic.ChangeTime.QuadPart)};
}

} // namespace

TFileStamp TInputFile::Stamp() const { return StampOfHandle(AsHandle(Handle)).value_or(TFileStamp{}); }

// Asking for no access opens even a file that another program holds without sharing.
std::optional<TFileStamp> StampOf(const std::string &path)
{
    HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<TFileStamp> stamp = StampOfHandle(handle);
    CloseHandle(handle);
    return stamp;
}

size_t TInputFile::ReadSome(void *target, size_t size)
{
    DWORD got = 0;
    DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(AsHandle(Handle), target, asked, &got, nullptr))
        Fail("cannot read the file", 0);
    return got;
}

void TReplacementFile::Commit()
{
    // The flush comes before the move, so that the target's name does not come to stand for
    // content that is not yet on disk. In place there is nothing to move.
    FinishHandle(Handle, Written);
    if (Temporary.empty())
        return;
    if (!MoveFileExW(WidePath(Temporary).c_str(), WidePath(Target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        FailToReplace(Target, Written);
    // Clearing the name marks the move as done; Discard, which the destructor runs, removes
    // whatever it still names.
    Temporary.clear();
}

#else

// Nobody holds a file here the way other programs do on Windows: the wait has nothing to wait for.
TInputFile::TInputFile(const std::string &path, unsigned) : Handle(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (Handle == NoFile)
        Fail("cannot open the file", 0);
    // Opening a folder for reading succeeds here, so it has to be refused by a check of its own.
    if (IsFolder(path)) {
        CloseQuietly(Handle);
        throw TFileError(TFileFault::Folder, Described("cannot open the file", TFileFault::Folder, "a folder"), 0);
    }
    struct stat status;
    if (fstat(static_cast<int>(Handle), &status) != 0) {
        // Closing may change errno, so it is kept for Fail. The close is needed because the
        // destructor does not run when the constructor throws.
        const int error = errno;
        CloseQuietly(Handle);
        errno = error;
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(status.st_size);
}

TInputFile::~TInputFile() { CloseQuietly(Handle); }

namespace {

TFileStamp StampOfStatus(const struct stat &status)
{
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. The last value,
    // ctime, also moves when only the mode or owner changes.
    return TFileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size),
                      static_cast<uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                          static_cast<uint64_t>(status.st_mtim.tv_nsec),
                      static_cast<uint64_t>(status.st_ctim.tv_sec) * 1000000000u +
                          static_cast<uint64_t>(status.st_ctim.tv_nsec)};
}

} // namespace

TFileStamp TInputFile::Stamp() const
{
    struct stat status;
    return fstat(static_cast<int>(Handle), &status) == 0 ? StampOfStatus(status) : TFileStamp{};
}

std::optional<TFileStamp> StampOf(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return StampOfStatus(status);
}

size_t TInputFile::ReadSome(void *target, size_t size)
{
    for (;;) {
        ssize_t got = read(static_cast<int>(Handle), target, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            Fail("cannot read the file", 0);
    }
}

void TReplacementFile::Commit()
{
    FinishHandle(Handle, Written);
    if (Temporary.empty())
        return;
    // The name changes over in one step: a process that opens the target gets the old file or the
    // finished new one, not a mixture.
    if (rename(Temporary.c_str(), Target.c_str()) != 0)
        FailToReplace(Target, Written);
    Temporary.clear();
    // The rename itself is made durable through the folder.
    std::string folder = Target.substr(0, Target.find_last_of('/') + 1);
    // An empty folder means that the target's name has no slash and lies in the current directory.
    // A failure here is not reported: the new file already has its name.
    int directory = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

#endif

std::string ReadFileBytes(const std::string &path, unsigned shareWaitMs)
{
    TInputFile file(path, shareWaitMs);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    size_t have = 0;
    // The size was taken when the file was opened. If the file has shrunk since, a read of 0 ends
    // the loop and the string is cut to what came; bytes added since are not read.
    while (have < bytes.size())
        if (const size_t got = file.ReadSome(bytes.data() + have, bytes.size() - have))
            have += got;
        else
            break;
    bytes.resize(have);
    return bytes;
}

TReplacementFile::TReplacementFile(const std::string &path) : Target(LinkTarget(path)), Handle(NoFile)
{
    if (IsFolder(Target))
        throw TFileError(TFileFault::Folder, "the file is not replaced: " + FaultText(TFileFault::Folder), 0);
    // Checked up front because a rename on POSIX needs rights to the folder only and would replace
    // a read-only file all the same.
    if (IsReadOnly(Target))
        throw TFileError(TFileFault::ReadOnly, "the file is read-only and is not replaced", 0);
    Handle = OpenTemporary(Target, Temporary);
    if (Handle != NoFile)
        return;
    // A folder may refuse new files while its existing file can be written. The target is then
    // rewritten in place with Temporary empty, and its old content does not survive a failure
    // midway through the writing.
    if (LastFault() == TFileFault::AccessDenied && Exists(Target)) {
        Handle = OpenToRewrite(Target);
        if (Handle != NoFile)
            return;
    }
    Fail("cannot create a temporary file", 0);
}

TReplacementFile::~TReplacementFile() { Discard(); }

void TReplacementFile::WriteAll(const void *bytes, size_t size) { WriteHandle(Handle, bytes, size, Written); }

// Meant for a rewrite in place before its first byte is written: the handle has to stand at the
// start of the file, and is left there on success.
void TReplacementFile::Reserve(uint64_t size)
{
#ifdef _WIN32
    // Zeros written past the old end take the room, which an allocation or a longer end of file
    // need not do (sparse files); the old bytes are not touched, and a failure cuts the file back.
    LARGE_INTEGER now, start{};
    if (!GetFileSizeEx(AsHandle(Handle), &now))
        Fail("cannot size the file", 0);
    if (static_cast<uint64_t>(now.QuadPart) >= size)
        return;
    if (!SetFilePointerEx(AsHandle(Handle), now, nullptr, FILE_BEGIN))
        Fail("cannot size the file", 0);
    const std::vector<char> zeros(1 << 20, '\0');
    // This is the end of the file so far, which WriteHandle moves on. Growing from 1.5 MiB to 3
    // MiB takes pieces of 1 MiB and 0.5 MiB.
    uint64_t at = static_cast<uint64_t>(now.QuadPart);
    try {
        while (at < size) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - at));
            WriteHandle(Handle, zeros.data(), piece, at);
        }
    } catch (const TFileError &) {
        const DWORD error = GetLastError();
        // SetEndOfFile cuts at the file pointer, so the pointer first goes back to the old end.
        SetFilePointerEx(AsHandle(Handle), now, nullptr, FILE_BEGIN);
        SetEndOfFile(AsHandle(Handle));
        SetLastError(error);
        Fail("no room for the file's new size, and the file is unchanged", 0);
    }
    if (!SetFilePointerEx(AsHandle(Handle), start, nullptr, FILE_BEGIN))
        Fail("cannot write the file", 0);
#else
    // posix_fallocate returns its error and does not set errno, so the error is stored where Fail
    // looks for it.
    if (const int error = posix_fallocate(static_cast<int>(Handle), 0, static_cast<off_t>(size))) {
        errno = error;
        Fail("no room for the file's new size, and the file is unchanged", 0);
    }
#endif
}

namespace {

// Counts what a writer writes, for the size of a file before it is written.
class TCountingSink : public TByteSink {
  public:
    void WriteAll(const void *, size_t size) override { Count += size; }
    uint64_t Count = 0;
};

} // namespace

void WriteFileWhole(const std::string &path, const std::function<void(TWriteStream &)> &write,
                    const std::function<void(TReplacementFile &)> &commit)
{
    TReplacementFile file(path);
    // In place, `write` runs twice, first into the counter and then into the file. It has to
    // produce the same bytes both times, since Reserve makes room for what the first run counted.
    // A writer that throws in the first run, or a disk without room, thus shows itself before any
    // old byte is overwritten.
    if (file.InPlace()) {
        TCountingSink counter;
        TWriteStream counted(counter);
        write(counted);
        counted.Flush();
        file.Reserve(counter.Count);
    }
    TWriteStream stream(file);
    write(stream);
    stream.Flush();
    // The callback decides when the file's Commit runs; if it returns without that, the destructor
    // discards the replacement.
    commit(file);
}

void TReplacementFile::Discard()
{
    // Closed before the removal, because Windows does not delete a file that is open without
    // shared deletion. After a successful Commit neither step finds anything to do.
    CloseQuietly(Handle);
    if (!Temporary.empty())
        RemoveQuietly(Temporary);
}

bool WriteNewFile(const std::string &path, const std::string &bytes)
{
    std::string temporary;
    intptr_t handle = OpenTemporary(path, temporary);
    if (handle == NoFile)
        Fail("cannot create a file beside it", 0);
    try {
        uint64_t written = 0;
        WriteHandle(handle, bytes.data(), bytes.size(), written);
        FinishHandle(handle, written);
        if (MoveToNewName(temporary, path, written))
            return true;
    } catch (...) {
        // FinishHandle may have given up the handle already, and CloseQuietly then does nothing;
        // the temporary file goes either way.
        CloseQuietly(handle);
        RemoveQuietly(temporary);
        throw;
    }
    RemoveQuietly(temporary);
    return false;
}

std::vector<std::string> FilesNamedAfter(const std::string &path)
{
    std::vector<std::string> files;
#ifdef _WIN32
    const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    WIN32_FIND_DATAW found;
    HANDLE search =
        FindFirstFileExW(WidePath(path + "*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            files.push_back(folder + Utf8Text(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    // Without a slash, npos + 1 wraps to 0, so the folder is empty and the current directory is
    // searched. For /var/a.log the parts are /var/ and a.log.
    const size_t cut = path.find_last_of('/') + 1;
    const std::string folder = path.substr(0, cut), name = path.substr(cut);
    DIR *directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return files;
    while (dirent *entry = readdir(directory))
        if (std::string(entry->d_name).compare(0, name.size(), name) == 0 && entry->d_type != DT_DIR)
            files.push_back(folder + entry->d_name);
    closedir(directory);
#endif
    return files;
}

void RemoveFile(const std::string &path) { RemoveQuietly(path); }

bool MakeFolders(const std::string &path)
{
    if (path.empty() || IsFolder(path))
        return !path.empty();
    // Starting two from the end skips a trailing separator: for /a/b/ the search finds the slash
    // before b, and /a/ is made first.
    const size_t cut = path.find_last_of("\\/", path.size() - 2);
    if (cut != std::string::npos && cut > 0)
        MakeFolders(path.substr(0, cut + 1));
#ifdef _WIN32
    CreateDirectoryW(WidePath(path).c_str(), nullptr);
#else
    mkdir(path.c_str(), 0777);
#endif
    // The folder's presence decides, so one that another process made at the same moment also
    // counts.
    return IsFolder(path);
}

// Only names of OpenTemporary's form: the target's name, ".", a process number, "-", a count, ".tmp".
int RemoveStaleTemporaries(const std::string &path)
{
    // TReplacementFile names its temporaries after the resolved target, so the search starts from
    // the same name.
    const std::string target = LinkTarget(path);
    int removed = 0;
    const std::string prefix = target + ".";
    for (const std::string &name : FilesNamedAfter(prefix)) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue; // the system's pattern "NAME.*" also matches NAME itself
        const std::string rest = name.substr(prefix.size());
        char *end = nullptr;
        // For jobs.dat.1234-7.tmp the rest is 1234-7.tmp: 1234 is the process, the scan stops at
        // the dash, 7 is the count, and .tmp must be all that remains.
        const unsigned long process = std::strtoul(rest.c_str(), &end, 10);
        // strtoul would also accept blanks or a sign before the count, hence the test for a digit.
        if (end == rest.c_str() || *end != '-' || !std::isdigit(static_cast<unsigned char>(end[1])))
            continue;
        char *countEnd = nullptr;
        std::strtoul(end + 1, &countEnd, 10);
        // A temporary file of this process, or of another that still runs, may be in the middle of
        // being written and is left alone.
        if (std::string(countEnd) != ".tmp" || process == ProcessNumber() || ProcessRuns(static_cast<unsigned>(process)))
            continue;
        removed += RemoveUnlessOpen(name);
    }
    return removed;
}

} // namespace platform
