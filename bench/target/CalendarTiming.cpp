// Times the check routine of the calendar's "On a schedule" over 10,000 jobs with schedules, one
// tick's worth of calls, against the least work a check of the time can do: the same loop calling a
// routine that only reads the local time. Also shown: a routine that does nothing, and the clock
// sample's "Daily at HH:MM". The first tick parses every block; later ticks find them parsed. The
// cases take turns, best of 20 rounds; prints what this run measured.
#include "brisvel.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int JobCount = 10000;
constexpr uint32_t OnSchedule = 0, Daily = 1;

struct TJob {
    SYSTEMTIME LastSignaled;
    void *Data;
    int32_t Size;
    uint32_t Function;
};

void BV_CALL Bare(uint32_t, SYSTEMTIME *, BvBool *, void *, int32_t) {}

void BV_CALL ReadsTheClock(uint32_t, SYSTEMTIME *, BvBool *met, void *, int32_t)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    *met = now.wYear == 0;
}

constexpr uint32_t Tag(const char (&s)[5]) { return s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24; }

// A block in the samples' layout: its numbers (tag and version first), then its text if it has one.
void *NewBlock(const std::vector<uint32_t> &numbers, const std::string &text, int32_t &size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t number : numbers)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(number >> (8 * i)));
    if (!text.empty()) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    void *block = GlobalAlloc(GMEM_FIXED, bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    size = static_cast<int32_t>(bytes.size());
    return block;
}

SYSTEMTIME HoursAgo(int hours)
{
    FILETIME file;
    GetSystemTimeAsFileTime(&file);
    ULARGE_INTEGER value{{file.dwLowDateTime, file.dwHighDateTime}};
    value.QuadPart -= uint64_t(hours) * 3600 * 10000000;
    file = {value.LowPart, value.HighPart};
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&file, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return local;
}

// Seconds of one pass over the jobs, and how many of them held.
double Tick(BvCheckConditionRoutine check, std::vector<TJob> &jobs, int &held)
{
    held = 0;
    const auto start = TClock::now();
    for (TJob &job : jobs) {
        BvBool met = 0;
        check(job.Function, &job.LastSignaled, &met, job.Data, job.Size);
        held += met != 0;
    }
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

int main()
{
    char path[MAX_PATH] = {};
    std::string folder(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    folder.resize(folder.find_last_of("\\/") + 1);
    HMODULE calendar = LoadLibraryA((folder + "SampleCalendar.dll").c_str());
    HMODULE clock = LoadLibraryA((folder + "SampleClock.dll").c_str());
    auto check = reinterpret_cast<BvCheckConditionRoutine>(
        reinterpret_cast<void *>(GetProcAddress(calendar, "CheckConditionFunction")));
    auto checkDaily = reinterpret_cast<BvCheckConditionRoutine>(
        reinterpret_cast<void *>(GetProcAddress(clock, "CheckConditionFunction")));
    if (!check || !checkDaily) {
        std::printf("SampleCalendar.dll or SampleClock.dll is missing beside this program\n");
        return 1;
    }
    const char *const expressions[] = {"0 9 * * 1-5", "*/15 * * * *",      "30 7 * * *",   "0 0 1 * *",
                                       "@hourly",     "5,35 9-17/4 * * *", "0 12 * * sun", "0 0 29 2 *"};
    std::vector<TJob> jobs(JobCount), dailyJobs(JobCount);
    for (int i = 0; i < JobCount; ++i) {
        const SYSTEMTIME last = i % 10 == 0 ? SYSTEMTIME{} : HoursAgo(i % 48);
        TJob &job = jobs[i], &daily = dailyJobs[i];
        job = {last, nullptr, 0, OnSchedule};
        job.Data = NewBlock({Tag("CRON"), 1, uint32_t(i % 2), 0}, expressions[i % 8], job.Size);
        daily = {last, nullptr, 0, Daily};
        daily.Data = NewBlock({Tag("DALY"), 1, uint32_t(i % 24), 30}, "", daily.Size);
    }
    // The baselines are called through pointers the compiler cannot see through, as the scheduler does.
    BvCheckConditionRoutine volatile bareRoutine = Bare, clockRoutine = ReadsTheClock;
    int held = 0, otherHeld = 0;
    const double first = Tick(check, jobs, held);
    double steady = 1e9, clocked = 1e9, bare = 1e9, daily = 1e9;
    for (int round = 0; round < 20; ++round) {
        steady = std::min(steady, Tick(check, jobs, held));
        clocked = std::min(clocked, Tick(clockRoutine, jobs, otherHeld));
        bare = std::min(bare, Tick(bareRoutine, jobs, otherHeld));
        daily = std::min(daily, Tick(checkDaily, dailyJobs, otherHeld));
    }

    const double perCall = steady / JobCount * 1e9, barePerCall = bare / JobCount * 1e9;
    std::printf("\"On a schedule\" checked for %d jobs in one tick (%d hold):\n", JobCount, held);
    std::printf("  first tick, parsing every block:  %8.1f ms, %7.0f ns per call\n", first * 1e3,
                first / JobCount * 1e9);
    std::printf("  later ticks:                      %8.3f ms, %7.0f ns per call\n", steady * 1e3, perCall);
    std::printf("  a routine reading the clock:      %8.3f ms, %7.0f ns per call\n", clocked * 1e3,
                clocked / JobCount * 1e9);
    std::printf("  bare routine-call loop:           %8.3f ms, %7.0f ns per call\n", bare * 1e3, barePerCall);
    std::printf("  \"Daily at HH:MM\" checks:          %8.3f ms, %7.0f ns per call\n", daily * 1e3,
                daily / JobCount * 1e9);
    std::printf("  a check adds %.0f ns to a bare call; against reading the clock: ratio %.2f (goal <= 2.00: %s)\n",
                perCall - barePerCall, steady / clocked, steady / clocked <= 2.0 ? "met" : "NOT met");
    for (const std::vector<TJob> *list : {&jobs, &dailyJobs})
        for (const TJob &job : *list)
            GlobalFree(job.Data);
    FreeLibrary(clock);
    FreeLibrary(calendar);
    return 0;
}
