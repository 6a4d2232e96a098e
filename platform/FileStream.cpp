#include "FileStream.h"

#include <atomic>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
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
    case TFileFault::Other:
        break;
    }
    return "";
}

namespace {

// Temporary files are named after their target, the process and a count, and made exclusively:
// a name that is taken (by a stale file, or a link someone placed) is passed over.
constexpr int TemporaryNameTries = 100;
std::atomic<unsigned> TemporaryCount{0};

std::string Described(const char *what, TFileFault fault, const std::string &code)
{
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
    int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
    if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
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

[[noreturn]] void Fail(const char *what, uint64_t offset)
{
    const DWORD error = GetLastError();
    const TFileFault fault = FaultOf(error);
    throw TFileError(fault, Described(what, fault, "system error " + std::to_string(error)), offset);
}

// A file held without sharing is tried again until the time is up.
constexpr ULONGLONG ShareRetryMilliseconds = 2000;
constexpr DWORD ShareRetryPause = 50;

HANDLE OpenForReading(const std::string &path)
{
    const std::wstring wide = WidePath(path);
    const ULONGLONG deadline = GetTickCount64() + ShareRetryMilliseconds;
    for (;;) {
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE || FaultOf(error) != TFileFault::InUse || GetTickCount64() >= deadline) {
            SetLastError(error);
            return handle;
        }
        Sleep(ShareRetryPause);
    }
}

// NoFile when the file cannot be made; the reason stays in the last error.
intptr_t OpenNew(const std::string &path)
{
    return reinterpret_cast<intptr_t>(
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteHandle(intptr_t handle, const void *bytes, size_t size, uint64_t &written)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        DWORD put = 0;
        DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(AsHandle(handle), next, asked, &put, nullptr) || put == 0)
            Fail("cannot write the file", written);
        next += put;
        size -= put;
        written += put;
    }
}

// Flushes and closes; the handle is gone either way.
void FinishHandle(intptr_t &handle, uint64_t written)
{
    const bool flushed = FlushFileBuffers(AsHandle(handle));
    const DWORD error = GetLastError();
    CloseHandle(AsHandle(std::exchange(handle, NoFile)));
    SetLastError(error);
    if (!flushed)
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

unsigned ProcessNumber() { return static_cast<unsigned>(GetCurrentProcessId()); }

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
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

void WriteHandle(intptr_t handle, const void *bytes, size_t size, uint64_t &written)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        ssize_t put = write(static_cast<int>(handle), next, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            Fail("cannot write the file", written);
        next += put;
        size -= static_cast<size_t>(put);
        written += static_cast<uint64_t>(put);
    }
}

// Flushes and closes; the handle is gone either way.
void FinishHandle(intptr_t &handle, uint64_t written)
{
    const int descriptor = static_cast<int>(std::exchange(handle, NoFile));
    if (fsync(descriptor) != 0) {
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
bool IsReadOnly(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

unsigned ProcessNumber() { return static_cast<unsigned>(getpid()); }

#endif

// A new file with a name of its own beside `target`; its name goes to `name`.
intptr_t OpenTemporary(const std::string &target, std::string &name)
{
    for (int i = 0; i < TemporaryNameTries; ++i) {
        name = target + "." + std::to_string(ProcessNumber()) + "-" + std::to_string(++TemporaryCount) + ".tmp";
        intptr_t handle = OpenNew(name);
        if (handle != NoFile)
            return handle;
        if (LastFault() != TFileFault::Exists)
            break;
    }
    name.clear();
    Fail("cannot create a temporary file", 0);
}

} // namespace

#ifdef _WIN32

TInputFile::TInputFile(const std::string &path) : Handle(reinterpret_cast<intptr_t>(OpenForReading(path)))
{
    if (Handle == NoFile)
        Fail("cannot open the file", 0);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(Handle), &size)) {
        CloseQuietly(Handle);
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(size.QuadPart);
}

TInputFile::~TInputFile() { CloseQuietly(Handle); }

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
    FinishHandle(Handle, Written);
    if (!MoveFileExW(WidePath(Temporary).c_str(), WidePath(Target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace the file", Written);
    Temporary.clear();
}

#else

TInputFile::TInputFile(const std::string &path) : Handle(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (Handle == NoFile)
        Fail("cannot open the file", 0);
    struct stat status;
    if (fstat(static_cast<int>(Handle), &status) != 0) {
        const int error = errno;
        CloseQuietly(Handle);
        errno = error;
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(status.st_size);
}

TInputFile::~TInputFile() { CloseQuietly(Handle); }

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
    if (rename(Temporary.c_str(), Target.c_str()) != 0)
        Fail("cannot replace the file", Written);
    Temporary.clear();
    // The rename itself is made durable through the folder.
    std::string folder = Target.substr(0, Target.find_last_of('/') + 1);
    int directory = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

#endif

TReplacementFile::TReplacementFile(const std::string &path) : Target(path), Handle(NoFile)
{
    if (IsReadOnly(path))
        throw TFileError(TFileFault::ReadOnly, "the file is read-only and is not replaced", 0);
    Handle = OpenTemporary(path, Temporary);
}

TReplacementFile::~TReplacementFile() { Discard(); }

void TReplacementFile::WriteAll(const void *bytes, size_t size) { WriteHandle(Handle, bytes, size, Written); }

void TReplacementFile::Discard()
{
    CloseQuietly(Handle);
    if (!Temporary.empty())
        RemoveQuietly(Temporary);
}

bool CopyToNewFile(const std::string &from, const std::string &to)
{
    TInputFile source(from);
    intptr_t handle = OpenNew(to);
    if (handle == NoFile) {
        if (LastFault() == TFileFault::Exists)
            return false;
        Fail("cannot create the copy", 0);
    }
    try {
        std::vector<char> buffer(StreamBufferSize);
        uint64_t written = 0;
        while (size_t got = source.ReadSome(buffer.data(), buffer.size()))
            WriteHandle(handle, buffer.data(), got, written);
        FinishHandle(handle, written);
    } catch (...) {
        CloseQuietly(handle);
        RemoveQuietly(to);
        throw;
    }
    return true;
}

} // namespace platform
