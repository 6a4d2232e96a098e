// A tick over 10,000 enabled jobs with three conditions each, against a loop that makes the same
// host calls directly: what the tick adds must stay small.
#include "bench/BenchRatio.h"
#include "bench/TickWork.h"

#include <benchmark/benchmark.h>

namespace {

using tickwork::DirectCalls;
using tickwork::Setup;
using tickwork::TBenchSetup;

void TickQuiet(benchmark::State &state)
{
    TBenchSetup &setup = Setup();
    for (auto _ : state)
        SchedulerTick(setup.Quiet, &setup.Control, setup.Directory.Intf());
}
void DirectQuiet(benchmark::State &state)
{
    for (auto _ : state)
        DirectCalls(Setup().Quiet, Setup());
}
void TickSignaled(benchmark::State &state)
{
    TBenchSetup &setup = Setup();
    for (auto _ : state)
        SchedulerTick(setup.Signaled, &setup.Control, setup.Directory.Intf());
}
void DirectSignaled(benchmark::State &state)
{
    for (auto _ : state)
        DirectCalls(Setup().Signaled, Setup());
}
BENCHMARK(DirectQuiet)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickQuiet)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectSignaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickSignaled)->Unit(benchmark::kMicrosecond);

const bool Registered =
    (RegisterRatio({"Tick of 10,000 jobs, none signaled, against direct calls", "TickQuiet", "DirectQuiet", 1.3}),
     RegisterRatio({"Tick of 10,000 jobs, all signaled, against direct calls", "TickSignaled", "DirectSignaled", 1.3}),
     true);

} // namespace
