// The calendar's schedule parser on any text: it either takes the text or says why not, and a
// schedule it takes comes again and again: each next time matches it, lies after the one before,
// and no minute in between matches.
#include "samples/providers/calendar/Schedule.h"
#include "samples/providers/calendar/WallClock.h"

#include <cstdlib>
#include <string>

using namespace calendar;

namespace {

int64_t Wall(int year, int month, int day)
{
    int64_t wall = 0;
    WallSecondsOf({year, month, day, 10, 30, 0}, wall);
    return wall;
}

void Expect(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string problem;
    const std::optional<TSchedule> schedule =
        TSchedule::Parse(std::string_view(reinterpret_cast<const char *>(data), size), problem);
    if (!schedule) {
        Expect(!problem.empty());
        return 0;
    }
    Expect(!schedule->Describe().empty());
    for (int64_t from : {Wall(2026, 12, 26), Wall(2099, 2, 27)}) { // across a year end; across 2100, no leap year
        for (int i = 0; i < 3; ++i) {
            const int64_t next = schedule->Next(from);
            Expect(next != NoTime && next > from && schedule->Matches(next));
            if (next - from <= SecondsPerDay)
                for (int64_t minute = MinuteStart(from) + SecondsPerMinute; minute < next; minute += SecondsPerMinute)
                    Expect(!schedule->Matches(minute));
            from = next;
        }
    }
    return 0;
}
