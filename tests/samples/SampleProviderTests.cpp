// The sample providers through their exports, as the scheduler calls them: blocks are read only
// within their size, conditions hold when they should (and not every tick while a state lasts),
// actions do what they say, and the configure dialogs work when driven as a user would. The
// minimal provider is held to the same.
#include "brisvel.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// The answer keeps its trailing separator, because the cut is made one past the last "\" or "/",
// so callers append a file name directly. If no path came back, find_last_of gives npos, npos + 1
// is 0 and the answer is empty.
std::string BinFolder()
{
    char path[MAX_PATH] = {};
    std::string exe(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

// Loads one provider DLL from the test program's folder for the lifetime of the object and calls
// it through its three exports. A provider that keeps something from its load time, as the host
// start condition must, starts fresh with each object as long as nothing else holds the DLL. Hand
// it on by reference: a copy would free the library a second time.
struct TProviderDll {
    explicit TProviderDll(const char *name) : Library(LoadLibraryA((BinFolder() + name).c_str()))
    {
        Check = Export<BvCheckConditionRoutine>("CheckConditionFunction");
        Perform = Export<BvPerformActionRoutine>("PerformActionFunction");
        Configure = Export<BvConfigureRoutine>("ConfigureFunction");
    }
    template <class Proc> Proc Export(const char *name) const
    {
        // The detour through void * keeps compilers that warn about casts between unrelated
        // function types quiet.
        return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(Library, name)));
    }
    ~TProviderDll() { FreeLibrary(Library); }
    // Asks one condition of the provider. The flag starts at 0, so a routine that returns without
    // touching it counts as "does not hold". The size goes through size_t and back to 32 bits,
    // which lets a test pass -1 and have the provider receive -1.
    bool Holds(uint32_t index, SYSTEMTIME last, const void *data, size_t size) const
    {
        BvBool met = 0;
        Check(index, &last, &met, const_cast<void *>(data), static_cast<int32_t>(size));
        return met != 0;
    }
    HMODULE Library;
    BvCheckConditionRoutine Check;
    BvPerformActionRoutine Perform;
    BvConfigureRoutine Configure;
};

// Block layout of the samples: four-letter tag, version, 32-bit numbers, zero-terminated texts.
struct TBlock {
    // Copies the four letters without the literal's terminator and appends the version, so the
    // first field of a block lies at offset 8. TBlock("EVRY").Number(1) is therefore 4 + 4 + 4 =
    // 12 bytes long.
    explicit TBlock(const char *tag, uint32_t version = 1) : Bytes(tag, tag + 4) { Number(version); }
    TBlock &Number(uint32_t value)
    {
        // Lowest byte first, whatever the machine's own order: 1320 is 0x0528 and is stored as 28
        // 05 00 00.
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    // The terminator is added to an empty text as well, which then takes up one zero byte.
    TBlock &Text(const std::string &text)
    {
        Bytes.insert(Bytes.end(), text.begin(), text.end());
        Bytes.push_back(0);
        return *this;
    }
    TBytes Bytes;
};

// The bytes placed right before an inaccessible page: reading one byte past them faults.
class TPageEndCopy {
  public:
    // Commits two pages, bars access to the second and copies the bytes so that they end where it
    // begins. Twelve bytes land at offsets 4084 to 4095, and a read of the thirteenth hits the
    // barred page. With no bytes at all, Data_ points at the barred page itself, so even a single
    // read faults. The bytes must fit into one page.
    explicit TPageEndCopy(const TBytes &bytes)
    {
        Base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, 2 * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(Base_ + Page, Page, PAGE_NOACCESS, &old);
        Data_ = Base_ + Page - bytes.size();
        std::memcpy(Data_, bytes.data(), bytes.size());
    }
    // MEM_RELEASE takes the address that VirtualAlloc returned and a size of 0, which is why the
    // base is kept beside the data pointer.
    ~TPageEndCopy() { VirtualFree(Base_, 0, MEM_RELEASE); }
    // Valid only while the object lives. A temporary in an argument list lasts until the full
    // expression ends, so passing TPageEndCopy(x).Data() straight to a provider call works, while
    // storing the pointer for a later statement does not.
    void *Data() const { return Data_; }

  private:
    static constexpr size_t Page = 4096;
    uint8_t *Base_, *Data_;
};

// All fields zero, with month 0, is no valid date; it stands for a job that has not been signaled
// yet.
SYSTEMTIME Never() { return SYSTEMTIME{}; }

// A SYSTEMTIME has no arithmetic, so the time goes through a FILETIME, which counts units of 100
// ns: a second is 1e7 of them, and -60 subtracts 600,000,000. No time zone conversion is involved,
// so local time goes in and local time comes out, as the last-signal argument of the conditions
// needs it.
SYSTEMTIME NowPlus(double seconds)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME file;
    SystemTimeToFileTime(&now, &file);
    ULARGE_INTEGER value{{file.dwLowDateTime, file.dwHighDateTime}};
    value.QuadPart += static_cast<int64_t>(seconds * 1e7);
    file = {value.LowPart, value.HighPart};
    FileTimeToSystemTime(&file, &now);
    return now;
}

// Function indexes as passed to Check, Perform and Configure. They count from 0 within their own
// DLL, so the same number means different things: 1 is Daily for SampleClock.dll and FileChanged
// for SampleSystem.dll.
constexpr uint32_t Every = 0, Daily = 1;                                         // SampleClock
constexpr uint32_t FreeMemory = 0, FileChanged = 1;                              // SampleSystem
constexpr uint32_t ShowMessage = 0, RunProgram = 1, AppendLine = 2;              // SampleActions
constexpr uint32_t OnSchedule = 0, HostStart = 1, UserIdle = 2, OnlyBetween = 3; // SampleCalendar

