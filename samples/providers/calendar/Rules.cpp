#include "samples/providers/calendar/Rules.h"

#include "samples/providers/calendar/WallClock.h"

#include <algorithm>
#include <vector>

namespace calendar {
namespace {

// The scheduler stamps a signal with the time it read when its tick began, which can lie just
// before the scheduled time that this check saw come; such a stamp still stands for that time.
constexpr int64_t StampSlack = 2;
// A last signal this far ahead of now means that the clock was set back: as the classic cron
// daemons do, the new time counts from now on, and nothing before it is due.
constexpr int64_t ClockCorrection = 3 * 3600;

} // namespace

int64_t DueAfter(int64_t lastSignaled, int64_t since, const TLocalNow &now, bool catchUp)
{
    int64_t after = since;
    if (lastSignaled != Never)
        after = std::max(after, lastSignaled + StampSlack);
    if (after > now.Wall + ClockCorrection)
        after = MinuteStart(now.Wall) - 1;
    if (!catchUp)
        after = std::max(after, now.MinuteBefore);
    return after;
}

bool TDailyWindow::Contains(int64_t wallSeconds) const
{
    const int minuteOfDay = static_cast<int>((wallSeconds % SecondsPerDay + SecondsPerDay) % SecondsPerDay / 60);
    const bool today = Days >> WeekDayOf(wallSeconds) & 1;
    const bool yesterday = Days >> WeekDayOf(wallSeconds - SecondsPerDay) & 1;
    if (From < To)
        return today && minuteOfDay >= From && minuteOfDay < To;
    return (today && minuteOfDay >= From) || (yesterday && minuteOfDay < To);
}

std::string TDailyWindow::Describe() const
{
    std::string days;
    if (Days == AllWeekDays)
        days = "every day";
    else if (Days == 0x3E)
        days = "on weekdays";
    else if (Days == 0x41)
        days = "on weekends";
    else
        for (int d = 1; d <= 7; ++d) // Monday first
            if (Days >> (d % 7) & 1)
                days += (days.empty() ? "on " : ", ") + std::string(WeekDayNames[d % 7]);
    const std::string from = ClockText(From / 60, From % 60);
    if (From == To)
        return (From == 0 ? "all day " : "for 24 hours from " + from + " ") + days;
    return "between " + from + " and " + ClockText(To / 60, To % 60) + " " + days;
}

} // namespace calendar
