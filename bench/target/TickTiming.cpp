// Times a tick of 10,000 jobs with three conditions each on the target, where every call into
// another binary goes through the fault guard, against the same host calls made straight. The two
// take turns, best of 25 runs each, so that a slow moment of the machine falls on both alike;
// prints the ratios of this run. Then the same tick telling a run history in a file, flushed after
// each tick as the plug-in does, against the tick without one.
#include "bench/TickWork.h"
#include "jobs/History.h"
#include "platform/ExePath.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(const std::function<void()> &run)
{
    const TClock::time_point start = TClock::now();
    run();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void ReportHistory(const char *what, double withHistory, double without, double goal)
{
    std::printf("%-52s history %7.2f ms, none %7.2f ms, ratio %.2f (goal at most %.2f)\n", what, withHistory * 1e3,
                without * 1e3, withHistory / without, goal);
}

void Report(const char *what, double tick, double direct)
{
    std::printf("%-52s tick %7.2f ms, direct %7.2f ms, ratio %.2f (goal at most 1.3)\n", what, tick * 1e3,
                direct * 1e3, tick / direct);
}

} // namespace

int main()
{
    tickwork::TBenchSetup &setup = tickwork::Setup();
    IPluginDirectory *directory = setup.Directory.Intf();
    for (TPelmoraJobList *list : {&setup.Quiet, &setup.Signaled}) {
        double tick = 1e9, direct = 1e9;
        for (int run = 0; run < 25; ++run) {
            tick = std::min(tick, Seconds([&] { SchedulerTick(*list, &setup.Control, directory); }));
            direct = std::min(direct, Seconds([&] { tickwork::DirectCalls(*list, setup); }));
        }
        Report(list == &setup.Quiet ? "10,000 jobs x 3 conditions, none signaled:" : "10,000 jobs x 3 conditions, all signaled:",
               tick, direct);
    }
    THistoryFile file(platform::ExecutableDirectory() + "tick_timing.job");
    THistory history(file);
    for (TPelmoraJobList *list : {&setup.Quiet, &setup.Signaled}) {
        auto tickWithHistory = [&] {
            SchedulerTick(*list, &setup.Control, directory, &history);
            history.Flush();
        };
        tickWithHistory(); // the first signal of each job is a line; its repeats are counted
        double with = 1e9, without = 1e9;
        for (int run = 0; run < 25; ++run) {
            with = std::min(with, Seconds(tickWithHistory));
            without = std::min(without, Seconds([&] { SchedulerTick(*list, &setup.Control, directory); }));
        }
        const bool quiet = list == &setup.Quiet;
        ReportHistory(quiet ? "with a history, none signaled:" : "with a history, all signaled:", with, without,
                      quiet ? 1.05 : 1.3);
    }
    history.Close();
    return 0;
}
