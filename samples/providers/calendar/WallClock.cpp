/*
 * Converts between calendar dates and a plain count of wall-clock seconds, and formats such counts
 * as short text. WallSecondsOf checks a record and counts through DaysFromCivil; CivilOf runs the
 * same 400-year-era arithmetic backwards. FloorDiv rounds down throughout, so counts below zero
 * still fall in the right minute, day and era.
 */
#include "samples/providers/calendar/WallClock.h"

#include <cstdio>

namespace calendar {

const char *const WeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Plain division truncates towards zero, which would put second -1 in day 0; the correction takes
// one off when there is a remainder and the signs differ, giving day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, counted in 400-year eras that begin
// on 1 March, so that the leap day falls at the end of a year.
int64_t DaysFromCivil(int year, int month, int day)
{
    const int64_t y = int64_t(year) - (month <= 2);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    // Months count from March as 0, so January is 10 and (153 * 10 + 2) / 5 = 306 days come before
    // it.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the distance from 0000-03-01, where era 0 begins, to 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

int WeekDayOf(int64_t wallSeconds)
{
    const int64_t days = FloorDiv(wallSeconds, SecondsPerDay);
    // Adding 7 lifts a negative remainder: day -5 gives -1, then 6, a Saturday.
    return static_cast<int>(((days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
}

int64_t MinuteStart(int64_t wallSeconds) { return FloorDiv(wallSeconds, SecondsPerMinute) * SecondsPerMinute; }

bool WallSecondsOf(const TCivilTime &t, int64_t &wallSeconds)
{
    // The month is tested before DaysInMonth uses it as an index. On false `wallSeconds` keeps its
    // old value.
    if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month) || t.Hour < 0 || t.Hour > 23 ||
        t.Minute < 0 || t.Minute > 59 || t.Second < 0 || t.Second > 59)
        return false;
    wallSeconds = DaysFromCivil(t.Year, t.Month, t.Day) * SecondsPerDay + t.Hour * 3600 + t.Minute * 60 + t.Second;
    return true;
}

TCivilTime CivilOf(int64_t wallSeconds)
{
    const int64_t days = FloorDiv(wallSeconds, SecondsPerDay) + 719468;
    const int64_t secondOfDay = wallSeconds - (days - 719468) * SecondsPerDay;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. On an era's last day, 146096,
    // they give 145999 / 365 = 399; without the last term it would be year 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    TCivilTime t;
    t.Day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    t.Month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    t.Year = static_cast<int>(yearOfEra + era * 400 + (t.Month <= 2));
    t.Hour = static_cast<int>(secondOfDay / 3600);
    t.Minute = static_cast<int>(secondOfDay / 60 % 60);
    t.Second = static_cast<int>(secondOfDay % 60);
    return t;
}

std::string ShortText(int64_t wallSeconds, int currentYear)
{
    const TCivilTime t = CivilOf(wallSeconds);
    char text[40];
    if (t.Year == currentYear)
        std::snprintf(text, sizeof text, "%s %d %s %02d:%02d", WeekDayNames[WeekDayOf(wallSeconds)], t.Day,
                      MonthNames[t.Month - 1], t.Hour, t.Minute);
    else
        std::snprintf(text, sizeof text, "%s %d %s %d %02d:%02d", WeekDayNames[WeekDayOf(wallSeconds)], t.Day,
                      MonthNames[t.Month - 1], t.Year, t.Hour, t.Minute);
    return text;
}

std::string ClockText(int hour, int minute)
{
    // The remainders bound the text: even "-99:-99" and its terminator fit the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour % 100, minute % 100);
    return text;
}

} // namespace calendar
