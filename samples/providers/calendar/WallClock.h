// Wall-clock time: dates and times as the clock on the wall shows them, with no zone attached.
// Counted in seconds from 1970-01-01 00:00 of that clock, so that times compare and step as plain
// numbers; every day has 86,400 of them here, whatever the zone's clock did on that day.
#pragma once

#include <cstdint>
#include <string>

namespace calendar {

struct TCivilTime {
    int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

constexpr int64_t SecondsPerMinute = 60, SecondsPerDay = 86400;
// No such time: later than every other.
constexpr int64_t NoTime = INT64_MAX;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
int64_t DaysFromCivil(int year, int month, int day);
// 0 Sunday to 6 Saturday.
int WeekDayOf(int64_t wallSeconds);
int64_t MinuteStart(int64_t wallSeconds);

// False for a record that is no date and time (month 13, 30 February, hour 24, ...).
bool WallSecondsOf(const TCivilTime &time, int64_t &wallSeconds);
TCivilTime CivilOf(int64_t wallSeconds);

// "Mon 28 Dec 09:00"; the year follows the day when it is not `currentYear`.
std::string ShortText(int64_t wallSeconds, int currentYear);
// "09:05"
std::string ClockText(int hour, int minute);

extern const char *const WeekDayNames[7]; // "Sun" .. "Sat"
extern const char *const MonthNames[12];  // "Jan" .. "Dec"

} // namespace calendar
