/*
 * Asks the system for the executable's full path and cuts the folder or the title out of it; the
 * user's data folder is looked up separately. A failed lookup gives empty text, not an error.
 */
#include "platform/ExePath.h"

#ifdef _WIN32
#include "platform/WideText.h"

#include <shlobj.h>
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

#include <vector>

namespace platform {

namespace {

std::string ExecutablePath()
{
    std::string path;
#ifdef _WIN32
    // Grow the buffer until the whole path fits: long paths exceed MAX_PATH.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        // A truncated path reports the whole buffer's size, so only a smaller length proves that
        // it fitted.
        if (length < buffer.size()) {
            path = Utf8Text(std::wstring(buffer.data(), length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0)
        return std::string();
    path.assign(buffer.data(), static_cast<size_t>(length));
#endif
    return path;
}

#ifdef _WIN32
const char *const Separators = "\\/";
#else
const char *const Separators = "/";
#endif

} // namespace

std::string ExecutableDirectory()
{
    const std::string path = ExecutablePath();
    const size_t cut = path.find_last_of(Separators);
    // The separator stays: /opt/app/run gives /opt/app/.
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ExecutableTitle()
{
    const std::string path = ExecutablePath();
    // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = path.substr(path.find_last_of(Separators) + 1);
    // Only the last extension goes: tool.v2.exe gives tool.v2.
    return name.substr(0, name.find_last_of('.'));
}

std::string LocalDataDirectory()
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::string();
    return Utf8Text(folder) + "\\";
#else
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.local/share/" : std::string();
#endif
}

} // namespace platform
