// The calendar engine: schedules parsed, their next times and descriptions, the due rules with
// catch-up, both daylight-saving changes of real zones, and the daily window.
#include "samples/providers/calendar/LocalZone.h"
#include "samples/providers/calendar/Rules.h"
#include "samples/providers/calendar/Schedule.h"
#include "samples/providers/calendar/WallClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace calendar;

namespace {

// "YYYY-MM-DD hh:mm[:ss]" as seconds; the same arithmetic serves wall times and UTC.
int64_t At(const char *text)
{
    // A text without seconds fills only five fields, so Second keeps the value a fresh TCivilTime
    // holds.
    TCivilTime t;
    const int fields = std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second);
    int64_t seconds = 0;
    // The field count is tested first, so a half-read date never reaches WallSecondsOf.
    // ADD_FAILURE records the bad text without stopping, and the caller goes on with whatever
    // seconds holds.
    if (fields < 5 || !WallSecondsOf(t, seconds))
        ADD_FAILURE() << "bad time in the test: " << text;
    return seconds;
}

// Both sides of a comparison go through here, so a mismatch prints as a weekday and date instead
// of a bare number of seconds, and a schedule without a next time reads "never". Nothing is lost,
// since the text goes down to the second.
std::string Text(int64_t wall)
{
    if (wall == NoTime)
        return "never";
    const TCivilTime t = CivilOf(wall);
    // Date and time take 19 characters for a four-digit year, which leaves 12 for the weekday name
    // and the space before the terminator; snprintf would cut a longer text, not overrun the
    // buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d:%02d", WeekDayNames[WeekDayOf(wall)], t.Year, t.Month,
                  t.Day, t.Hour, t.Minute, t.Second);
    return text;
}

// A refused expression fails the test with the parser's reason, but EXPECT_TRUE does not stop it.
// The caller then works on a default TSchedule, so the remaining cases of its table still run.
TSchedule Parsed(const char *text)
{
    std::string problem;
    std::optional<TSchedule> schedule = TSchedule::Parse(text, problem);
    EXPECT_TRUE(schedule) << text << ": " << problem;
    return schedule.value_or(TSchedule());
}

