// The job list through its published interface: making jobs in a burst costs the same per job
// however long the burst, and finding a job by id does not depend on the list's length.
#include "bench/BenchRatio.h"
#include "jobs/Jobs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// Each iteration makes a burst of N hidden jobs on an empty list; the time reported is per job.
void NewJobBurst(benchmark::State &state)
{
    const auto burst = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TPelmoraJobList list;
        IJobList *intf = list.Intf();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < burst; ++i)
            benchmark::DoNotOptimize(intf->NewJob());
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / burst);
    }
    state.SetItemsProcessed(state.iterations());
}
// The same number of jobs made in every case: bursts times iterations.
BENCHMARK(NewJobBurst)->Arg(1000)->Iterations(300)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(NewJobBurst)->Arg(10000)->Iterations(30)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(NewJobBurst)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kNanosecond);

// A burst of 1,000 on a list that already holds 100,000 jobs; the burst's jobs go again untimed.
void NewJobOnLongList(benchmark::State &state)
{
    constexpr int Burst = 1000;
    TPelmoraJobList list;
    IJobList *intf = list.Intf();
    for (int i = 0; i < 100000; ++i)
        intf->NewJob();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Burst; ++i)
            benchmark::DoNotOptimize(intf->NewJob());
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / Burst);
        for (int i = 0; i < Burst; ++i)
            intf->DeleteJob(intf->GetJob(intf->GetCount() - 1));
    }
}
BENCHMARK(NewJobOnLongList)->Iterations(300)->UseManualTime()->Unit(benchmark::kNanosecond);

// Looks up the same few ids (spread over the list) whatever its length, so that the memory the
// lookups touch is alike and only the length differs between the cases.
void GetJobById(benchmark::State &state)
{
    constexpr int Looked = 100;
    const auto count = static_cast<int>(state.range(0));
    TPelmoraJobList list;
    IJobList *intf = list.Intf();
    for (int i = 0; i < count; ++i)
        intf->NewJob();
    std::vector<int32_t> ids;
    for (int i = 0; i < Looked; ++i)
        ids.push_back(list.At(i * (count / Looked))->Id());
    std::shuffle(ids.begin(), ids.end(), std::mt19937(1));
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(intf->GetJobById(ids[next]));
        next = (next + 1) % ids.size();
    }
}
BENCHMARK(GetJobById)->Arg(1000)->Arg(100000);

const bool Registered =
    (RegisterRatio({"NewJob per job, burst of 100,000 against 1,000", "NewJobBurst/100000/iterations:3/manual_time",
                    "NewJobBurst/1000/iterations:300/manual_time", 1.3}),
     RegisterRatio({"NewJob per job, burst of 1,000 at 100,000 jobs against on none",
                    "NewJobOnLongList/iterations:300/manual_time", "NewJobBurst/1000/iterations:300/manual_time", 1.3}),
     // A scan would make this about 100; what remains is the larger list's spread in memory.
     RegisterRatio({"GetJobById, 100,000 jobs against 1,000", "GetJobById/100000", "GetJobById/1000", 2.0}), true);

} // namespace
