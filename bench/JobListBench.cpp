// Removing jobs one by one costs about what destroying them costs, however long the list and
// whatever their ids: 100,000 jobs deleted one after the other from the front through IJobList,
// against destroying the same list at once, which every removal must at least do for its job.
#include "BenchRatio.h"
#include "Jobs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int JobCount = 100000;

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

std::vector<IJob *> AllJobs(IJobList *list)
{
    std::vector<IJob *> jobs;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        jobs.push_back(list->GetJob(i));
    return jobs;
}

void DestroyJobs(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = std::make_unique<TPelmoraJobList>();
        for (int i = 0; i < JobCount; ++i)
            list->NewJob(true);
        const auto start = TClock::now();
        list.reset();
        state.SetIterationTime(Since(start));
    }
}

// Deletes every job of the list, in list order, each by its IJob.
void DeleteAll(benchmark::State &state, TPelmoraJobList &list)
{
    IJobList *intf = list.Intf();
    const std::vector<IJob *> jobs = AllJobs(intf);
    const auto start = TClock::now();
    for (IJob *job : jobs)
        intf->DeleteJob(job);
    state.SetIterationTime(Since(start));
}

void DeleteJobs(benchmark::State &state)
{
    for (auto _ : state) {
        TPelmoraJobList list;
        for (int i = 0; i < JobCount; ++i)
            list.NewJob(true);
        DeleteAll(state, list);
    }
}

// As a file of records without ids loads: every job has id 0.
void DeleteJobsOfOneId(benchmark::State &state)
{
    for (auto _ : state) {
        TPelmoraJobList list;
        for (int i = 0; i < JobCount; ++i)
            list.Append(TPelmoraJob::Make(false));
        DeleteAll(state, list);
    }
}

BENCHMARK(DestroyJobs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteJobs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteJobsOfOneId)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

const bool Registered =
    (RegisterRatio({"DeleteJob of 100,000 jobs from the front against destroying them",
                    "DeleteJobs/iterations:5/manual_time", "DestroyJobs/iterations:5/manual_time", 1.5}),
     RegisterRatio({"The same with every id 0", "DeleteJobsOfOneId/iterations:5/manual_time",
                    "DestroyJobs/iterations:5/manual_time", 1.5}),
     true);

} // namespace
