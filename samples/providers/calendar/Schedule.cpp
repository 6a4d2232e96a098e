/*
 * Parses cron expressions and @ shorthands, finds the times they name and puts them into words.
 * Parse splits the text, has a TFieldParser turn each field into a set of bits, and hands out a
 * schedule only if some day can match. Next and Describe build on that, since they look for the
 * lowest bit of sets that must not be empty. Next walks from the year down to the minute and skips
 * what the sets rule out, while Matches tests a single minute; both leave the day to DayMatches.
 * All times are wall-clock seconds, so no zone rules enter here.
 */
#include "samples/providers/calendar/Schedule.h"

#include "samples/providers/calendar/WallClock.h"

#include <cctype>
#include <vector>

namespace calendar {
namespace {

// In these sets bit n stands for the value n. Days and months start at 1, so their bit 0 stays
// clear; for weekdays bit 0 is Sunday.
constexpr uint64_t AllMinutes = (uint64_t(1) << 60) - 1;
constexpr uint32_t AllHours = (1u << 24) - 1, AllDays = 0xFFFFFFFEu;
constexpr uint16_t AllMonths = 0x1FFE;
constexpr uint8_t AllWeekDays = 0x7F, MondayToFriday = 0x3E, SaturdaySunday = 0x41;

// The limits and names by which TFieldParser reads one field. Names is null where only numbers are
// allowed. The weekday names cover 0 to 6, so 7 can be written only as a number.
struct TFieldShape {
    const char *Name;
    int Min, Max;
    const char *const *Names; // the value of Names[i] is Min + i
    int NameCount;
};

// Day of the week 7 is Sunday as well as 0.
const TFieldShape Shapes[5] = {
    {"minute", 0, 59, nullptr, 0},    {"hour", 0, 23, nullptr, 0},        {"day", 1, 31, nullptr, 0},
    {"month", 1, 12, MonthNames, 12}, {"weekday", 0, 7, WeekDayNames, 7},
};

const struct {
    const char *Name, *Fields;
} Shorthands[] = {
    {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
    {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"},
};

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Empty parts are kept, so the result has at least one part and Item may use the first unasked.
// "1,,2" gives an empty middle part, which Value then refuses. The parts are views into text.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        // Blanks at the end of the text leave nothing after them. Skipping that empty word lets
        // Parse look at the first character of each field.
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    return words;
}

class TFieldParser {
  public:
    TFieldParser(const TFieldShape &shape, std::string &problem) : Shape_(shape), Problem_(problem) {}

    // The values of one field as bits; false with the reason set.
    bool Parse(std::string_view field, uint64_t &bits)
    {
        bits = 0;
        // The items of a list add to one set, so overlapping ones such as 1-5,3 do no harm.
        for (std::string_view item : Split(field, ','))
            if (!Item(item, bits))
                return false;
        return true;
    }

  private:
    // Reads one value, range or step into bits. For the hour field, 1-10/3 gives low 1, high 10
    // and step 3, and so the hours 1, 4, 7 and 10.
    bool Item(std::string_view item, uint64_t &bits)
    {
        const std::vector<std::string_view> stepped = Split(item, '/');
        const std::vector<std::string_view> range = Split(stepped[0], '-');
        if (stepped.size() > 2 || range.size() > 2)
            return Fail("\"" + std::string(item) + "\" is no value, range or step");
        int low = Shape_.Min, high = Shape_.Max, step = 1;
        if (range.size() == 1 && range[0] == "*") {
            if (Shape_.Names == WeekDayNames)
                high = 6; // 7 is Sunday again
        } else if (!Value(range[0], low) || (range.size() == 2 && !Value(range[1], high))) {
            return false;
        } else if (range.size() == 1) {
            high = low;
            if (stepped.size() == 2)
                return Fail("a step follows * or a range, as in */15 or 0-30/5");
        } else if (low > high) {
            // Ranges do not wrap. Sunday by name is 0, so Friday to Sunday has to be written 5-7.
            return Fail(std::string(stepped[0]) + " runs backwards");
        }
        if (stepped.size() == 2 && (!Number(stepped[1], step) || step < 1 || step > Shape_.Max - Shape_.Min + 1))
            return Fail("the step after / is a number from 1 to " + std::to_string(Shape_.Max - Shape_.Min + 1));
        for (int value = low; value <= high; value += step)
            bits |= uint64_t(1) << (Shape_.Names == WeekDayNames && value == 7 ? 0 : value);
        return true;
    }

    // Digits only, without a sign, and at most four of them, so the value cannot overflow. On
    // false, value may already have been changed.
    static bool Number(std::string_view text, int &value)
    {
        if (text.empty() || text.size() > 4)
            return false;
        value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    }

    bool Value(std::string_view text, int &value)
    {
        if (text.empty())
            return Fail("an entry is empty");
        // A number out of range fails here, while text that is no number goes on to be tried as a
        // name.
        if (Number(text, value)) {
            if (value < Shape_.Min || value > Shape_.Max)
                return Fail(std::string(text) + " is not within " + std::to_string(Shape_.Min) + "-" +
                            std::to_string(Shape_.Max));
            return true;
        }
        for (int i = 0; i < Shape_.NameCount; ++i)
            if (SameLetters(text, Shape_.Names[i])) {
                value = Shape_.Min + i;
                return true;
            }
        return Fail("\"" + std::string(text) + "\" is no " + Shape_.Name);
    }

    // Always false, so that callers can return it directly. A message reads like "hour: 24 is not
    // within 0-23".
    bool Fail(const std::string &reason)
    {
        Problem_ = std::string(Shape_.Name) + ": " + reason;
        return false;
    }

    const TFieldShape &Shape_;
    std::string &Problem_;
};

int Count(uint64_t bits)
{
    int count = 0;
    // Each round clears the lowest bit that is set, so 0x3E takes five rounds.
    for (; bits; bits &= bits - 1)
        ++count;
    return count;
}

// Needs at least one bit set, as the loop has no other end. Parse leaves no set empty, and Next
// tests the shifted minutes first.
int Lowest(uint64_t bits)
{
    int at = 0;
    while (!(bits >> at & 1))
        ++at;
    return at;
}

std::string Ordinal(int n)
{
    // The tens digit is asked first: 11, 12 and 13 take "th", but 21 takes "st".
    const char *suffix = n % 100 / 10 == 1 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string> &items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The step of a minute set that starts at 0 and repeats evenly through the hour, else 0.
int EvenStep(uint64_t minutes)
{
    for (int step = 2; step <= 30; ++step) {
        if (60 % step)
            continue;
        uint64_t even = 0;
        for (int m = 0; m < 60; m += step)
            even |= uint64_t(1) << m;
        if (even == minutes)
            return step;
    }
    return 0;
}

// The first and last hour of one unbroken run of hours; false for another shape.
bool HourRun(uint32_t hours, int &first, int &last)
{
    first = Lowest(hours);
    last = first + Count(hours) - 1;
    // Compares the set with an unbroken run of the same start and size. For 9-17 that is bits 0 to
    // 17 less bits 0 to 8. Hours 9 and 11 give a last hour of 10, and the run 9 to 10 differs from
    // the set.
    return hours == ((uint32_t(2) << last) - 1) - ((uint32_t(1) << first) - 1);
}

} // namespace

std::optional<TSchedule> TSchedule::Parse(std::string_view text, std::string &problem)
{
    std::vector<std::string_view> fields = Words(text);
    if (fields.empty()) {
        problem = "Enter a schedule, for example 0 9 * * 1-5";
        return std::nullopt;
    }
    TSchedule schedule;
    if (fields.size() == 1 && fields[0][0] == '@') {
        // Kept as typed, because Describe falls back to this text when it has no words for the
        // schedule.
        schedule.Fields_ = std::string(fields[0]);
        if (SameLetters(fields[0], "@reboot")) {
            problem = "For @reboot use the condition \"At host start\"";
            return std::nullopt;
        }
        const char *expanded = nullptr;
        for (const auto &shorthand : Shorthands)
            if (SameLetters(fields[0], shorthand.Name))
                expanded = shorthand.Fields;
        if (!expanded) {
            problem = "Known shorthands: @hourly, @daily, @weekly, @monthly, @yearly";
            return std::nullopt;
        }
        // The views now point into a string literal, so they stay valid.
        fields = Words(expanded);
    } else if (fields.size() != 5) {
        problem = "Five fields are needed: minute hour day month weekday";
        return std::nullopt;
    } else {
        for (std::string_view field : fields)
            schedule.Fields_ += (schedule.Fields_.empty() ? "" : " ") + std::string(field);
    }
    uint64_t bits[5];
    for (int i = 0; i < 5; ++i)
        if (!TFieldParser(Shapes[i], problem).Parse(fields[i], bits[i]))
            return std::nullopt;
    schedule.Minutes_ = bits[0];
    // The casts lose nothing: the parser has kept hours to bit 23, days to bit 31, months to bit
    // 12 and weekdays to bit 6.
    schedule.Hours_ = static_cast<uint32_t>(bits[1]);
    schedule.Days_ = static_cast<uint32_t>(bits[2]);
    schedule.Months_ = static_cast<uint16_t>(bits[3]);
    schedule.WeekDays_ = static_cast<uint8_t>(bits[4]);
    schedule.AnyDay_ = fields[2][0] == '*';
    schedule.AnyWeekDay_ = fields[4][0] == '*';

    // Only the day of the month can rule out every day: when the day of the week takes no part.
    bool someDay = !schedule.AnyWeekDay_;
    for (int month = 1; month <= 12 && !someDay; ++month)
        someDay =
            (schedule.Months_ >> month & 1) && (schedule.Days_ & ((uint32_t(2) << DaysInMonth(2000, month)) - 2)) != 0;
    if (!someDay) {
        problem = "day: none of the months chosen has such a day";
        return std::nullopt;
    }
    return schedule;
}

// When both day fields are restricted a day matches either; a field that begins with '*' takes no
// part in that rule, as in the classic cron daemons, so "*/2" and a day of the week must both match.
bool TSchedule::DayMatches(int year, int month, int day) const
{
    const bool dayOk = Days_ >> day & 1;
    const bool weekDayOk = WeekDays_ >> WeekDayOf(DaysFromCivil(year, month, day) * SecondsPerDay) & 1;
    // "0 0 13 * 5" matches each 13th and each Friday. In "0 0 13 * *" the weekday set is full, so
    // the 13th alone decides.
    return AnyDay_ || AnyWeekDay_ ? dayOk && weekDayOk : dayOk || weekDayOk;
}

// Seconds are ignored: a matching minute matches from its first second to its last.
bool TSchedule::Matches(int64_t wallSeconds) const
{
    const TCivilTime t = CivilOf(wallSeconds);
    return (Minutes_ >> t.Minute & 1) && (Hours_ >> t.Hour & 1) && (Months_ >> t.Month & 1) &&
           DayMatches(t.Year, t.Month, t.Day);
}

// The first matching minute that starts after the given time, so passing a result back in gives
// the one that follows it.
int64_t TSchedule::Next(int64_t after) const
{
    constexpr int64_t Span = int64_t(1) << 40; // some 35,000 years either way of 1970
    // Checked before any arithmetic, because rounding or adding a minute near the ends of int64_t
    // would overflow.
    if (after >= Span)
        return NoTime;
    if (after < -Span)
        after = -Span;
    // The search starts at the next full minute: from 09:00:00 as from 09:00:30 that is 09:01.
    const TCivilTime from = CivilOf(MinuteStart(after) + SecondsPerMinute);
    int month = from.Month, day = from.Day, hour = from.Hour, minute = from.Minute;
    // Every schedule that Parse accepts comes within 28 years (a 29 February on a Monday, say).
    for (int year = from.Year; year <= from.Year + 400; ++year, month = 1)
        for (; month <= 12; ++month, day = 1, hour = 0, minute = 0) {
            // Moving on still runs the loop's last part, which resets the smaller units. Only the
            // first month, day and hour tried start partway.
            if (!(Months_ >> month & 1))
                continue;
            for (const int days = DaysInMonth(year, month); day <= days; ++day, hour = 0, minute = 0) {
                if (!DayMatches(year, month, day))
                    continue;
                for (; hour < 24; ++hour, minute = 0) {
                    const uint64_t minutes = Minutes_ >> minute;
                    if ((Hours_ >> hour & 1) && minutes)
                        return DaysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 +
                               (minute + Lowest(minutes)) * SecondsPerMinute;
                }
            }
        }
    return NoTime;
}

// The days in words, leading a sentence ("weekdays", "on the 1st") or trailing it ("on weekdays");
// empty when they are no simple set of weekdays or days of the month.
std::string TSchedule::DescribeDays(bool leading) const
{
    const bool everyDay = Days_ == AllDays, everyWeekDay = WeekDays_ == AllWeekDays;
    const bool both = !AnyDay_ && !AnyWeekDay_;
    // When both fields are restricted either may match, so one full set already means every day.
    // Otherwise both must be full.
    if ((everyDay && everyWeekDay) || (both && (everyDay || everyWeekDay)))
        return leading ? "daily" : "";
    // Either-or rules have no short wording here, so Describe shows the expression instead.
    if (both)
        return "";
    if (everyDay) {
        static const char *const plural[7] = {"Sundays",   "Mondays", "Tuesdays", "Wednesdays",
                                              "Thursdays", "Fridays", "Saturdays"};
        std::string noun;
        if (WeekDays_ == MondayToFriday)
            noun = "weekdays";
        else if (WeekDays_ == SaturdaySunday)
            noun = "weekends";
        else if (Count(WeekDays_) == 1)
            noun = plural[Lowest(WeekDays_)];
        if (!noun.empty())
            return leading ? noun : "on " + noun;
        std::vector<std::string> names;
        for (int d = 1; d <= 7; ++d) // Monday first
            if (WeekDays_ >> (d % 7) & 1)
                names.push_back(WeekDayNames[d % 7]);
        return "on " + Listed(names);
    }
    // At most four days are listed. Longer lists, and days combined with chosen weekdays, get no
    // words.
    if (everyWeekDay && Count(Days_) <= 4) {
        std::vector<std::string> days;
        for (int d = 1; d <= 31; ++d)
            if (Days_ >> d & 1)
                days.push_back(Ordinal(d));
        return "on the " + Listed(days);
    }
    return "";
}

std::string TSchedule::Describe() const
{
    std::string months;
    if (Months_ != AllMonths) {
        std::vector<std::string> names;
        for (int m = 1; m <= 12; ++m)
            if (Months_ >> m & 1)
                names.push_back(MonthNames[m - 1]);
        months = " in " + Listed(names);
    }
    // An empty trailing text can also mean daily, so only the leading one tells whether the days
    // could be described.
    const std::string leading = DescribeDays(true), trailing = DescribeDays(false);
    const std::string fallback = "cron " + Fields_;
    if (leading.empty())
        return fallback;

    // A single minute in up to four hours is listed as times: "0 9,17 * * 1-5" becomes "weekdays
    // at 09:00 and 17:00".
    if (Count(Minutes_) == 1 && Count(Hours_) <= 4) {
        std::vector<std::string> times;
        for (int h = 0; h < 24; ++h)
            if (Hours_ >> h & 1)
                times.push_back(ClockText(h, Lowest(Minutes_)));
        return leading + " at " + Listed(times) + months;
    }
    std::string time;
    const int step = EvenStep(Minutes_);
    // Takes the minutes out of the clock text, so minute 5 reads "hourly at :05".
    if (Count(Minutes_) == 1 && Hours_ == AllHours)
        time = "hourly at :" + ClockText(0, Lowest(Minutes_)).substr(3);
    else if (Minutes_ == AllMinutes || step)
        time = step ? "every " + std::to_string(step) + " minutes" : "every minute";
    else
        return fallback;
    int first, last;
    if (Hours_ != AllHours) {
        if (!HourRun(Hours_, first, last))
            return fallback;
        time += " from " + ClockText(first, 0) + " to " + ClockText(last, 60 - (step ? step : 1));
    }
    return time + (trailing.empty() ? "" : " " + trailing) + months;
}

} // namespace calendar
