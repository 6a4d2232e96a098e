// Calendar conditions: "On a schedule", "At host start", "User idle for N minutes" and
// "Only between HH:MM and HH:MM on chosen days". The rules themselves are in calendar/.
#include "samples/providers/calendar/LocalZone.h"
#include "samples/providers/calendar/Rules.h"
#include "samples/providers/calendar/Schedule.h"
#include "samples/providers/calendar/WallClock.h"
#include "samples/providers/common/Provider.h"
#include "samples/providers/common/SampleSupport.h"

#include <cstring>
#include <optional>
#include <unordered_map>

using namespace samples;
using namespace calendar;

namespace {

constexpr uint32_t ScheduleTag = Tag("CRON"), HostStartTag = Tag("HSTA"), IdleTag = Tag("IDLE"),
                   WindowTag = Tag("ONLY");
constexpr uint32_t CatchUpFlag = 1;

// ---- time ---------------------------------------------------------------------------------

int64_t UtcMilliseconds()
{
    constexpr int64_t FileTimeEpoch = 11644473600000; // milliseconds from 1601, where FILETIME counts from
    FILETIME file;
    GetSystemTimeAsFileTime(&file);
    return int64_t((uint64_t(file.dwHighDateTime) << 32 | file.dwLowDateTime) / 10000) - FileTimeEpoch;
}

// Now on the local clock. The zone's rules are applied once a minute: a schedule is checked for
// every job at every tick, and the conversion is what would cost.
TLocalNow LocalNow()
{
    static int64_t minute = INT64_MIN;
    static TLocalNow atMinute;
    const int64_t utc = UtcMilliseconds() / 1000;
    if (MinuteStart(utc) != minute) {
        minute = MinuteStart(utc);
        atMinute = TLocalZone().NowAt(minute);
    }
    return {atMinute.Wall + (utc - minute), atMinute.MinuteBefore};
}

// A job's LastSignaled on the wall clock; Never for a job never signaled (all zeros) and for a
// record that is no time.
int64_t WallOf(const SYSTEMTIME &time)
{
    int64_t wall = 0;
    return WallSecondsOf({time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond}, wall) ? wall
                                                                                                             : Never;
}

int64_t WallMillisecondsOf(const SYSTEMTIME &time)
{
    const int64_t wall = WallOf(time);
    return wall == Never ? Never : wall * 1000 + time.wMilliseconds;
}

// ---- "On a schedule" ----------------------------------------------------------------------
// Block: flags (1: catch up a missed time once), since (seconds from 2000-01-01 00:00 on the wall
// clock: times before it are not missed ones, so that a new schedule does not fire at once for the
// past), the expression.

const int64_t Year2000 = DaysFromCivil(2000, 1, 1) * SecondsPerDay;

struct TScheduleSetting {
    std::string Expression = "0 9 * * 1-5";
    bool CatchUp = false;
    uint32_t Since = 0;
};

bool ReadSchedule(const void *data, int32_t size, TScheduleSetting &setting)
{
    TBlockReader block(data, size, ScheduleTag);
    TScheduleSetting read;
    uint32_t flags = 0;
    if (!block.TakeNumber(flags) || !block.TakeNumber(read.Since) || !block.TakeText(read.Expression))
        return false;
    read.CatchUp = (flags & CatchUpFlag) != 0;
    setting = read;
    return true;
}

// A schedule block as the check needs it, parsed once.
struct TCompiled {
    std::vector<uint8_t> Bytes;        // the block it was made from
    std::optional<TSchedule> Schedule; // none for a block that holds no schedule
    bool CatchUp = false;
    int64_t Since = 0;
    // Next is the first scheduled time after After, and so after any time from After up to it.
    int64_t After = NoTime, Next = NoTime;