TEST(CalendarSchedule, NextTimesAndDescriptions)
{
    const struct {
        const char *expression, *from, *next, *words;
    } cases[] = {
        {"0 9 * * 1-5", "2026-12-26 10:30", "2026-12-28 09:00", "weekdays at 09:00"},
        {"0 9 * * MON-fri", "2026-12-26 10:30", "2026-12-28 09:00", "weekdays at 09:00"},
        {"30 7 * * *", "2026-12-26 10:30", "2026-12-27 07:30", "daily at 07:30"},
        {"*/15 * * * *", "2026-12-26 10:30", "2026-12-26 10:45", "every 15 minutes"},
        {"* * * * *", "2026-12-26 10:30:59", "2026-12-26 10:31", "every minute"},
        {"0 0 * * *", "2026-12-27 00:00", "2026-12-28 00:00", "daily at 00:00"}, // strictly after
        {"*/15 9-17 * * 1-5", "2026-12-26 10:30", "2026-12-28 09:00",
         "every 15 minutes from 09:00 to 17:45 on weekdays"},
        {"0 12 * * sun", "2026-12-26 10:30", "2026-12-27 12:00", "Sundays at 12:00"},
        {"0 12 * * 7", "2026-12-26 10:30", "2026-12-27 12:00", "Sundays at 12:00"},
        {"0 18 * * 1,3,5", "2026-12-26 10:30", "2026-12-28 18:00", "on Mon, Wed and Fri at 18:00"},
        {"0 9,13,17 * * 6,0", "2026-12-26 10:30", "2026-12-26 13:00", "weekends at 09:00, 13:00 and 17:00"},
        {"0 9 * jan,jul mon", "2026-12-26 10:30", "2027-01-04 09:00", "Mondays at 09:00 in Jan and Jul"},
        {"5 * * * 1-5", "2026-12-26 10:30", "2026-12-28 00:05", "hourly at :05 on weekdays"},
        {"5,35 9-17/4 * * *", "2026-12-26 10:30", "2026-12-26 13:05", "cron 5,35 9-17/4 * * *"},
        {"59 23 31 12 *", "2026-12-26 10:30", "2026-12-31 23:59", "on the 31st at 23:59 in Dec"},
        // The 31st skips the months without one; 29 February waits for a leap year.
        {"0 0 31 * *", "2027-01-31 00:00", "2027-03-31 00:00", "on the 31st at 00:00"},
        {"0 0 31 * *", "2027-03-31 00:00", "2027-05-31 00:00", "on the 31st at 00:00"},
        {"0 0 29 2 *", "2026-12-26 10:30", "2028-02-29 00:00", "on the 29th at 00:00 in Feb"},
        {"0 0 29 2 *", "2028-02-29 00:00", "2032-02-29 00:00", "on the 29th at 00:00 in Feb"},
        {"0 0 29 2 *", "2096-03-01 00:00", "2104-02-29 00:00", "on the 29th at 00:00 in Feb"}, // 2100 is no leap year
        {"0 0 1,15 * *", "2026-12-26 10:30", "2027-01-01 00:00", "on the 1st and 15th at 00:00"},
        // Both days restricted: either matches. One of them begins with '*': both must.
        {"0 0 13 * 5", "2027-01-09 00:00", "2027-01-13 00:00", "cron 0 0 13 * 5"},
        {"0 0 13 * 5", "2026-12-26 10:30", "2027-01-01 00:00", "cron 0 0 13 * 5"},
        {"0 0 */2 * 5", "2027-01-02 00:00", "2027-01-15 00:00", "cron 0 0 */2 * 5"},
        {"0 0 30 2 mon", "2026-12-26 10:30", "2027-02-01 00:00", "cron 0 0 30 2 mon"},
        {"@hourly", "2026-12-26 10:30", "2026-12-26 11:00", "hourly at :00"},
        {"@daily", "2026-12-26 10:30", "2026-12-27 00:00", "daily at 00:00"},
        {"@weekly", "2026-12-26 10:30", "2026-12-27 00:00", "Sundays at 00:00"},
        {"@monthly", "2026-12-26 10:30", "2027-01-01 00:00", "on the 1st at 00:00"},
        {"@YEARLY", "2026-12-26 10:30", "2027-01-01 00:00", "on the 1st at 00:00 in Jan"},
    };
    for (const auto &c : cases) {
        const TSchedule schedule = Parsed(c.expression);
        // The start itself never counts, even when it matches: midnight leads to the next
        // midnight, and 10:30:59 leads to 10:31:00. The due rule depends on this, as it passes the
        // last signal's time as a start.
        const int64_t next = schedule.Next(At(c.from));
        EXPECT_EQ(Text(next), Text(At(c.next))) << c.expression << " after " << c.from;
        // Searching forward and testing a single time are separate questions to the schedule;
        // asking the second about the first one's answer shows that they agree.
        EXPECT_TRUE(schedule.Matches(next)) << c.expression;
        EXPECT_EQ(schedule.Describe(), c.words) << c.expression;
    }
}

TEST(CalendarSchedule, RefusesWhatIsNoScheduleWithAReason)
{
    // The reasons are compared word for word, so a change of wording in the parser must be made
    // here too. 30 February is refused only while the weekday is open: with "mon" added, as in the
    // table of next times, the Mondays of February still match and the schedule is accepted. "-1"
    // is read as a range whose first value is absent, hence the empty entry.
    const struct {
        const char *expression, *reason;
    } cases[] = {
        {"", "Enter a schedule, for example 0 9 * * 1-5"},
        {"0 9 * *", "Five fields are needed: minute hour day month weekday"},
        {"0 9 * * 1 2", "Five fields are needed: minute hour day month weekday"},
        {"60 * * * *", "minute: 60 is not within 0-59"},
        {"0 24 * * *", "hour: 24 is not within 0-23"},
        {"0 0 0 * *", "day: 0 is not within 1-31"},
        {"0 0 * 13 *", "month: 13 is not within 1-12"},
        {"0 0 * * 8", "weekday: 8 is not within 0-7"},
        {"0 0 * foo *", "month: \"foo\" is no month"},
        {"0 0 * * fry", "weekday: \"fry\" is no weekday"},
        {"0 0 * * monday", "weekday: \"monday\" is no weekday"},
        {"*/0 * * * *", "minute: the step after / is a number from 1 to 60"},
        {"*/61 * * * *", "minute: the step after / is a number from 1 to 60"},
        {"5/15 * * * *", "minute: a step follows * or a range, as in */15 or 0-30/5"},
        {"10-5 * * * *", "minute: 10-5 runs backwards"},
        {"1,,2 * * * *", "minute: an entry is empty"},
        {"1-2-3 * * * *", "minute: \"1-2-3\" is no value, range or step"},
        {"-1 * * * *", "minute: an entry is empty"},
        {"0 0 30 2 *", "day: none of the months chosen has such a day"},
        {"0 0 31 4,6,9,11 *", "day: none of the months chosen has such a day"},
        {"@reboot", "For @reboot use the condition \"At host start\""},
        {"@often", "Known shorthands: @hourly, @daily, @weekly, @monthly, @yearly"},
    };
    for (const auto &c : cases) {
        // A fresh string for each case, so a reason left by the case before cannot pass for this
        // one's.
        std::string problem;
        EXPECT_FALSE(TSchedule::Parse(c.expression, problem)) << c.expression;
        EXPECT_EQ(problem, c.reason) << c.expression;
    }
}

