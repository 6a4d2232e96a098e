#include "samples/providers/common/SampleSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace samples {

bool HostIsHeadless()
{
    char value[8] = {};
    return GetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", value, sizeof value) > 0 && value[0] == '1';
}

void Say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

namespace {

// With a trailing separator; any length.
std::wstring HostFolder()
{
    std::wstring exe(MAX_PATH, L'\0');
    DWORD length;
    // A full buffer means the path was cut, so the size doubles from 260 to 520 and on until it
    // fits.
    while ((length = GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size()))) == exe.size())
        exe.resize(exe.size() * 2);
    exe.resize(length);
    return exe.substr(0, exe.find_last_of(L"\\/") + 1);
}

} // namespace

std::wstring FromAnsi(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::wstring HostRelative(const std::string &path)
{
    const std::wstring wide = FromAnsi(path);
    const bool absolute =
        (wide.size() >= 2 && wide[1] == L':') || (!wide.empty() && (wide[0] == L'\\' || wide[0] == L'/'));
    return absolute || wide.empty() ? wide : HostFolder() + wide;
}

std::string Utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

char *NewText(const std::string &text)
{
    char *block = static_cast<char *>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
    if (block)
        std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

bool HandOver(const TBlockWriter &block, const std::string &text, void **data, int32_t *size, char **description)
{
    int32_t newSize = 0;
    void *newBlock = block.NewBlock(newSize);
    if (!newBlock)
        return false;
    // The old block goes only once the new one exists, so a failed allocation leaves the caller's
    // block intact.
    if (*data)
        GlobalFree(*data);
    *data = newBlock;
    *size = newSize;
    *description = NewText(text);
    return true;
}

bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value)
{
    char *end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    // strtoul would wrap "-5" to 4294967291, hence the test for a minus; *end refuses "12x". The
    // output is written only on success.
    if (text.empty() || *end != 0 || text[0] == '-' || parsed < min || parsed > max)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

int64_t TimeValue(const SYSTEMTIME &time)
{
    FILETIME file;
    if (!SystemTimeToFileTime(&time, &file))
        return -1;
    return int64_t(file.dwHighDateTime) << 32 | file.dwLowDateTime;
}

bool NeverSignaled(const SYSTEMTIME &lastSignaled)
{
    static const SYSTEMTIME zero = {};
    return std::memcmp(&lastSignaled, &zero, sizeof zero) == 0;
}

int64_t MillisecondsSince(const SYSTEMTIME &lastSignaled)
{
    SYSTEMTIME now;
    // Local time, because lastSignaled is recorded in local time; below, 10000 units of 100 ns
    // make a millisecond.
    GetLocalTime(&now);
    const int64_t last = TimeValue(lastSignaled);
    const int64_t elapsed = (TimeValue(now) - last) / 10000;
    // An all-zero record has month 0, so TimeValue gives -1 and a job never signaled counts as
    // INT64_MAX ago.
    return last < 0 || elapsed < 0 ? INT64_MAX : elapsed;
}

} // namespace samples