    int64_t NextAfter(int64_t after)
    {
        if (after < After || after >= Next) {
            After = after;
            Next = Schedule->Next(after);
        }
        return Next;
    }
};

// Compiled blocks by address, each checked against its bytes: a block freed and another one made
// at the same address is parsed anew. Blocks of deleted jobs stay until the table is full.
TCompiled *Compiled(const void *data, int32_t size)
{
    constexpr size_t MaxCompiled = 1 << 16;
    static std::unordered_map<const void *, TCompiled> compiled;
    if (!data || size <= 0)
        return nullptr;
    const auto *bytes = static_cast<const uint8_t *>(data);
    auto found = compiled.find(data);
    if (found != compiled.end() && found->second.Bytes.size() == size_t(size) &&
        std::memcmp(found->second.Bytes.data(), bytes, size_t(size)) == 0)
        return &found->second;
    if (compiled.size() >= MaxCompiled)
        compiled.clear();
    TCompiled &entry = compiled[data] = TCompiled();
    entry.Bytes.assign(bytes, bytes + size);
    TScheduleSetting setting;
    std::string problem;
    if (ReadSchedule(data, size, setting)) {
        entry.Schedule = TSchedule::Parse(setting.Expression, problem);
        entry.CatchUp = setting.CatchUp;
        entry.Since = Year2000 + setting.Since;
    }
    return &entry;
}

bool CheckSchedule(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    TCompiled *compiled = Compiled(data, size);
    if (!compiled || !compiled->Schedule)
        return false;
    const TLocalNow now = LocalNow();
    return compiled->NextAfter(DueAfter(WallOf(lastSignaled), compiled->Since, now, compiled->CatchUp)) <= now.Wall;
}

TVerdict JudgeSchedule(const std::vector<TField> &fields)
{
    std::string problem;
    const std::optional<TSchedule> schedule = TSchedule::Parse(fields[0].Value, problem);
    if (!schedule)
        return {problem, "Fields: minute hour day month weekday, for example\n0 9 * * 1-5 (weekdays at 09:00) or "
                         "*/15 * * * * (every 15 minutes)"};
    const int64_t now = LocalNow().Wall;
    std::string preview = schedule->Describe() + ". Next due:";
    int64_t next = now;
    for (int i = 0; i < 3 && (next = schedule->Next(next)) != NoTime; ++i)
        preview += "\n" + ShortText(next, CivilOf(now).Year);
    return {"", preview};
}

bool ConfigureSchedule(void **data, int32_t *size, char **description)
{
    TScheduleSetting old;
    const bool configured = ReadSchedule(*data, *size, old);
    auto accept = [old, configured](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        TScheduleSetting setting{fields[0].Value, fields[1].Checked, old.Since};
        const std::optional<TSchedule> schedule = TSchedule::Parse(setting.Expression, problem);
        const int64_t now = LocalNow().Wall;
        // A changed schedule counts from now on; one left as it was keeps what it had missed.
        if (!configured || setting.Expression != old.Expression || setting.CatchUp != old.CatchUp)
            setting.Since = static_cast<uint32_t>(std::max<int64_t>(now - Year2000, 0));
        if (schedule)
            text = schedule->Describe() + (setting.CatchUp ? ", catch up if missed" : "") +
                   " (next: " + ShortText(schedule->Next(now), CivilOf(now).Year) + ")";
        TBlockWriter block(ScheduleTag);
        block.Number(setting.CatchUp ? CatchUpFlag : 0).Number(setting.Since).Text(setting.Expression);
        return block;
    };
    return ConfigureWith("On a schedule",
                         {{"Schedule (cron):", old.Expression}, {"Catch up a missed time once", "", true, old.CatchUp}},
                         accept, data, size, description, JudgeSchedule);
}

// ---- "At host start" ----------------------------------------------------------------------
// Block: nothing but tag and version.

// When this provider was loaded: a job not signaled since then is due.
const int64_t LoadedAt = [] {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return WallMillisecondsOf(now);
}();

bool CheckHostStart(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    return TBlockReader(data, size, HostStartTag).Valid() && WallMillisecondsOf(lastSignaled) < LoadedAt;
}

// There is nothing to set.
bool ConfigureHostStart(void **data, int32_t *size, char **description)
{
    return HandOver(TBlockWriter(HostStartTag), "at host start", data, size, description);
}

// ---- "User idle for N minutes" ------------------------------------------------------------
// Block: minutes.

constexpr uint32_t MaxIdleMinutes = 10080;

bool ReadIdle(const void *data, int32_t size, uint32_t &minutes)
{
    TBlockReader block(data, size, IdleTag);
    uint32_t read = 0;
    if (!block.TakeNumber(read) || read == 0)
        return false;
    minutes = read;
    return true;
}

// Holds once per idle period: when the user has been idle long enough and the job has not been
// signaled since the last input.
bool CheckIdle(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    uint32_t minutes = 0;
    LASTINPUTINFO input = {sizeof input, 0};
    if (!ReadIdle(data, size, minutes) || !GetLastInputInfo(&input))
        return false;
    const uint32_t idle = GetTickCount() - input.dwTime; // wraps with the tick count
    if (idle < uint64_t(minutes) * 60000)
        return false;
    const int64_t began = UtcMilliseconds() - idle;
    return WallMillisecondsOf(lastSignaled) < TLocalZone().WallOf(began / 1000) * 1000 + began % 1000;
}

TVerdict JudgeIdle(const std::vector<TField> &fields)
{
    uint32_t minutes = 0;
    if (!ParseNumber(fields[0].Value, 1, MaxIdleMinutes, minutes))
        return {"Enter the minutes, from 1 to " + std::to_string(MaxIdleMinutes), ""};
    return {"", "Holds once each time the user has been idle for " + std::to_string(minutes) + " min."};
}

bool ConfigureIdle(void **data, int32_t *size, char **description)
{
    uint32_t minutes = 10;
    ReadIdle(*data, *size, minutes);
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        uint32_t minutes = 0;
        if (!ParseNumber(fields[0].Value, 1, MaxIdleMinutes, minutes))
            problem = JudgeIdle(fields).Problem;
        text = "user idle for " + std::to_string(minutes) + " min";
        TBlockWriter block(IdleTag);
        block.Number(minutes);
        return block;
    };
    return ConfigureWith("User idle for N minutes", {{"Minutes:", std::to_string(minutes)}}, accept, data, size,
                         description, JudgeIdle);
}

