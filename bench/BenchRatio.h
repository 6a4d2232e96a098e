// Benchmarks report ratios of two cases measured in the same run; this collects the times.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TRatioGoal {
    std::string Title;
    std::string Measured; // benchmark name (with its arguments)
    std::string Baseline;
    double Goal;          // the ratio must be at most this
};

// Registers a ratio to print after all benchmarks have run.
void RegisterRatio(TRatioGoal goal);
