// Clock conditions: "Every N seconds" and "Daily at HH:MM".
#include "samples/providers/common/Provider.h"
#include "samples/providers/common/SampleSupport.h"

#include <cstdio>

using namespace samples;

namespace {

// A block is written and read with the same tag, so changing one here cuts off the blocks already
// stored under it.
constexpr uint32_t EveryTag = Tag("EVRY"), DailyTag = Tag("DALY");
// A tick may come a little early against the stamp of the one before it.
constexpr int64_t TimerSlackMs = 250;

struct TEvery {
    uint32_t Seconds = 60;
};

// Refuses 0, which would put the threshold in CheckEvery at -250 ms and make the condition hold at
// practically every check.
bool ReadEvery(const void *data, int32_t size, TEvery &every)
{
    TBlockReader block(data, size, EveryTag);
    return block.TakeNumber(every.Seconds) && every.Seconds > 0;
}

// Holds at once for a job never signaled, then each time N seconds have passed since its last signal.
bool CheckEvery(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    TEvery every;
    if (!ReadEvery(data, size, every))
        return false;
    // A job never signaled has no stamp to measure from, so that test comes first. For 60 seconds
    // the threshold is 59,750 ms. The product is taken in 64 bits because seconds from 4,294,968
    // up would overflow 32.
    return NeverSignaled(lastSignaled) ||
           MillisecondsSince(lastSignaled) >= int64_t(every.Seconds) * 1000 - TimerSlackMs;
}

bool ConfigureEvery(void **data, int32_t *size, char **description)
{
    TEvery every;
    // The result is ignored on purpose: the dialog opens either way, with the default of 60 unless
    // the block put another number in its place.
    ReadEvery(*data, *size, every);
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        uint32_t seconds = 0;
        // The upper limit is 365 days, 31,536,000 seconds. A refusal is reported through problem
        // alone; the text and the block are still built.
        if (!ParseNumber(fields[0].Value, 1, 86400 * 365, seconds))
            problem = "Enter a number of seconds from 1 up.";
        text = "every " + std::to_string(seconds) + " s";
        TBlockWriter block(EveryTag);
        block.Number(seconds);
        return block;
    };
    return ConfigureWith("Every N seconds", {{"Seconds:", std::to_string(every.Seconds)}}, accept, data, size,
                         description);
}

struct TDaily {
    uint32_t Hour = 9, Minute = 0;
};

// The numbers are unsigned, so upper bounds are enough. An hour of 24 or a minute of 60 would
// never match the clock in CheckDaily.
bool ReadDaily(const void *data, int32_t size, TDaily &daily)
{
    TBlockReader block(data, size, DailyTag);
    return block.TakeNumber(daily.Hour) && block.TakeNumber(daily.Minute) && daily.Hour < 24 && daily.Minute < 60;
}

// The date is compared too, so that a signal at 09:00 yesterday does not hold back the one at
// 09:00 today.
bool SameMinute(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute;
}

// Holds during the configured minute of each day, once: not again once the job was signaled in it.
bool CheckDaily(const SYSTEMTIME &lastSignaled, const void *data, int32_t size)
{
    TDaily daily;
    if (!ReadDaily(data, size, daily))
        return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Only the minute itself counts: if no check falls within it, the day passes without a signal.
    return now.wHour == daily.Hour && now.wMinute == daily.Minute && !SameMinute(now, lastSignaled);
}

std::string ClockText(uint32_t hour, uint32_t minute)
{
    char text[8];
    // The remainders keep each number to two digits, so five characters and the terminator fit the
    // buffer whatever is passed.
    std::snprintf(text, sizeof text, "%02u:%02u", unsigned(hour % 100), unsigned(minute % 100));
    return text;
}

bool ConfigureDaily(void **data, int32_t *size, char **description)
{
    TDaily daily;
    ReadDaily(*data, *size, daily);
    auto accept = [](const std::vector<TField> &fields, std::string &text, std::string &problem) {
        const std::string &value = fields[0].Value;
        uint32_t hour = 0, minute = 0;
        const size_t colon = value.find(':');
        // The test for a missing colon must come first: npos + 1 is 0, and the minute would be
        // read from the whole text. "9:30" gives 9 and 30 and is shown as 09:30.
        if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0, 23, hour) ||
            !ParseNumber(value.substr(colon + 1), 0, 59, minute))
            problem = "Enter the time as HH:MM, for example 09:30.";
        text = "daily at " + ClockText(hour, minute);
        TBlockWriter block(DailyTag);
        // ReadDaily takes the numbers in this order.
        block.Number(hour).Number(minute);
        return block;
    };
    return ConfigureWith("Daily at HH:MM", {{"Time (HH:MM):", ClockText(daily.Hour, daily.Minute)}}, accept, data, size,
                         description);
}

const TProviderFunction Functions[] = {
    {"Every N seconds", BV_KIND_CONDITION, CheckEvery, nullptr, ConfigureEvery},
    {"Daily at HH:MM", BV_KIND_CONDITION, CheckDaily, nullptr, ConfigureDaily},
};

} // namespace

// The count is given by hand and must follow the number of entries in Functions.
const TProvider samples::Provider = {"Clock", "Sample clock conditions", Functions, 2};
