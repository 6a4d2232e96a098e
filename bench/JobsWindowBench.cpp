// The Jobs window's logic over the in-memory control layer, while another plug-in deletes all its
// jobs (last first, through IJobList): against the same deletions with no window open, the least
// work that deletes them, and per line at 10,000 lines against 1,000, which a scan of the lines for
// each deleted job would make about 10.
#include "bench/BenchRatio.h"
#include "jobs/JobFileSession.h"
#include "ui/frmJobs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

TJobFile Unsaved(""); // the window's Save now is not pressed

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

std::unique_ptr<TPelmoraJobList> VisibleJobs(int count)
{
    auto list = std::make_unique<TPelmoraJobList>();
    for (int i = 0; i < count; ++i)
        list->NewJob(false)->Name = "Job " + std::to_string(i);
    return list;
}

// Deletes every job, last first; the time per job.
double DeleteAll(TPelmoraJobList &list)
{
    IJobList *intf = list.Intf();
    const int32_t jobs = intf->GetCount();
    const auto start = TClock::now();
    for (int32_t count = jobs; count > 0; --count)
        intf->DeleteJob(intf->GetJob(count - 1));
    return Since(start) / jobs;
}

// Per line.
void DeleteWithoutWindow(benchmark::State &state)
{
    const auto lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto list = VisibleJobs(lines);
        state.SetIterationTime(DeleteAll(*list));
    }
}

// Per line.
void DeleteWhileOpen(benchmark::State &state)
{
    const auto lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto list = VisibleJobs(lines);
        ui::TJobsForm form(*list, nullptr, Unsaved);
        form.FillJobBox();
        state.SetIterationTime(DeleteAll(*list));
        if (form.JobBox.Count() != 0)
            state.SkipWithError("lines of deleted jobs are left");
    }
}

BENCHMARK(DeleteWithoutWindow)->Arg(10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kNanosecond);
BENCHMARK(DeleteWhileOpen)->Arg(1000)->UseManualTime()->Iterations(200)->Unit(benchmark::kNanosecond);
BENCHMARK(DeleteWhileOpen)->Arg(10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kNanosecond);

const bool Registered = (RegisterRatio({"Jobs window of 10,000 lines: all jobs deleted against with no window",
                                        "DeleteWhileOpen/10000/iterations:20/manual_time",
                                        "DeleteWithoutWindow/10000/iterations:20/manual_time", 1.5}),
                         RegisterRatio({"The same deletions per line, 10,000 lines against 1,000",
                                        "DeleteWhileOpen/10000/iterations:20/manual_time",
                                        "DeleteWhileOpen/1000/iterations:200/manual_time", 1.3}),
                         true);

} // namespace
