#include "SampleSupport.h"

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

std::string HostRelative(const std::string &path)
{
    const bool absolute =
        (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
    if (absolute || path.empty())
        return path;
    char exe[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + path;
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
    GetLocalTime(&now);
    const int64_t last = TimeValue(lastSignaled);
    const int64_t elapsed = (TimeValue(now) - last) / 10000;
    return last < 0 || elapsed < 0 ? INT64_MAX : elapsed;
}

} // namespace samples
