// Times a tick of 10,000 jobs with three conditions each on the target, where every call into
// another binary goes through the fault guard, against the same host calls made straight. Best of
// seven runs; prints the ratios of this run.
#include "TickWork.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using TClock = std::chrono::steady_clock;

double BestSeconds(const std::function<void()> &run)
{
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const TClock::time_point start = TClock::now();
        run();
        const double took = std::chrono::duration<double>(TClock::now() - start).count();
        best = took < best ? took : best;
    }
    return best;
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
        const double tick = BestSeconds([&] { SchedulerTick(*list, &setup.Control, directory); });
        const double direct = BestSeconds([&] { tickwork::DirectCalls(*list, setup); });
        Report(list == &setup.Quiet ? "10,000 jobs x 3 conditions, none signaled:" : "10,000 jobs x 3 conditions, all signaled:",
               tick, direct);
    }
    return 0;
}
