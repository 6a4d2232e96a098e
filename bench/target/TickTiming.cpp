// Times a tick of 10,000 jobs with three conditions each on the target, where every call into
// another binary goes through the fault guard, against the same host calls made straight. The two
// take turns, best of 25 runs each, so that a slow moment of the machine falls on both alike;
// prints the ratios of this run.
#include "bench/TickWork.h"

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
    return 0;
}