// ---- "Only between HH:MM and HH:MM on chosen days" ----------------------------------------
// Block: from and to (minutes of the day), the days (bits, Sunday first).

constexpr int MinutesPerDay = 24 * 60;

bool ReadWindow(const void *data, int32_t size, TDailyWindow &window)
{
    TBlockReader block(data, size, WindowTag);
    uint32_t from = 0, to = 0, days = 0;
    if (!block.TakeNumber(from) || !block.TakeNumber(to) || !block.TakeNumber(days) || from >= MinutesPerDay ||
        to >= MinutesPerDay)
        return false;
    window = {int(from), int(to), uint8_t(days & AllWeekDays)};
    return true;
}

bool CheckWindow(const SYSTEMTIME &, const void *data, int32_t size)
{
    TDailyWindow window;
    return ReadWindow(data, size, window) && window.Contains(LocalNow().Wall);
}

bool ParseClock(const std::string &text, int &minuteOfDay)
{
    const size_t colon = text.find(':');
    uint32_t hour = 0, minute = 0;
    if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), 0, 23, hour) ||
        !ParseNumber(text.substr(colon + 1), 0, 59, minute))
        return false;
    minuteOfDay = int(hour * 60 + minute);
    return true;
}

// Fields: from, to, then a check box for each day from Monday.
std::optional<TDailyWindow> WindowOf(const std::vector<TField> &fields, std::string &problem)
{
    TDailyWindow window;
    window.Days = 0;
    for (int i = 0; i < 7; ++i)
        window.Days |= fields[2 + i].Checked ? uint8_t(1 << (i + 1) % 7) : 0;
    if (!ParseClock(fields[0].Value, window.From) || !ParseClock(fields[1].Value, window.To))
        problem = "Enter both times as HH:MM, for example 09:00 and 17:30";
    else if (!window.Days)
        problem = "Choose at least one day";
    return problem.empty() ? std::optional<TDailyWindow>(window) : std::nullopt;
}

TVerdict JudgeWindow(const std::vector<TField> &fields)
{
    std::string problem;
    const std::optional<TDailyWindow> window = WindowOf(fields, problem);
    if (!window)
        return {problem, ""};
    return {"", "Holds " + window->Describe() + (window->Contains(LocalNow().Wall) ? " (it does now)." : ".") +
                    "\nUse it as a mandatory condition beside the job's other mandatory conditions."};
}

bool ConfigureWindow(void **data, int32_t *size, char **description)
{
    TDailyWindow window;
    ReadWindow(*data, *size, window);
    std::vector<TField> fields = {{"From (HH:MM):", ClockText(window.From / 60, window.From % 60)},
                                  {"To (HH:MM):", ClockText(window.To / 60, window.To % 60)}};
    for (int i = 0; i < 7; ++i)
        fields.push_back({WeekDayNames[(i + 1) % 7], "", true, (window.Days >> (i + 1) % 7 & 1) != 0});
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        const TDailyWindow window = WindowOf(fields, problem).value_or(TDailyWindow());
        text = "only " + window.Describe();
        TBlockWriter block(WindowTag);
        block.Number(window.From).Number(window.To).Number(window.Days);
        return block;
    };
    return ConfigureWith("Only between HH:MM and HH:MM on chosen days", fields, accept, data, size, description,
                         JudgeWindow);
}

const TProviderFunction Functions[] = {
    {"On a schedule", BV_KIND_CONDITION, CheckSchedule, nullptr, ConfigureSchedule},
    {"At host start", BV_KIND_CONDITION, CheckHostStart, nullptr, ConfigureHostStart},
    {"User idle for N minutes", BV_KIND_CONDITION, CheckIdle, nullptr, ConfigureIdle},
    {"Only between HH:MM and HH:MM on chosen days", BV_KIND_CONDITION, CheckWindow, nullptr, ConfigureWindow},
};

} // namespace

const TProvider samples::Provider = {"Calendar", "Sample calendar conditions", Functions, 4};
