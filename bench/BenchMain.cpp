/*
 * Runs the benchmarks, keeps their times by name, then prints the ratio of each pair registered
 * before main beside its goal.
 */
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

std::vector<TRatioGoal> &Goals()
{
    // Built on the first call, so static initialisers in other files can register in any order.
    static std::vector<TRatioGoal> goals;
    return goals;
}

class TCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> RealTime; // per iteration, nanoseconds
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            RealTime[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

void RegisterRatio(TRatioGoal goal) { Goals().push_back(std::move(goal)); }

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\nRatios measured in this run:\n");
    for (const TRatioGoal &goal : Goals()) {
        auto measured = collector.RealTime.find(goal.Measured);
        auto baseline = collector.RealTime.find(goal.Baseline);
        // A filter on the command line may have left out either benchmark.
        if (measured == collector.RealTime.end() || baseline == collector.RealTime.end())
            continue;
        // Times come in each benchmark's own unit, so a pair must share one: 30 ms over 20 ms
        // gives 1.50.
        double ratio = measured->second / baseline->second;
        std::printf("  %-60s %6.2f  (goal <= %.2f: %s)\n", goal.Title.c_str(), ratio, goal.Goal,
                    ratio <= goal.Goal ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
