// Removing jobs one by one costs about what destroying them costs, however long the list and
// whatever their ids: 100,000 jobs deleted one after the other from the front through IJobList,
// against destroying the same jobs and taking each id out of a table of the ids alone, which
// every removal must at least do for its job (a list that can be asked for an id must forget it).
// With every id 0 the list forgets one id, once: there the floor is destroying the jobs.
#include "bench/BenchRatio.h"
#include "jobs/IdTable.h"
#include "jobs/Jobs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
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

// As many jobs with random ids, destroyed one by one in the order they were made, each id erased
// from a table that holds the ids and nothing else.
void DestroyJobsErasingIds(benchmark::State &state)
{
    std::minstd_rand draw(1);
    for (auto _ : state) {
        std::vector<TJobHandle> jobs;
        platform::TIdTable<bool> ids;
        for (int i = 0; i < JobCount; ++i) {
            jobs.push_back(TPelmoraJob::Make(true));
            jobs.back()->SetId(static_cast<int32_t>(draw()));
            ids.Add(jobs.back()->Id(), true);
        }
        const auto start = TClock::now();
        for (TJobHandle &job : jobs) {
            const int32_t id = job->Id();
            job.reset();
            ids.Erase(id);
        }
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
BENCHMARK(DestroyJobsErasingIds)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteJobs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteJobsOfOneId)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

const bool Registered =
    (RegisterRatio({"DeleteJob of 100,000 jobs from the front against destroying them, erasing their ids",
                    "DeleteJobs/iterations:5/manual_time", "DestroyJobsErasingIds/iterations:5/manual_time", 1.5}),
     RegisterRatio({"The same with every id 0", "DeleteJobsOfOneId/iterations:5/manual_time",
                    "DestroyJobs/iterations:5/manual_time", 1.5}),
     true);

} // namespace
