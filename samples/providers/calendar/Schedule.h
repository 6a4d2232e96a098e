// Calendar schedules in the five fields of a crontab line: minute, hour, day of month, month and
// day of week, each a list of values, ranges (a-b) and steps (*/n, a-b/n); months and days of the
// week also by their English three-letter names; @hourly, @daily, @weekly, @monthly and @yearly as
// shorthands. Times are wall-clock times (WallClock.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calendar {

class TSchedule {
  public:
    // The schedule written in `text`, or nothing and a short reason in `problem`. A schedule that
    // can never come (30 February) is refused too.
    static std::optional<TSchedule> Parse(std::string_view text, std::string &problem);

    // Whether the minute of `wallSeconds` is one of the schedule's.
    bool Matches(int64_t wallSeconds) const;
    // The first scheduled minute strictly after `after`.
    int64_t Next(int64_t after) const;
    // In words for the usual shapes ("weekdays at 09:00", "every 15 minutes"), else the fields.
    std::string Describe() const;

  private:
    bool DayMatches(int year, int month, int day) const;
    std::string DescribeDays(bool leading) const;

    uint64_t Minutes_ = 0;                     // bits 0..59
    uint32_t Hours_ = 0, Days_ = 0;            // bits 0..23; bits 1..31
    uint16_t Months_ = 0;                      // bits 1..12
    uint8_t WeekDays_ = 0;                     // bits 0..6, Sunday first
    bool AnyDay_ = false, AnyWeekDay_ = false; // the field begins with '*'
    std::string Fields_;                       // as written, spaces evened out
};

} // namespace calendar
