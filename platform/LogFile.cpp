#include "platform/LogFile.h"

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

namespace {
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
} // namespace

bool TAppendFile::Open()
{
    if (Handle != -1)
        return true;
    // Append-only access: every write lands at the end, even when another writer has grown it.
    HANDLE file =
        CreateFileW(WideText(Path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Failed("cannot be opened");
        return false;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    Handle = reinterpret_cast<intptr_t>(file);
    Length = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool TAppendFile::Append(const std::string &bytes)
{
    if (!Open())
        return false;
    DWORD written = 0;
    if (!WriteFile(AsHandle(Handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        Failed("cannot be written");
        Close(); // opened afresh at the next write: the disk may have room again
        return false;
    }
    Length += written;
    Failing = false;
    return true;
}

// Told once, until a write succeeds again: a history that cannot be written is tried once a tick.
void TAppendFile::Failed(const char *what)
{
    if (!Failing)
        Trace("the history file " + Path + " " + what + " (system error " + std::to_string(GetLastError()) + ")");
    Failing = true;
}

void TAppendFile::Close()
{
    if (Handle != -1)
        CloseHandle(AsHandle(Handle));
    Handle = -1;
    Length = 0;
}

void TAppendFile::MoveTo(const std::string &older)
{
    Close();
    if (!MoveFileExW(WideText(Path).c_str(), WideText(older).c_str(), MOVEFILE_REPLACE_EXISTING))
        Trace("the history file " + Path + " cannot be moved to " + older + " (error " +
              std::to_string(GetLastError()) + ")");
}

void Trace(const std::string &line) { OutputDebugStringW(WideText(line + "\n").c_str()); }

int32_t UtcOffsetMinutes()
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                   : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                   : 0);
    return static_cast<int32_t>(-bias);
}

std::string ModuleNameOf(const void *address)
{
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!address ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring name(path, length < MAX_PATH ? length : 0);
    return Utf8Text(name.substr(name.find_last_of(L"\\/") + 1));
}

#else

bool TAppendFile::Open()
{
    if (Handle >= 0)
        return true;
    const int file = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    struct stat status {};
    Length = ::fstat(file, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    Handle = file;
    return true;
}

bool TAppendFile::Append(const std::string &bytes)
{
    if (!Open())
        return false;
    if (::write(static_cast<int>(Handle), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        Close();
        return false;
    }
    Length += bytes.size();
    return true;
}

void TAppendFile::Close()
{
    if (Handle >= 0)
        ::close(static_cast<int>(Handle));
    Handle = -1;
    Length = 0;
}

void TAppendFile::MoveTo(const std::string &older)
{
    Close();
    ::rename(Path.c_str(), older.c_str());
}

void Trace(const std::string &) {}

int32_t UtcOffsetMinutes()
{
    const time_t now = ::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

std::string Utf8FromAnsi(const std::string &text) { return text; }

std::string ModuleNameOf(const void *) { return {}; }

#endif

} // namespace platform
