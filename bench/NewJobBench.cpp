// Cost of NewJob per job on lists of growing size: it must stay flat.
#include "BenchRatio.h"
#include "Jobs.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int BurstSize = 1000;

void NewJobOnList(benchmark::State &state)
{
    const auto existing = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<TPelmoraJobList>();
        for (int i = 0; i < existing; ++i)
            list->NewJob(true);
        state.ResumeTiming();
        for (int i = 0; i < BurstSize; ++i)
            benchmark::DoNotOptimize(list->NewJob(true));
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BurstSize);
}
BENCHMARK(NewJobOnList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

const bool Registered = (RegisterRatio({"NewJob per job, 100,000 against 1,000 jobs", "NewJobOnList/100000",
                                        "NewJobOnList/1000", 1.5}),
                         true);

} // namespace