TEST(SampleBlocks, AreReadOnlyWithinTheirSizeAndOfTheirOwnType)
{
    TProviderDll clock("SampleClock.dll");
    const TBytes good = TBlock("EVRY").Number(1).Bytes;
    // The whole block has to hold first; otherwise the refusals in the loop below would prove
    // nothing about size.
    EXPECT_TRUE(clock.Holds(Every, Never(), TPageEndCopy(good).Data(), good.size()));
    // Tries the lengths 0 to 11 of the 12-byte block. Each cut ends at a barred page, so a
    // provider that reads a field before checking the size crashes here instead of happening to
    // give the right answer.
    for (size_t size = 0; size < good.size(); ++size) {
        const TBytes cut(good.begin(), good.begin() + size);
        EXPECT_FALSE(clock.Holds(Every, Never(), TPageEndCopy(cut).Data(), size)) << size << " bytes";
    }
    // Extra bytes after the last field are tolerated, while a wrong tag, a wrong version or a
    // value out of range makes the block unusable.
    TBytes longer = good;
    longer.push_back(0xEE);
    const struct {
        const char *what;
        TBytes bytes;
        bool holds;
    } cases[] = {
        {"trailing bytes", longer, true},
        {"another type", TBlock("DALY").Number(1).Bytes, false},
        {"another version", TBlock("EVRY", 2).Number(1).Bytes, false},
        {"zero seconds", TBlock("EVRY").Number(0).Bytes, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clock.Holds(Every, Never(), c.bytes.data(), c.bytes.size()), c.holds) << c.what;
    // The size claims a full block here, so the null pointer has to be checked for itself.
    EXPECT_FALSE(clock.Holds(Every, Never(), nullptr, 12));
    EXPECT_FALSE(clock.Holds(Every, Never(), good.data(), -1));
    EXPECT_FALSE(clock.Holds(7, Never(), good.data(), good.size())) << "no such function";

    // A text that runs to the end of its block without a terminator is no text.
    TProviderDll system("SampleSystem.dll");
    // The path names a DLL that is certainly there, and with the terminator in place the condition
    // would hold for a job not signaled before. Only the missing zero byte can make the answer
    // false.
    TBytes unterminated = TBlock("FCHG").Text(BinFolder() + "SampleSystem.dll").Bytes;
    unterminated.pop_back();
    EXPECT_FALSE(system.Holds(FileChanged, Never(), TPageEndCopy(unterminated).Data(), unterminated.size()));
}

// The times are fixed when the table is built and checked a moment later. "2 s ago" can only have
// grown older by then, so it holds, while "a second ago" has almost a second to spare before it
// would. A last signal in the future or without a valid date counts as due, so that a changed
// clock cannot silence a job.
TEST(SampleClock, EveryNSecondsCountsFromTheLastSignal)
{
    TProviderDll clock("SampleClock.dll");
    const TBytes every2 = TBlock("EVRY").Number(2).Bytes;
    SYSTEMTIME garbage = {};
    // There is no month 13, so this time cannot be converted for a comparison.
    garbage.wMonth = 13;
    const struct {
        const char *what;
        SYSTEMTIME last;
        bool holds;
    } cases[] = {
        {"never signaled", Never(), true},
        {"signaled just now", NowPlus(0), false},
        {"signaled a second ago", NowPlus(-1), false},
        {"signaled 2 s ago", NowPlus(-2), true},
        {"signaled an hour ago", NowPlus(-3600), true},
        {"clock set back an hour", NowPlus(3600), true},
        {"no valid date", garbage, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clock.Holds(Every, c.last, every2.data(), every2.size()), c.holds) << c.what;
}

TEST(SampleClock, DailyHoldsOnceInItsMinute)
{
    TProviderDll clock("SampleClock.dll");
    SYSTEMTIME before, after;
    bool thisMinute, signaledNow, otherMinute;
    // The block is made for the minute read at the top. If the minute turns before the three
    // checks are done, their answers belong to different minutes, and the round is repeated.
    do { // measured inside one minute
        GetLocalTime(&before);
        const TBytes now = TBlock("DALY").Number(before.wHour).Number(before.wMinute).Bytes;
        // In minute 59 this wraps to minute 0 of the same hour: at 10:59 the block says 10:00.
        // That is still not the present minute, which is what the check needs, and it shows that a
        // time already past today does not hold late.
        const TBytes later = TBlock("DALY").Number(before.wHour).Number((before.wMinute + 1) % 60).Bytes;
        thisMinute = clock.Holds(Daily, Never(), now.data(), now.size());
        signaledNow = clock.Holds(Daily, before, now.data(), now.size());
        otherMinute = clock.Holds(Daily, Never(), later.data(), later.size());
        GetLocalTime(&after);
    } while (after.wMinute != before.wMinute);
    EXPECT_TRUE(thisMinute);
    EXPECT_FALSE(signaledNow) << "already signaled in this minute";
    EXPECT_FALSE(otherMinute);
    // Hours run from 0 to 23, so 24 is the first value out of range.
    const TBytes badHour = TBlock("DALY").Number(24).Number(0).Bytes;
    EXPECT_FALSE(clock.Holds(Daily, Never(), badHour.data(), badHour.size()));
}

TEST(SampleSystem, FreeMemoryHoldsAtMostOncePerQuietPeriod)
{
    TProviderDll system("SampleSystem.dll");
    // The first number of the block is a threshold in megabytes, and 1 << 20 of them make the
    // terabyte.
    const uint32_t everything = 1u << 20; // 1 TB: always short of it
    // The second number is the quiet period in minutes. With 10, that is 600 seconds, a signal 60
    // seconds ago still blocks the condition and one 601 seconds ago does not. With 0, it holds
    // again even right after a signal.
    const TBytes quiet10 = TBlock("FMEM").Number(everything).Number(10).Bytes;
    const TBytes quiet0 = TBlock("FMEM").Number(everything).Number(0).Bytes;
    const TBytes tiny = TBlock("FMEM").Number(1).Number(0).Bytes;
    EXPECT_TRUE(system.Holds(FreeMemory, Never(), quiet10.data(), quiet10.size()));
    EXPECT_FALSE(system.Holds(FreeMemory, NowPlus(-60), quiet10.data(), quiet10.size())) << "within the quiet period";
    EXPECT_TRUE(system.Holds(FreeMemory, NowPlus(-601), quiet10.data(), quiet10.size()));
    EXPECT_TRUE(system.Holds(FreeMemory, NowPlus(0), quiet0.data(), quiet0.size()));
    EXPECT_FALSE(system.Holds(FreeMemory, Never(), tiny.data(), tiny.size())) << "more than 1 MB is free";
}

TEST(SampleSystem, FileChangedComparesWithTheLastSignal)
{
    TProviderDll system("SampleSystem.dll");
    const std::string path = BinFolder() + "sample-tests-watched.txt";
    // The temporary stream closes the file at the end of this statement, so the content and a
    // fresh write time are in place before the first check.
    std::ofstream(path) << "changed";
    const TBytes watched = TBlock("FCHG").Text(path).Bytes;
    const TBytes missing = TBlock("FCHG").Text(path + ".missing").Bytes;
    // The last signal is given in local time, whereas file systems report write times in UTC. The
    // provider has to bring both to one clock: on a machine off UTC the cases a minute before and
    // a minute after would otherwise come out wrong.
    EXPECT_TRUE(system.Holds(FileChanged, Never(), watched.data(), watched.size()));
    EXPECT_TRUE(system.Holds(FileChanged, NowPlus(-60), watched.data(), watched.size()));
    EXPECT_FALSE(system.Holds(FileChanged, NowPlus(60), watched.data(), watched.size()));
    EXPECT_FALSE(system.Holds(FileChanged, Never(), missing.data(), missing.size()));
    DeleteFileA(path.c_str());
}

// Binary mode keeps "\r\n" as it was written. A file that is missing or cannot be opened gives an
// empty string, which lets a waiting test ask for the content before the file exists.
std::string FileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(SampleActions, AppendLineAddsOneStampedLineAndIgnoresBadBlocks)
{
    TProviderDll actions("SampleActions.dll");
    const std::string name = "sample-tests-append.log"; // relative: the program's folder
    DeleteFileA((BinFolder() + name).c_str());
    const TBytes block = TBlock("APND").Text(name).Text("hello").Bytes;
    BvBool result = 0;
    // Performed twice with the same block, so that a file overwritten instead of extended would
    // come out one line short.
    actions.Perform(AppendLine, &result, const_cast<uint8_t *>(block.data()), static_cast<int32_t>(block.size()));
    actions.Perform(AppendLine, &result, const_cast<uint8_t *>(block.data()), static_cast<int32_t>(block.size()));
    const std::string text = FileText(BinFolder() + name);
    // Only the length is compared, because the stamp changes with the clock: 19 characters of date
    // and time, 6 for " hello" and 2 for the line end make 27, and two lines make 54.
    ASSERT_EQ(text.size(), 2 * std::string("2026-01-01 00:00:00 hello\r\n").size()) << text;
    EXPECT_EQ(text.substr(19, 8), " hello\r\n");

    TBytes cut = block;
    cut.pop_back(); // the line's terminator is missing
    actions.Perform(AppendLine, &result, TPageEndCopy(cut).Data(), static_cast<int32_t>(cut.size()));
    EXPECT_EQ(FileText(BinFolder() + name), text);
    DeleteFileA((BinFolder() + name).c_str());
}

TEST(SampleActions, RunProgramStartsTheProgramWithItsArguments)
{
    TProviderDll actions("SampleActions.dll");
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string made = BinFolder() + "sample-tests-run.txt";
    DeleteFileA(made.c_str());
    // There is no space between "ran" and ">", because cmd.exe would echo it into the file and the
    // exact comparison below would fail.
    const TBytes block =
        TBlock("RUNP").Text(std::string(system) + "\\cmd.exe").Text("/c echo ran>\"" + made + "\"").Bytes;
    BvBool result = 0;
    actions.Perform(RunProgram, &result, const_cast<uint8_t *>(block.data()), static_cast<int32_t>(block.size()));
    // The lambda captures nothing, so it converts to a plain function pointer, and the path
    // travels through the void * argument. It compares the full content, since the file may
    // already exist while cmd.exe has yet to write to it.
    const auto ran = [](void *path) -> int { return FileText(*static_cast<const std::string *>(path)) == "ran\r\n"; };
    EXPECT_TRUE(WaitUntil(ran, &made, WAIT_MS)) << "cmd.exe wrote " << FileText(made);
    DeleteFileA(made.c_str());

    // Nothing is expected of this call but that it comes back: a program that cannot be started
    // must not take the caller down.
    const TBytes missing = TBlock("RUNP").Text("no-such-program.exe").Text("").Bytes;
    actions.Perform(RunProgram, &result, const_cast<uint8_t *>(missing.data()), static_cast<int32_t>(missing.size()));
}

TEST(SampleActions, ShowMessageDoesNotWaitInTheHostsHeadlessMode)
{
    // Set before the DLL is loaded, so the variable is seen whether the provider reads it on
    // loading or on the call.
    SetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", "1");
    TProviderDll actions("SampleActions.dll");
    const TBytes block = TBlock("SMSG").Text("headless").Bytes;
    BvBool result = 0;
    actions.Perform(ShowMessage, &result, const_cast<uint8_t *>(block.data()), static_cast<int32_t>(block.size()));
    EXPECT_NE(result, 0);
    // Passing null removes the variable. It belongs to the whole process, and the dialog tests
    // further down need dialogs that open.
    SetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", nullptr);
}

// ---- calendar conditions -------------------------------------------------------------------

// Seconds from 2000-01-01 00:00 to `time`, as the schedule blocks keep the time they were set.
uint32_t SecondsSince2000(const SYSTEMTIME &time)
{
    // Both dates become counts of 100 ns, and their difference divided by 10,000,000 is in whole
    // seconds, with the milliseconds cut off. The time must not lie before 2000, since the result
    // is unsigned. Both sides are taken as the same clock, so local time needs no conversion.
    SYSTEMTIME year2000 = {};
    year2000.wYear = 2000, year2000.wMonth = 1, year2000.wDay = 1;
    FILETIME from, to;
    SystemTimeToFileTime(&year2000, &from);
    SystemTimeToFileTime(&time, &to);
    const ULARGE_INTEGER a{{from.dwLowDateTime, from.dwHighDateTime}}, b{{to.dwLowDateTime, to.dwHighDateTime}};
    return static_cast<uint32_t>((b.QuadPart - a.QuadPart) / 10000000);
}

// Layout of a schedule block: tag at 0, version at 4, catch-up flag at 8, time it was set at 12,
// expression from 16 on. The default for `since` is the start of 2000, so long ago that a missed
// time counts as missed after the schedule was set.
TBytes ScheduleBlock(const std::string &expression, bool catchUp, uint32_t since = 0)
{
    return TBlock("CRON").Number(catchUp ? 1 : 0).Number(since).Text(expression).Bytes;
}

TEST(SampleCalendar, BlocksAreReadOnlyWithinTheirSize)
{
    TProviderDll calendar("SampleCalendar.dll");
    // The good blocks are chosen to hold whenever the test happens to run: a schedule for every
    // minute, a host start without an earlier signal, and a stretch from 0 to 0, which means the
    // whole day, on all seven days (0x7F).
    const struct {
        uint32_t function;
        TBytes good;
    } cases[] = {
        {OnSchedule, ScheduleBlock("* * * * *", true)},
        {HostStart, TBlock("HSTA").Bytes},
        {OnlyBetween, TBlock("ONLY").Number(0).Number(0).Number(0x7F).Bytes},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(calendar.Holds(c.function, Never(), TPageEndCopy(c.good).Data(), c.good.size())) << c.function;
        for (size_t size = 0; size < c.good.size(); ++size) {
            const TBytes cut(c.good.begin(), c.good.begin() + size);
            EXPECT_FALSE(calendar.Holds(c.function, Never(), TPageEndCopy(cut).Data(), size))
                << "function " << c.function << ", " << size << " bytes";
        }
    }
    // Times are minutes of the day, 0 to 1439, so 24 * 60 = 1440 is the first one out of range.
    const TBytes badTime = TBlock("ONLY").Number(24 * 60).Number(0).Number(0x7F).Bytes;
    EXPECT_FALSE(calendar.Holds(OnlyBetween, Never(), badTime.data(), badTime.size()));
    const TBytes badSchedule = ScheduleBlock("61 * * * *", true);
    EXPECT_FALSE(calendar.Holds(OnSchedule, Never(), badSchedule.data(), badSchedule.size()));
}

TEST(SampleCalendar, ScheduleCatchesUpOnceAndOnlyWhenAsked)
{
    TProviderDll calendar("SampleCalendar.dll");
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Daily twelve hours away from now: its last time was about twelve hours ago.
    const std::string farAway = "0 " + std::to_string((now.wHour + 12) % 24) + " * * *";
    // At 15:20 the schedule becomes "0 3 * * *", last due 12 hours and 20 minutes ago. A last
    // signal two days old lies before that time, and so does a `since` of 2000; a signal or a
    // `since` 60 seconds ago lies after it. Being half a day off, the schedule cannot fall due
    // while the test runs.
    const struct {
        const char *what;
        TBytes block;
        SYSTEMTIME last;
        bool holds;
    } cases[] = {
        {"missed since it was set, caught up", ScheduleBlock(farAway, true), Never(), true},
        {"missed since the last signal, caught up", ScheduleBlock(farAway, true), NowPlus(-2 * 86400), true},
        {"missed, no catch-up", ScheduleBlock(farAway, false), NowPlus(-2 * 86400), false},
        {"signaled since the time", ScheduleBlock(farAway, true), NowPlus(-60), false},
        {"set since the time", ScheduleBlock(farAway, true, SecondsSince2000(NowPlus(-60))), Never(), false},
        {"this minute, no catch-up", ScheduleBlock("* * * * *", false), Never(), true},
        {"this minute, signaled in it", ScheduleBlock("* * * * *", false), NowPlus(0), false},
    };
    for (const auto &c : cases) {
        // Asked twice because asking is not signaling: the answer may depend only on the block and
        // on the last signal passed in, so a provider that remembers a schedule must not treat it
        // as used up.
        EXPECT_EQ(calendar.Holds(OnSchedule, c.last, c.block.data(), c.block.size()), c.holds) << c.what;
        EXPECT_EQ(calendar.Holds(OnSchedule, c.last, c.block.data(), c.block.size()), c.holds) << c.what << ", again";
    }

    // Another block in the same place is read anew, not taken for the one that was there.
    TBytes place = ScheduleBlock(farAway, true);
    EXPECT_TRUE(calendar.Holds(OnSchedule, NowPlus(-2 * 86400), place.data(), place.size()));
    // Offset 8 is the lowest byte of the flag, after 4 bytes of tag and 4 of version, so this
    // turns 1 into 0. Address and size stay the same, which would mislead a provider that
    // recognises a block by those alone.
    place[8] = 0; // the catch-up flag
    EXPECT_FALSE(calendar.Holds(OnSchedule, NowPlus(-2 * 86400), place.data(), place.size()));
}

// The dividing line is the moment the provider was loaded, which here is the construction just
// below. An hour ago is before it and "now" is after it, so the object must not be moved behind
// the times it is compared with.
TEST(SampleCalendar, HostStartHoldsForJobsNotSignaledSinceTheProviderWasLoaded)
{
    TProviderDll calendar("SampleCalendar.dll");
    const TBytes block = TBlock("HSTA").Bytes;
    EXPECT_TRUE(calendar.Holds(HostStart, Never(), block.data(), block.size()));
    EXPECT_TRUE(calendar.Holds(HostStart, NowPlus(-3600), block.data(), block.size())) << "signaled in an earlier run";
    EXPECT_FALSE(calendar.Holds(HostStart, NowPlus(0), block.data(), block.size())) << "signaled in this run";
}

TEST(SampleCalendar, OnlyBetweenHoldsInItsStretchOfTheChosenDays)
{
    TProviderDll calendar("SampleCalendar.dll");
    SYSTEMTIME now;
    GetLocalTime(&now);
    // One bit per weekday, with Sunday as bit 0, as SYSTEMTIME counts them. On a Wednesday `today`
    // is 0x08, and the other days are 0x7F without it, 0x77.
    const uint32_t today = 1u << now.wDayOfWeek;
    const struct {
        const char *what;
        TBytes block;
        bool holds;
    } cases[] = {
        {"all of today", TBlock("ONLY").Number(0).Number(0).Number(today).Bytes, true},
        {"all of the other days", TBlock("ONLY").Number(0).Number(0).Number(0x7F & ~today).Bytes, false},
        {"no day", TBlock("ONLY").Number(0).Number(0).Number(0).Bytes, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(calendar.Holds(OnlyBetween, Never(), c.block.data(), c.block.size()), c.holds) << c.what;
}

// Both values are 32-bit tick counts that wrap after about 49.7 days. Unsigned subtraction still
// gives the right distance across one wrap.
uint32_t IdleMilliseconds()
{
    LASTINPUTINFO input = {sizeof input, 0};
    GetLastInputInfo(&input);
    return GetTickCount() - input.dwTime;
}

TEST(SampleCalendar, UserIdleHoldsOncePerIdlePeriod)
{
    TProviderDll calendar("SampleCalendar.dll");
    // The block holds minutes: 10080 is 7 * 24 * 60.
    const TBytes week = TBlock("IDLE").Number(10080).Bytes, minute = TBlock("IDLE").Number(1).Bytes;
    const TBytes zero = TBlock("IDLE").Number(0).Bytes;
    EXPECT_FALSE(calendar.Holds(UserIdle, Never(), zero.data(), zero.size()));
    // A machine left alone for a week would truly satisfy the condition, so the check is made only
    // where the answer is known.
    if (IdleMilliseconds() < 7 * 86400000u) {
        EXPECT_FALSE(calendar.Holds(UserIdle, Never(), week.data(), week.size())) << "not idle for a week";
    }
    // The second beyond the minute leaves room for the provider's own measurement to differ
    // slightly from this one.
    if (IdleMilliseconds() < 61000)
        GTEST_SKIP() << "there was input less than a minute ago";
    EXPECT_TRUE(calendar.Holds(UserIdle, Never(), minute.data(), minute.size()));
    EXPECT_FALSE(calendar.Holds(UserIdle, NowPlus(-1), minute.data(), minute.size())) << "signaled in this period";
    // A time 5 seconds before the last input, negative for NowPlus: after 90 idle seconds it is
    // -95. A signal from then belongs to an earlier idle period and must not block this one,
    // unlike the signal one second ago above.
    const double before = -(IdleMilliseconds() / 1000.0 + 5);
    EXPECT_TRUE(calendar.Holds(UserIdle, NowPlus(before), minute.data(), minute.size())) << "signaled before it";
}

// No dialog is expected, so no driver thread is started; a routine that did open one would hang
// here. The block is just tag and version, 8 bytes, and both block and description are the
// caller's to free with GlobalFree.
TEST(SampleCalendar, HostStartNeedsNoSettings)
{
    TProviderDll calendar("SampleCalendar.dll");
    void *data = nullptr;
    int32_t size = 0;
    char *description = nullptr;
    ASSERT_NE(calendar.Configure(HostStart, &data, &size, &description), 0);
    const TBytes expected = TBlock("HSTA").Bytes;
    ASSERT_EQ(size, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    EXPECT_STREQ(description, "at host start");
    GlobalFree(data);
    GlobalFree(description);
}

// ---- configure dialogs, driven from a second thread --------------------------------------

bool HaveDisplay()
{
    // A window station without a desktop to show windows on refuses to create even this one. It
    // lacks WS_VISIBLE, so nothing flashes up where creation succeeds.
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe)
        DestroyWindow(probe);
    return probe != nullptr;
}

// The field dialog has an edit box; the warning box shown over it has the same caption.
int IsFieldDialog(HWND window) { return GetDlgItem(window, 100) != nullptr; }
// Both windows have the system's dialog class and the same caption, so the missing control 100 is
// all that tells the warning from the dialog.
int IsWarning(HWND window) { return GetDlgItem(window, 100) == nullptr; }

// Called on the driver thread, while the test's main thread sits in the configure call. "#32770"
// is the window class of system dialogs and message boxes alike, hence the extra `kind` check.
// Running out of time is reported with the kind and title of the window that was awaited.
HWND WaitForDialog(const char *title, int (*kind)(HWND) = IsFieldDialog)
{
    HWND dialog = WaitForWindow("#32770", title, kind, WAIT_MS);
    if (!dialog) {
        char what[160];
        snprintf(what, sizeof what, "no %s \"%s\" opened", kind == IsWarning ? "warning" : "dialog", title);
        DriverGiveUp(what);
    }
    return dialog;
}

// A thread entry must be a plain function, and a lambda with captures is none. The template makes
// one such function for each lambda type and gets the lambda itself through the void *, uncopied.
template <class Drive> DWORD WINAPI RunDrive(void *drive)
{
    (*static_cast<Drive *>(drive))();
    return 0;
}

// Runs `drive` on a driver thread for the one modal call that follows (see FinishDriver); `drive`
// outlives the driver.
template <class Drive> TestDriver *StartDriving(Drive &drive) { return StartDriver(RunDrive<Drive>, &drive, 30000); }

std::string ItemText(HWND dialog, int id)
{
    // Longer texts are cut to 255 characters. The text is fetched by a message that the dialog's
    // own thread answers, so what comes back reflects the changes this driver has already made.
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// What a configure call left behind. Data belongs to the test, which frees it once with GlobalFree
// unless it passes it to another configure call that replaces it. After a cancel, Data is the very
// pointer that was passed in.
struct TConfigured {
    bool Ok;
    void *Data;
    int32_t Size;
    std::string Description;
};

// `data` and `size` are copies, so the routine changes only these, and the caller can compare the
// result with what it passed in. Null and 0 ask for a new block. The description is copied and
// freed here, and stays empty if the routine set none.
TConfigured Configure(const TProviderDll &dll, uint32_t index, void *data, int32_t size)
{
    char *description = nullptr;
    const bool ok = dll.Configure(index, &data, &size, &description) != 0;
    TConfigured result{ok, data, size, description ? description : ""};
    if (description)
        GlobalFree(description);
    return result;
}

TEST(SampleDialogs, EditTheBlockAndDescribeIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll clock("SampleClock.dll");
    std::string shownFirst, shownAgain;
    auto zeroThenFive = [&] { // a value the dialog refuses with a warning, then one it takes
        HWND dialog = WaitForDialog("Every N seconds");
        shownFirst = ItemText(dialog, 100);
        SetDlgItemTextA(dialog, 100, "zero");
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        // The warning is closed by sending it the command of its OK button, without looking for
        // the button itself.
        SendMessageA(WaitForDialog("Every N seconds", IsWarning), WM_COMMAND, IDOK, 0);
        // The handle is looked up afresh instead of reused, so the step works whether the dialog
        // stayed open or was opened a second time.
        dialog = WaitForDialog("Every N seconds"); // again, after the warning
        SetDlgItemTextA(dialog, 100, "5");
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    auto lookThenCancel = [&] {
        HWND dialog = WaitForDialog("Every N seconds");
        shownAgain = ItemText(dialog, 100);
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    };
    // The driver has to run before Configure is called, since that call blocks this thread until
    // the dialog closes. The texts it collects may be read only after FinishDriver, because until
    // then the driver thread may still be writing them.
    TestDriver *driver = StartDriving(zeroThenFive);
    const TConfigured first = Configure(clock, Every, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));
    driver = StartDriving(lookThenCancel); // reconfigure, then cancel
    const TConfigured cancelled = Configure(clock, Every, first.Data, first.Size);
    ASSERT_TRUE(FinishDriver(driver));

    EXPECT_EQ(shownFirst, "60") << "a new condition starts from the default";
    ASSERT_TRUE(first.Ok);
    EXPECT_EQ(first.Description, "every 5 s");
    const TBytes expected = TBlock("EVRY").Number(5).Bytes;
    ASSERT_EQ(first.Size, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(first.Data, expected.data(), expected.size()), 0);
    EXPECT_EQ(shownAgain, "5") << "the dialog shows the block it was given";
    EXPECT_FALSE(cancelled.Ok);
    EXPECT_EQ(cancelled.Data, first.Data) << "cancel leaves the block alone";
    EXPECT_EQ(cancelled.Size, first.Size);
    // Freed once, although `first` and `cancelled` both hold the pointer.
    GlobalFree(first.Data);
}

TEST(SampleDialogs, ScheduleIsJudgedAsItIsTypedAndPreviewed)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll calendar("SampleCalendar.dll");
    const char *title = "On a schedule";
    // The flags start out opposite to what is expected, so a step that the driver never reached
    // shows up as a failure.
    bool okAtFirst = false, okWhenWrong = true, openAfterEnter = false, okWhenRight = false;
    std::string shownFirst, problemWhenWrong, problemWhenRight, preview;
    auto user = [&] {
        HWND dialog = WaitForDialog(title);
        HWND ok = GetDlgItem(dialog, IDOK);
        shownFirst = ItemText(dialog, 100);
        okAtFirst = IsWindowEnabled(ok);
        // Setting the text returns only after the dialog has dealt with the change, so the button
        // and the message in control 90 can be read on the next lines without waiting.
        SetDlgItemTextA(dialog, 100, "30 25 * * 1-5");
        okWhenWrong = IsWindowEnabled(ok);
        problemWhenWrong = ItemText(dialog, 90);
        // A disabled button takes no click, so the command goes to the dialog itself. Its handler
        // has to judge the schedule again and cannot rely on the button's state.
        SendMessageA(dialog, WM_COMMAND, IDOK, 0); // as Enter does
        openAfterEnter = IsWindowVisible(dialog);
        SetDlgItemTextA(dialog, 100, "30 7 * * 1-5");
        SendMessageA(GetDlgItem(dialog, 101), BM_CLICK, 0, 0); // catch up
        okWhenRight = IsWindowEnabled(ok);
        problemWhenRight = ItemText(dialog, 90);
        preview = ItemText(dialog, 91);
        SendMessageA(ok, BM_CLICK, 0, 0);
    };
    // Taken before the dialog can open, which makes it a lower bound for the time stored in the
    // block.
    SYSTEMTIME before;
    GetLocalTime(&before);
    TestDriver *driver = StartDriving(user);
    const TConfigured made = Configure(calendar, OnSchedule, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));

    EXPECT_EQ(shownFirst, "0 9 * * 1-5") << "a new schedule starts from the default";
    EXPECT_TRUE(okAtFirst);
    EXPECT_FALSE(okWhenWrong) << "OK stays disabled while the schedule is wrong";
    EXPECT_EQ(problemWhenWrong, "hour: 25 is not within 0-23");
    EXPECT_TRUE(openAfterEnter) << "Enter does not take a wrong schedule";
    EXPECT_TRUE(okWhenRight);
    EXPECT_EQ(problemWhenRight, "");
    EXPECT_EQ(preview.substr(0, preview.find('\n')), "weekdays at 07:30. Next due:");
    // A heading and three times are four lines, with three breaks between them.
    EXPECT_EQ(std::count(preview.begin(), preview.end(), '\n'), 3) << preview;
    EXPECT_NE(preview.find(" 07:30\n"), std::string::npos) << preview;
    ASSERT_TRUE(made.Ok);
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The next
    // date depends on the day of the run, so after it only the closing bracket is checked.
    EXPECT_EQ(made.Description.rfind("weekdays at 07:30, catch up if missed (next: ", 0), 0u) << made.Description;
    EXPECT_EQ(made.Description.back(), ')');
    // The part of the block known in advance: tag, version and a catch-up flag of 1, 12 bytes.
    // With 4 bytes for the time and 12 characters plus terminator for the expression, the size
    // must be 29.
    const TBytes start = TBlock("CRON").Number(1).Bytes;
    ASSERT_EQ(made.Size, static_cast<int32_t>(start.size() + 4 + std::string("30 7 * * 1-5").size() + 1));
    const auto *bytes = static_cast<const uint8_t *>(made.Data);
    EXPECT_EQ(TBytes(bytes, bytes + start.size()), start);
    uint32_t since = 0;
    std::memcpy(&since, bytes + start.size(), 4);
    EXPECT_GE(since, SecondsSince2000(before)) << "a new schedule counts from when it was set";
    // The allowance covers the time the dialog was open, which the 30000 given to StartDriver
    // keeps well under a minute.
    EXPECT_LE(since, SecondsSince2000(before) + 60);
    EXPECT_STREQ(reinterpret_cast<const char *>(bytes + start.size() + 4), "30 7 * * 1-5");
    GlobalFree(made.Data);
}

// Where a control stands in its dialog's client area.
RECT PlaceIn(HWND dialog, HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
    // 2 makes the call treat the RECT as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// The room the control's text needs at the control's width, in the control's font.
int TextHeight(HWND control, const std::string &text)
{
    RECT need{};
    GetClientRect(control, &need);
    // DT_CALCRECT draws nothing: it keeps the width, breaks the text into lines and moves `bottom`
    // down to where they end, so from 0 that is the height.
    need.bottom = 0;
    HDC dc = GetDC(control);
    // A fresh device context carries the system's default font, whose widths would break the lines
    // elsewhere. The old font goes back in before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need.bottom;
}

// A schedule whose description takes several lines still shows its three next times, above the
// buttons, inside the dialog.
TEST(SampleDialogs, SchedulePreviewShowsItsThreeTimesUnderALongDescription)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll calendar("SampleCalendar.dll");
    std::string preview;
    int needed = 0, line = 0, shown = 0, previewBottom = 0, buttonsTop = 0, buttonsBottom = 0, clientBottom = 0;
    // Everything is measured while the dialog is open, because its controls are gone once Cancel
    // is pressed. Cancelling also leaves no block behind to free.
    auto user = [&] {
        HWND dialog = WaitForDialog("On a schedule");
        // Lists with gaps in four of the five fields, so that the description cannot shrink to a
        // short phrase and has to wrap.
        SetDlgItemTextA(dialog, 100, "7,19,31,43 1,3,5,7,9,11,13,15,17,19,21,23 1-10,12-20,22-28 1-6,8-12 *");
        HWND shownPreview = GetDlgItem(dialog, 91);
        preview = ItemText(dialog, 91);
        needed = TextHeight(shownPreview, preview);
        line = TextHeight(shownPreview, "x");
        RECT client{};
        GetClientRect(shownPreview, &client);
        shown = client.bottom;
        previewBottom = PlaceIn(dialog, shownPreview).bottom;
        const RECT ok = PlaceIn(dialog, GetDlgItem(dialog, IDOK));
        const RECT cancel = PlaceIn(dialog, GetDlgItem(dialog, IDCANCEL));
        buttonsTop = std::min(ok.top, cancel.top);
        buttonsBottom = std::max(ok.bottom, cancel.bottom);
        GetClientRect(dialog, &client);
        clientBottom = client.bottom;
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    };
    TestDriver *driver = StartDriving(user);
    Configure(calendar, OnSchedule, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));

    EXPECT_EQ(std::count(preview.begin(), preview.end(), '\n'), 3) << preview;
    // One line of description and three times would need exactly four lines, so anything beyond
    // that shows that the description wrapped and that the layout checks below are put to the
    // test.
    EXPECT_GT(needed, 4 * line) << "the description takes more than one line: " << preview;
    EXPECT_LE(needed, shown) << preview;
    EXPECT_LE(previewBottom, buttonsTop);
    EXPECT_LE(buttonsBottom, clientBottom);
}

// A schedule confirmed as it was keeps the time it was set; a changed one counts from now.
TEST(SampleDialogs, ScheduleKeepsWhenItWasSetUntilItIsChanged)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll calendar("SampleCalendar.dll");
    auto confirm = [] { SendMessageA(GetDlgItem(WaitForDialog("On a schedule"), IDOK), BM_CLICK, 0, 0); };
    auto change = [] {
        HWND dialog = WaitForDialog("On a schedule");
        SendMessageA(GetDlgItem(dialog, 101), BM_CLICK, 0, 0); // catch-up off
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    const TBytes setLongAgo = ScheduleBlock("0 9 * * 1-5", true, 0);
    // The provider frees the block it replaces, so it must come from GlobalAlloc and not from the
    // vector. With GMEM_FIXED the handle is itself the pointer and can be filled directly.
    void *block = GlobalAlloc(GMEM_FIXED, setLongAgo.size());
    std::memcpy(block, setLongAgo.data(), setLongAgo.size());
    TestDriver *driver = StartDriving(confirm);
    const TConfigured confirmed = Configure(calendar, OnSchedule, block, static_cast<int32_t>(setLongAgo.size()));
    ASSERT_TRUE(FinishDriver(driver));
    ASSERT_TRUE(confirmed.Ok);
    // Read now: the next configure frees the block it replaces.
    EXPECT_EQ(TBytes(static_cast<uint8_t *>(confirmed.Data), static_cast<uint8_t *>(confirmed.Data) + confirmed.Size),
              setLongAgo);
    // Taken after the first dialog and before the second, so only a time set by the second can
    // reach it; the old value was 0.
    SYSTEMTIME before;
    GetLocalTime(&before);
    driver = StartDriving(change);
    const TConfigured changed = Configure(calendar, OnSchedule, confirmed.Data, confirmed.Size);
    ASSERT_TRUE(FinishDriver(driver));
    ASSERT_TRUE(changed.Ok);
    uint32_t flags = 1, since = 0;
    // Offsets 8 and 12 are the catch-up flag and the time it was set, after tag and version.
    // `flags` starts at 1 so that the expected 0 must come from the block.
    std::memcpy(&flags, static_cast<uint8_t *>(changed.Data) + 8, 4);
    std::memcpy(&since, static_cast<uint8_t *>(changed.Data) + 12, 4);
    EXPECT_EQ(flags, 0u);
    EXPECT_GE(since, SecondsSince2000(before));
    GlobalFree(changed.Data);
}

TEST(SampleDialogs, OnlyBetweenNeedsTimesAndADay)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll calendar("SampleCalendar.dll");
    const char *title = "Only between HH:MM and HH:MM on chosen days";
    bool okWithoutDays = true;
    std::string problemWithoutDays, problemBadTime;
    auto user = [&] {
        HWND dialog = WaitForDialog(title);
        // The day boxes start with Monday at 102, so these five clicks clear 102 to 106.
        for (int day = 0; day < 5; ++day) // the default is Monday to Friday
            SendMessageA(GetDlgItem(dialog, 102 + day), BM_CLICK, 0, 0);
        okWithoutDays = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        problemWithoutDays = ItemText(dialog, 90);
        // With a day chosen again, the complaint about days is settled, and the next message can
        // only be about the times.
        SendMessageA(GetDlgItem(dialog, 107), BM_CLICK, 0, 0); // Saturday
        SetDlgItemTextA(dialog, 101, "7:5x");
        problemBadTime = ItemText(dialog, 90);
        SetDlgItemTextA(dialog, 100, "22:00");
        SetDlgItemTextA(dialog, 101, "06:00");
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    TestDriver *driver = StartDriving(user);
    const TConfigured made = Configure(calendar, OnlyBetween, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));
    EXPECT_FALSE(okWithoutDays);
    EXPECT_EQ(problemWithoutDays, "Choose at least one day");
    EXPECT_EQ(problemBadTime, "Enter both times as HH:MM, for example 09:00 and 17:30");
    ASSERT_TRUE(made.Ok);
    EXPECT_EQ(made.Description, "only between 22:00 and 06:00 on Sat");
    // Minutes of the day, 1320 and 360, then the day bits. A start later than the end is accepted
    // as a stretch over midnight. Saturday is bit 6, because the bits count from Sunday although
    // the boxes in the dialog begin with Monday.
    const TBytes expected = TBlock("ONLY").Number(22 * 60).Number(6 * 60).Number(1 << 6).Bytes;
    ASSERT_EQ(made.Size, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(made.Data, expected.data(), expected.size()), 0);
    GlobalFree(made.Data);
}

// ---- configure routines when the host runs headless ----------------------------------------

int WindowsShown = 0; // by the configure routine being called, each closed by the watchdog

// Hidden windows of the thread are passed over, since they are not something the routine showed.
// Returning TRUE keeps the enumeration going, so several open windows are closed in one pass.
BOOL CALLBACK CloseShownWindow(HWND window, LPARAM)
{
    if (IsWindowVisible(window)) {
        ++WindowsShown;
        EndDialog(window, IDCANCEL);
    }
    return TRUE;
}

// Fires inside the modal loop of any window the routine shows, and closes it.
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer has no window, so its callback runs on the thread that set it, from within that
    // thread's message loop. That is the thread stuck in the configure call, so the current
    // thread's windows are the right ones and the counter needs no lock.
    EnumThreadWindows(GetCurrentThreadId(), CloseShownWindow, 0);
}

