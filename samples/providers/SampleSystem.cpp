// System conditions: "Free memory below N MB" and "File changed since last signal".
#include "samples/providers/common/Provider.h"
#include "samples/providers/common/SampleSupport.h"

using namespace samples;

namespace {

constexpr uint32_t MemoryTag = Tag("FMEM"), FileTag = Tag("FCHG");

// These values are what the dialog offers for a job that has no settings yet.
struct TMemory {
    uint32_t BelowMB = 256, QuietMinutes = 10;
};

// No range is checked here. A limit of 0 MB never holds, as free memory is not below 0; a quiet
// period of 0 lets the condition hold at every check during a shortage.
bool ReadMemory(const void *data, int32_t size, TMemory &memory)
{
    TBlockReader block(data, size, MemoryTag);
    return block.TakeNumber(memory.BelowMB) && block.TakeNumber(memory.QuietMinutes);
}

// Holds while free physical memory is below the limit, but at most once per quiet period, so a
// shortage that lasts does not signal the job every second.
bool CheckMemory(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    TMemory memory;
    if (!ReadMemory(data, size, memory))
        return false;
    MEMORYSTATUSEX status = {};
    // The structure's size must be set before the call, which fails without it.
    status.dwLength = sizeof status;
    // Widened before multiplying: 4096 MB is already 4,294,967,296 bytes, one more than 32 bits
    // hold. Free memory of exactly the limit does not count as below it.
    if (!GlobalMemoryStatusEx(&status) || status.ullAvailPhys >= uint64_t(memory.BelowMB) * 1024 * 1024)
        return false;
    // The quiet period runs from the last signal, not from the start of the shortage: with 10
    // minutes, a second shortage 5 minutes after the signal stays silent until 600,000 ms have
    // passed.
    return NeverSignaled(lastSignaled) || MillisecondsSince(lastSignaled) >= int64_t(memory.QuietMinutes) * 60000;
}

bool ConfigureMemory(void **data, int32_t *size, char **description)
{
    TMemory memory;
    ReadMemory(*data, *size, memory);
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        uint32_t below = 0, quiet = 0;
        // The limit may go up to 1,048,576 MB and the quiet period up to 10080 minutes, one week.
        if (!ParseNumber(fields[0].Value, 1, 1u << 20, below) || !ParseNumber(fields[1].Value, 0, 10080, quiet))
            problem = "Enter the limit in MB (from 1) and the quiet period in minutes (0 to 10080).";
        text = "free memory below " + std::to_string(below) + " MB, at most every " + std::to_string(quiet) + " min";
        TBlockWriter block(MemoryTag);
        block.Number(below).Number(quiet);
        return block;
    };
    return ConfigureWith(
        "Free memory below N MB",
        {{"Below (MB):", std::to_string(memory.BelowMB)}, {"Quiet (minutes):", std::to_string(memory.QuietMinutes)}},
        accept, data, size, description);
}

bool ReadFilePath(const void *data, int32_t size, std::string &path)
{
    TBlockReader block(data, size, FileTag);
    return block.TakeText(path) && !path.empty();
}

// Holds when the file was written after the job's last signal; for a job never signaled, as soon
// as the file exists. A missing file holds nothing.
bool CheckFile(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    std::string path;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // The path must be read first, and the attributes are filled in only if the second call
    // succeeds. That call also fails for a missing file.
    if (!ReadFilePath(data, size, path) ||
        !GetFileAttributesExW(HostRelative(path).c_str(), GetFileExInfoStandard, &attributes))
        return false;
    if (NeverSignaled(lastSignaled))
        return true;
    // The file system reports the write time in UTC, while the job's stamp is local time, so the
    // write time is moved to the local clock before the two are compared.
    FILETIME local;
    FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local);
    const int64_t written = int64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime;
    // Strictly later: a write at the very time of the stamp does not count as a change.
    return written > TimeValue(lastSignaled);
}

bool ConfigureFile(void **data, int32_t *size, char **description)
{
    std::string path;
    ReadFilePath(*data, *size, path);
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        // Only an empty entry is refused. Whether the file exists is not asked, so one that is yet
        // to be created can be watched.
        if (fields[0].Value.empty())
            problem = "Enter the path of the file to watch.";
        text = fields[0].Value + " changed";
        TBlockWriter block(FileTag);
        block.Text(fields[0].Value);
        return block;
    };
    return ConfigureWith("File changed since last signal", {{"File:", path}}, accept, data, size, description);
}

const TProviderFunction Functions[] = {
    {"Free memory below N MB", BV_KIND_CONDITION, CheckMemory, nullptr, ConfigureMemory},
    {"File changed since last signal", BV_KIND_CONDITION, CheckFile, nullptr, ConfigureFile},
};

} // namespace

// The count must be kept equal to the number of entries in Functions.
const TProvider samples::Provider = {"System", "Sample system conditions", Functions, 2};
