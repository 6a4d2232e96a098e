// When the calendar conditions hold, in wall-clock times (WallClock.h).
#pragma once

#include "samples/providers/calendar/Schedule.h"

#include <cstdint>

namespace calendar {

// A job never signaled.
constexpr int64_t Never = INT64_MIN;

// Now, as the due rules need it.
struct TLocalNow {
    int64_t Wall;
    // The wall time of the minute before this one: a scheduled time after it is within its minute.
    // Right after the spring change it lies before the skipped hour, and right after the autumn
    // change before the repeated one.
    int64_t MinuteBefore;
};

// The time after which scheduled times are due, for a job last signaled at `lastSignaled` (or
// Never) whose schedule was set at `since`: a time t is due when this < t <= now. With catch-up,
// the first tick after missed times signals once however many were missed; without it, only a
// time within its minute is due.
int64_t DueAfter(int64_t lastSignaled, int64_t since, const TLocalNow &now, bool catchUp);

// Days of the week as bits, Sunday first.
constexpr uint8_t AllWeekDays = 0x7F;

// A stretch of each chosen day, from From to To (minutes of the day). One that ends at or before
// its start runs into the next day and belongs to the day it began on; From equal to To is a whole
// day from that time.
struct TDailyWindow {
    int From = 9 * 60, To = 17 * 60;
    uint8_t Days = 0x3E;

    bool Contains(int64_t wallSeconds) const;
    // "between 09:00 and 17:00 on weekdays", "all day on weekends"
    std::string Describe() const;
};

} // namespace calendar