// The due rule as the provider applies it.
bool Due(const TSchedule &schedule, int64_t last, int64_t since, const TLocalNow &now, bool catchUp)
{
    // DueAfter picks where the search starts, and the schedule is due when the first time after
    // that start has already come. With a start of Friday 18 December 09:00:04, the weekday
    // schedule gives Monday the 21st at 09:00, which is past by the 28th, so it is due. Once that
    // signal is stamped on the 28th at 10:15, the next time is the 29th, so the other missed
    // mornings bring no further signals.
    return schedule.Next(DueAfter(last, since, now, catchUp)) <= now.Wall;
}

// A local time with no daylight change near it: the wall time, then the start of the minute
// before. 09:00:30 gives 08:59:00, after which 09:00 is found and due; 09:01:00 gives 09:00:00,
// after which the next time is tomorrow's. That is the one-minute limit of the cases without
// catch-up.
TLocalNow NoZoneNow(const char *wall) { return {At(wall), At(wall) - At(wall) % 60 - 60}; }

TEST(CalendarDue, CatchUpSignalsOnceForAnyNumberOfMissedTimes)
{
    const TSchedule weekdays = Parsed("0 9 * * 1-5");
    const int64_t friday = At("2026-12-18 09:00:04"), longAgo = At("2000-01-01 00:00");
    // The two stamps just before 09:00 mark a tolerance: seen at 09:00:01, a stamp of 08:59:59
    // counts as the signal for 09:00, while one of 08:59:50 does not. A schedule set at 10:00 is
    // not owed that morning's 09:00, whatever the last signal was. A stamp ahead of a clock set
    // back by an hour holds signals back, but one a whole day ahead does not.
    const struct {
        const char *what;
        int64_t last, since;
        const char *now;
        bool catchUp, due;
    } cases[] = {
        {"five mornings missed, caught up", friday, longAgo, "2026-12-28 10:15", true, true},
        {"five mornings missed, no catch-up", friday, longAgo, "2026-12-28 10:15", false, false},
        {"within the minute, no catch-up", friday, longAgo, "2026-12-28 09:00:30", false, true},
        {"the minute after, no catch-up", friday, longAgo, "2026-12-28 09:01:00", false, false},
        {"signaled in this tick's time, caught up", At("2026-12-28 10:15"), longAgo, "2026-12-28 10:15:01", true,
         false},
        {"stamped just before the time seen", At("2026-12-28 08:59:59"), longAgo, "2026-12-28 09:00:01", false, false},
        {"stamped long before the time", At("2026-12-28 08:59:50"), longAgo, "2026-12-28 09:00:01", false, true},
        {"never signaled, set before the time", Never, At("2026-12-28 08:00"), "2026-12-28 10:15", true, true},
        {"never signaled, set after the time", Never, At("2026-12-28 10:00"), "2026-12-28 10:15", true, false},
        {"signaled before the schedule was set", friday, At("2026-12-28 10:00"), "2026-12-28 10:15", true, false},
        {"clock set back an hour: nothing again", At("2026-12-28 11:00"), longAgo, "2026-12-28 10:15", true, false},
        {"clock set back a day: the new time counts", At("2026-12-29 09:00"), longAgo, "2026-12-28 09:00:20", false,
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Due(weekdays, c.last, c.since, NoZoneNow(c.now), c.catchUp), c.due) << c.what;
}

// Zones by name: the C library reads TZ; on Windows the same rules go to its time zone API.
#ifdef _WIN32
TLocalZone Zone(const std::string &name)
{
    // Bias is in minutes and is added to local time to give UTC, so zones east of Greenwich have a
    // negative one. DaylightBias comes on top in summer: Berlin has -60 in winter and -120 in
    // summer.
    TIME_ZONE_INFORMATION rules = {};
    rules.DaylightBias = -60;
    if (name == "Europe/Berlin") {
        rules.Bias = -60;
        // The fields are year, month, weekday, day and hour. With year 0 the day is not a date but
        // which such weekday of the month is meant, 5 being the last. The hour is the wall time in
        // force just before the change.
        rules.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0}; // last Sunday of October, 03:00
        rules.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};  // last Sunday of March, 02:00
    } else {
        // Any name but Europe/Berlin gets the New York rules, so a third zone in the tables needs
        // a branch of its own here.
        rules.Bias = 300;
        rules.StandardDate = {0, 11, 0, 1, 2, 0, 0, 0}; // first Sunday of November, 02:00
        rules.DaylightDate = {0, 3, 0, 2, 2, 0, 0, 0};  // second Sunday of March, 02:00
    }
    return TLocalZone(rules);
}
#else
TLocalZone Zone(const std::string &name)
{
    // TZ belongs to the whole process and stays set after the call, and tzset makes the C library
    // take it up. Each case therefore calls Zone again just before it converts a time, and does
    // not keep zones side by side.
    setenv("TZ", name.c_str(), 1);
    tzset();
    return TLocalZone();
}
#endif