// With BRISVEL_HOST_HEADLESS=1 every configure routine of the samples returns 0 at once, shows no
// window and leaves the block, its size and the description as they came.
TEST(SampleDialogs, NoneOpensWhileTheHostRunsHeadless)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display: no routine could show its window anyway";
    // The second value bounds the indexes tried below. A function added to a sample is covered
    // only once its count is raised here.
    const struct {
        const char *dll;
        uint32_t functions;
    } samples[] = {{"SampleClock.dll", 2}, {"SampleSystem.dll", 2}, {"SampleActions.dll", 3},
                   {"SampleCalendar.dll", 4}, {"MinimalProvider.dll", 2}};
    SetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", "1");
    for (const auto &sample : samples) {
        TProviderDll dll(sample.dll);
        for (uint32_t index = 0; index < sample.functions; ++index) {
            SCOPED_TRACE(testing::Message() << sample.dll << " function " << index);
            // The content only has to be recognisable afterwards: "keep" and its terminator make 5
            // bytes.
            void *block = GlobalAlloc(GMEM_FIXED, 5);
            std::memcpy(block, "keep", 5);
            void *data = block;
            int32_t size = 5;
            char *description = nullptr;
            WindowsShown = 0;
            // A timer fires only while messages are being dispatched, so a routine that returns at
            // once does not meet it, and one that opens a window is freed from it instead of
            // hanging the run. Without a window the system picks the timer's id, which KillTimer
            // needs.
            const UINT_PTR watchdog = SetTimer(nullptr, 0, 2000, Watchdog); // ends a window within 2 s
            const BvBool taken = dll.Configure(index, &data, &size, &description);
            KillTimer(nullptr, watchdog);
            EXPECT_EQ(taken, 0);
            EXPECT_EQ(WindowsShown, 0);
            // The pointer is compared here and the content further down, so both a replaced block
            // and one edited in place are noticed.
            EXPECT_EQ(data, block);
            EXPECT_EQ(size, 5);
            EXPECT_EQ(description, nullptr);
            EXPECT_EQ(std::memcmp(block, "keep", 5), 0);
            GlobalFree(block);
        }
    }
    // Without this, the dialogs of the minimal provider tested later in this process would not
    // open, and their drivers would wait in vain.
    SetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", nullptr);
}

