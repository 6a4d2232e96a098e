/*
 * Turns UTC instants into wall-clock seconds by the zone rules of Windows or the C library: WallOf
 * breaks an instant into local date and time fields and packs them into one number, and NowAt uses
 * it twice to pair now with the minute before.
 */
#include "samples/providers/calendar/LocalZone.h"

#include "samples/providers/calendar/WallClock.h"

#include <algorithm>
#include <ctime>

namespace calendar {

int64_t TLocalZone::WallOf(int64_t utcSeconds) const
{
    TCivilTime local;
#ifdef _WIN32
    constexpr int64_t EpochOffset = 11644473600; // from 1601-01-01, where FILETIME counts from
    const uint64_t units = uint64_t(utcSeconds + EpochOffset) * 10000000;
    const FILETIME file = {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME utc, shown;
    if (!FileTimeToSystemTime(&file, &utc) ||
        !SystemTimeToTzSpecificLocalTime(HasRules_ ? &Rules_ : nullptr, &utc, &shown))
        return utcSeconds;
    local = {shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute, shown.wSecond};
#else
    const time_t at = static_cast<time_t>(utcSeconds);
    tm fields{};
    if (!localtime_r(&at, &fields))
        return utcSeconds;
    local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
             fields.tm_hour,        fields.tm_min,     std::min(fields.tm_sec, 59)};
#endif
    int64_t wall = utcSeconds;
    WallSecondsOf(local, wall);
    return wall;
}

TLocalNow TLocalZone::NowAt(int64_t utcSeconds) const
{
    const int64_t wall = WallOf(utcSeconds);
    const int64_t minuteStartUtc = utcSeconds - (wall - MinuteStart(wall));
    // The smaller value covers both clock changes. At 03:00 after a skipped hour it is 01:59, from
    // the zone; at 02:00 after 02:59 it is 01:59, from the subtraction.
    return {wall, std::min(WallOf(minuteStartUtc - SecondsPerMinute), MinuteStart(wall) - SecondsPerMinute)};
}

} // namespace calendar