TEST(CalendarZone, WallClockAcrossBothChanges)
{
    // The pairs lie one second apart on either side of a change. Berlin changes at 01:00 UTC both
    // times; New York changes at 02:00 on its own clock, which is 07:00 UTC in spring and 06:00
    // UTC in autumn.
    const struct {
        const char *zone, *utc, *wall;
    } cases[] = {
        {"Europe/Berlin", "2026-03-29 00:59:59", "2026-03-29 01:59:59"},
        {"Europe/Berlin", "2026-03-29 01:00:00", "2026-03-29 03:00:00"},
        {"Europe/Berlin", "2026-10-25 00:59:59", "2026-10-25 02:59:59"},
        {"Europe/Berlin", "2026-10-25 01:00:00", "2026-10-25 02:00:00"},
        {"Europe/Berlin", "2026-12-26 08:00:00", "2026-12-26 09:00:00"},
        {"America/New_York", "2026-03-08 06:59:59", "2026-03-08 01:59:59"},
        {"America/New_York", "2026-03-08 07:00:00", "2026-03-08 03:00:00"},
        {"America/New_York", "2026-11-01 05:59:59", "2026-11-01 01:59:59"},
        {"America/New_York", "2026-11-01 06:00:00", "2026-11-01 01:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(Zone(c.zone).WallOf(At(c.utc))), Text(At(c.wall))) << c.zone << " " << c.utc;

    // Right after a change the minute before lies before the skipped or repeated hour.
    EXPECT_EQ(Text(Zone("Europe/Berlin").NowAt(At("2026-03-29 01:00:30")).MinuteBefore), Text(At("2026-03-29 01:59")));
    // The wall shows 02:00:30 for the second time. The minute that really went before was 02:59,
    // and a search from there would start later than now and find nothing due. With 01:59 the
    // repeated 02:00 can still be found when its first pass was missed.
    EXPECT_EQ(Text(Zone("Europe/Berlin").NowAt(At("2026-10-25 01:00:30")).MinuteBefore), Text(At("2026-10-25 01:59")));
    // One minute further on, plain subtraction is right again: 02:01:30 gives 02:00.
    EXPECT_EQ(Text(Zone("Europe/Berlin").NowAt(At("2026-10-25 01:01:30")).MinuteBefore), Text(At("2026-10-25 02:00")));
}

TEST(CalendarZone, SkippedTimesComeOnceAfterTheChangeAndRepeatedOnesOnce)
{
    // The last signal is given in wall time, as a stamp holds it, and the present in UTC, since a
    // wall time in the repeated hour would not say which pass is meant.
    const struct {
        const char *what, *zone, *expression, *last, *nowUtc;
        bool catchUp, due;
    } cases[] = {
        {"spring: skipped 02:30, first tick after", "Europe/Berlin", "30 2 * * *", "2026-03-28 02:30:05",
         "2026-03-29 01:00:01", false, true},
        {"spring: skipped 02:30, caught up later", "Europe/Berlin", "30 2 * * *", "2026-03-28 02:30:05",
         "2026-03-29 01:30:00", true, true},
        {"spring: skipped 02:30, a minute too late", "Europe/Berlin", "30 2 * * *", "2026-03-28 02:30:05",
         "2026-03-29 01:01:30", false, false},
        {"spring: signaled for it", "Europe/Berlin", "30 2 * * *", "2026-03-29 03:00:01", "2026-03-29 01:00:02", true,
         false},
        {"autumn: 02:30 signaled in the first pass", "Europe/Berlin", "30 2 * * *", "2026-10-25 02:30:05",
         "2026-10-25 01:30:20", false, false},
        {"autumn: ... caught up neither", "Europe/Berlin", "30 2 * * *", "2026-10-25 02:30:05", "2026-10-25 01:30:20",
         true, false},
        {"autumn: first pass missed, the second counts", "Europe/Berlin", "30 2 * * *", "2026-10-24 02:30:05",
         "2026-10-25 01:30:20", false, true},
        {"autumn: every 15 min, repeated 02:00", "Europe/Berlin", "*/15 * * * *", "2026-10-25 02:45:03",
         "2026-10-25 01:00:10", false, false},
        {"autumn: every 15 min, repeated 02:15", "Europe/Berlin", "*/15 * * * *", "2026-10-25 02:45:03",
         "2026-10-25 01:15:10", false, false},
        {"autumn: every 15 min, 03:00 after it", "Europe/Berlin", "*/15 * * * *", "2026-10-25 02:45:03",
         "2026-10-25 02:00:10", false, true},
        {"winter offset: 09:00 is 08:00 UTC", "Europe/Berlin", "0 9 * * *", "2026-12-25 09:00:02",
         "2026-12-26 08:00:30", false, true},
        {"winter offset: not an hour early", "Europe/Berlin", "0 9 * * *", "2026-12-25 09:00:02", "2026-12-26 07:00:30",
         false, false},
        {"New York spring: skipped 02:30", "America/New_York", "30 2 * * *", "2026-03-07 02:30:05",
         "2026-03-08 07:00:05", false, true},
        {"New York autumn: 01:30 signaled in the first pass", "America/New_York", "30 1 * * *", "2026-11-01 01:30:04",
         "2026-11-01 06:30:10", false, false},
        {"New York autumn: first pass missed", "America/New_York", "30 1 * * *", "2026-10-31 01:30:04",
         "2026-11-01 06:30:10", false, true},
    };
    for (const auto &c : cases) {
        // In spring 01:00:01 UTC is 03:00:01 on the wall with 01:59 as the minute before, so the
        // skipped 02:30 lies between them and is due. At 01:01:30 UTC the minute before is 03:00,
        // and without catch-up 02:30 is gone until the next day. In autumn a stamp of 02:45:03
        // from the first pass puts the next quarter at 03:00, so the repeated 02:00 and 02:15 stay
        // silent.
        const TLocalNow now = Zone(c.zone).NowAt(At(c.nowUtc));
        // The time the schedule was set lies decades back, so it decides none of these cases; only
        // the last signal and the zone do.
        EXPECT_EQ(Due(Parsed(c.expression), At(c.last), At("2000-01-01 00:00"), now, c.catchUp), c.due) << c.what;
    }
}

TEST(CalendarWindow, ContainsItsStretchOfTheChosenDays)
{
    // Start and end are minutes since midnight, and the mask has bit 0 for Sunday up to bit 6 for
    // Saturday: 0x3E is Monday to Friday, 0x41 Saturday and Sunday.
    const TDailyWindow office{9 * 60, 17 * 60, 0x3E};
    // An end before the start runs over midnight, and the night belongs to the day it begins on.
    // Saturday at 05:59 is inside through Friday's bit, though Saturday's own is not set.
    const TDailyWindow fridayNight{22 * 60, 6 * 60, 1 << 5};
    // Equal start and end mean the whole day, not an empty window.
    const TDailyWindow weekends{0, 0, 0x41};
    const struct {
        const TDailyWindow &window;
        const char *wall;
        bool inside;
    } cases[] = {
        {office, "2026-12-28 08:59:59", false},   {office, "2026-12-28 09:00", true},
        {office, "2026-12-28 16:59:59", true},    {office, "2026-12-28 17:00", false},
        {office, "2026-12-26 10:00", false}, // Saturday
        {fridayNight, "2027-01-01 21:59", false}, {fridayNight, "2027-01-01 23:00", true},
        {fridayNight, "2027-01-02 05:59", true},  {fridayNight, "2027-01-02 06:00", false},
        {fridayNight, "2027-01-01 05:00", false}, // Thursday's night, not chosen
        {fridayNight, "2027-01-02 23:00", false}, {weekends, "2026-12-26 00:00", true},
        {weekends, "2026-12-27 23:59:59", true},  {weekends, "2026-12-28 00:00", false},
    };
    // The start is inside and the end is not: 09:00:00 is in, 16:59:59 is in, 17:00:00 is out.
    for (const auto &c : cases)
        EXPECT_EQ(c.window.Contains(At(c.wall)), c.inside) << c.window.Describe() << " at " << c.wall;
    EXPECT_EQ(office.Describe(), "between 09:00 and 17:00 on weekdays");
    EXPECT_EQ(fridayNight.Describe(), "between 22:00 and 06:00 on Fri");
    EXPECT_EQ(weekends.Describe(), "all day on weekends");
}

} // namespace