// ---- the minimal provider ----------------------------------------------------------------

constexpr uint32_t Weekdays = 0, AppendStamp = 1; // MinimalProvider

// This provider's condition block is a single byte of day bits, Sunday as bit 0, with no tag or
// version before it.
TEST(MinimalProvider, WeekdayHoldsOnChosenDaysOncePerDate)
{
    TProviderDll minimal("MinimalProvider.dll");
    SYSTEMTIME today;
    GetLocalTime(&today);
    const uint8_t todayBit = uint8_t(1u << today.wDayOfWeek), allDays = 0x7F;
    SYSTEMTIME otherDate = today;
    // Same day and month in another year: a comparison that left out the year would take this for
    // a signal given today.
    otherDate.wYear = 2001;
    const struct {
        const char *what;
        uint8_t days;
        SYSTEMTIME last;
        bool holds;
    } cases[] = {
        {"today chosen, never signaled", todayBit, Never(), true},
        {"today chosen, signaled on another date", todayBit, otherDate, true},
        {"today chosen, signaled today", allDays, today, false},
        {"every day but today", uint8_t(allDays & ~todayBit), Never(), false},
        {"no day", 0, Never(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(minimal.Holds(Weekdays, c.last, TPageEndCopy({c.days}).Data(), 1), c.holds) << c.what;
    EXPECT_FALSE(minimal.Holds(Weekdays, Never(), nullptr, 0)) << "unconfigured";
    // Index 1 is valid in this provider but names an action, so asking it as a condition must give
    // no.
    EXPECT_FALSE(minimal.Holds(AppendStamp, Never(), TPageEndCopy({allDays}).Data(), 1)) << "an action";
}

TEST(MinimalProvider, AppendStampAddsOneLineAndIgnoresBadBlocks)
{
    TProviderDll minimal("MinimalProvider.dll");
    const std::string path = BinFolder() + "minimal-tests-stamp.log";
    DeleteFileA(path.c_str());
    // The action's block is just the file name and its terminator, again without tag or version.
    TBytes block(path.begin(), path.end());
    block.push_back(0);
    BvBool result = 0;
    minimal.Perform(AppendStamp, &result, block.data(), static_cast<int32_t>(block.size()));
    const std::string text = FileText(path);
    ASSERT_EQ(text.size(), std::string("2026-01-01 00:00:00\r\n").size()) << text;
    // Checks the form without knowing the time: in "2026-01-01 00:00:00" character 4 is the first
    // dash and character 13 the first colon.
    EXPECT_EQ(text.substr(4, 1) + text.substr(13, 1), "-:");

    TBytes cut = block;
    cut.pop_back(); // the name's terminator is missing
    minimal.Perform(AppendStamp, &result, TPageEndCopy(cut).Data(), static_cast<int32_t>(cut.size()));
    // The block is a good one this time, but the index names a condition, so nothing may be
    // written.
    minimal.Perform(Weekdays, &result, block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(FileText(path), text);
    DeleteFileA(path.c_str());
}

TEST(MinimalProvider, AppendStampTakesARelativeNameFromTheProgramsFolder)
{
    TProviderDll minimal("MinimalProvider.dll");
    const std::string name = "minimal-tests-relative.log";
    char temp[MAX_PATH] = {}, current[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string inProgramFolder = BinFolder() + name, inCurrentFolder = std::string(temp) + name;
    // Both places are cleared first, so that a file left from an earlier run cannot decide the
    // outcome.
    DeleteFileA(inProgramFolder.c_str());
    DeleteFileA(inCurrentFolder.c_str());
    TBytes block(name.begin(), name.end());
    block.push_back(0);
    BvBool result = 0;
    // The current folder must differ from the program's for the result to tell which of them the
    // provider used, so the test stops if the change fails.
    ASSERT_TRUE(SetCurrentDirectoryA(temp));
    minimal.Perform(AppendStamp, &result, block.data(), static_cast<int32_t>(block.size()));
    // The current folder is shared by the whole process, so it is put back before anything is
    // checked.
    SetCurrentDirectoryA(current);
    EXPECT_EQ(FileText(inProgramFolder).size(), std::string("2026-01-01 00:00:00\r\n").size());
    EXPECT_EQ(GetFileAttributesA(inCurrentFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(inProgramFolder.c_str());
    DeleteFileA(inCurrentFolder.c_str());
}

TEST(MinimalProvider, DialogsEditTheBlockAndDescribeIt)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    TProviderDll minimal("MinimalProvider.dll");
    bool workdaysShown = false, sundayShown = true;
    std::string fileShown;
    auto sundayNotMonday = [&] {
        HWND dialog = WaitForDialog("On chosen weekdays, once a day");
        // Boxes 100 to 106 run from Sunday to Saturday, unlike those of the calendar sample.
        // Monday, Friday and Saturday are looked at here, the edges of the expected default.
        workdaysShown =
            IsDlgButtonChecked(dialog, 101) && IsDlgButtonChecked(dialog, 105) && !IsDlgButtonChecked(dialog, 106);
        sundayShown = IsDlgButtonChecked(dialog, 100);
        // CheckDlgButton sets the state without a click, so the dialog gets no notice of it and
        // has to read the boxes when OK is pressed.
        CheckDlgButton(dialog, 100, BST_CHECKED);
        CheckDlgButton(dialog, 101, BST_UNCHECKED);
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    auto stampFile = [] {
        HWND dialog = WaitForDialog("Append a timestamp line");
        SetDlgItemTextA(dialog, 100, "stamp.log");
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
    auto lookThenCancel = [&] {
        HWND dialog = WaitForDialog("Append a timestamp line");
        fileShown = ItemText(dialog, 100);
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    };
    TestDriver *driver = StartDriving(sundayNotMonday);
    const TConfigured days = Configure(minimal, Weekdays, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));
    driver = StartDriving(stampFile);
    const TConfigured file = Configure(minimal, AppendStamp, nullptr, 0);
    ASSERT_TRUE(FinishDriver(driver));
    driver = StartDriving(lookThenCancel); // reconfigure, then cancel
    const TConfigured cancelled = Configure(minimal, AppendStamp, file.Data, file.Size);
    ASSERT_TRUE(FinishDriver(driver));

    EXPECT_TRUE(workdaysShown) << "a new condition starts with Monday to Friday";
    EXPECT_FALSE(sundayShown);
    ASSERT_TRUE(days.Ok);
    ASSERT_EQ(days.Size, 1);
    // Monday to Friday are bits 1 to 5, 0x3E. Adding Sunday (bit 0) gives 0x3F, and taking Monday
    // (bit 1) away leaves 0x3D.
    EXPECT_EQ(*static_cast<uint8_t *>(days.Data), 0x3D);
    EXPECT_EQ(days.Description, "on Sun Tue Wed Thu Fri");
    ASSERT_TRUE(file.Ok);
    // The length 10 takes in the literal's terminator after its 9 characters, so this also checks
    // that the block ends with one.
    EXPECT_EQ(std::string(static_cast<char *>(file.Data), file.Size), std::string("stamp.log", 10));
    EXPECT_EQ(file.Description, "append to stamp.log");
    EXPECT_EQ(fileShown, "stamp.log") << "the dialog shows the block it was given";
    EXPECT_FALSE(cancelled.Ok);
    EXPECT_EQ(cancelled.Data, file.Data) << "cancel leaves the block alone";
    GlobalFree(days.Data);
    GlobalFree(file.Data);
}

} // namespace
