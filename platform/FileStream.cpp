#include "FileStream.h"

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

namespace {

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

[[noreturn]] void Fail(const char *what, uint64_t offset)
{
    throw TStreamError(std::string(what) + " (system error " + std::to_string(GetLastError()) + ")", offset);
}

#else

const intptr_t NoFile = -1;

[[noreturn]] void Fail(const char *what, uint64_t offset)
{
    throw TStreamError(std::string(what) + " (errno " + std::to_string(errno) + ")", offset);
}

#endif

} // namespace

#ifdef _WIN32

TInputFile::TInputFile(const std::string &path)
    : Handle(reinterpret_cast<intptr_t>(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)))
{
    if (Handle == NoFile)
        Fail("cannot open the file", 0);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(Handle), &size)) {
        CloseHandle(AsHandle(Handle));
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(size.QuadPart);
}

TInputFile::~TInputFile() { CloseHandle(AsHandle(Handle)); }

size_t TInputFile::ReadSome(void *target, size_t size)
{
    DWORD got = 0;
    DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(AsHandle(Handle), target, asked, &got, nullptr))
        Fail("cannot read the file", 0);
    return got;
}

TReplacementFile::TReplacementFile(const std::string &path)
    : Target(path), Temporary(path + ".tmp"),
      Handle(reinterpret_cast<intptr_t>(CreateFileW(WidePath(Temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)))
{
    if (Handle == NoFile)
        Fail("cannot create the file", 0);
}

void TReplacementFile::WriteAll(const void *bytes, size_t size)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        DWORD put = 0;
        DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(AsHandle(Handle), next, asked, &put, nullptr) || put == 0)
            Fail("cannot write the file", Written);
        next += put;
        size -= put;
        Written += put;
    }
}

void TReplacementFile::Commit()
{
    if (!FlushFileBuffers(AsHandle(Handle)))
        Fail("cannot flush the file", Written);
    CloseHandle(AsHandle(std::exchange(Handle, NoFile)));
    if (!MoveFileExW(WidePath(Temporary).c_str(), WidePath(Target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace the file", Written);
    Temporary.clear();
}

void TReplacementFile::Discard()
{
    if (Handle != NoFile)
        CloseHandle(AsHandle(std::exchange(Handle, NoFile)));
    if (!Temporary.empty())
        DeleteFileW(WidePath(Temporary).c_str());
}

#else

TInputFile::TInputFile(const std::string &path) : Handle(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (Handle == NoFile)
        Fail("cannot open the file", 0);
    struct stat status;
    if (fstat(static_cast<int>(Handle), &status) != 0) {
        close(static_cast<int>(Handle));
        Fail("cannot size the file", 0);
    }
    Length = static_cast<uint64_t>(status.st_size);
}

TInputFile::~TInputFile() { close(static_cast<int>(Handle)); }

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

TReplacementFile::TReplacementFile(const std::string &path)
    : Target(path), Temporary(path + ".tmp"),
      Handle(open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
{
    if (Handle == NoFile)
        Fail("cannot create the file", 0);
}

void TReplacementFile::WriteAll(const void *bytes, size_t size)
{
    auto *next = static_cast<const char *>(bytes);
    while (size > 0) {
        ssize_t put = write(static_cast<int>(Handle), next, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail("cannot write the file", Written);
        next += put;
        size -= static_cast<size_t>(put);
        Written += static_cast<uint64_t>(put);
    }
}

void TReplacementFile::Commit()
{
    if (fsync(static_cast<int>(Handle)) != 0)
        Fail("cannot flush the file", Written);
    if (close(static_cast<int>(std::exchange(Handle, NoFile))) != 0)
        Fail("cannot close the file", Written);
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

void TReplacementFile::Discard()
{
    if (Handle != NoFile)
        close(static_cast<int>(std::exchange(Handle, NoFile)));
    if (!Temporary.empty())
        unlink(Temporary.c_str());
}

#endif

TReplacementFile::~TReplacementFile() { Discard(); }

} // namespace platform
