// The Jobs window's logic over the in-memory control layer: with 10,000 lines open, another
// plug-in deleting all its jobs (last first, through IJobList) against filling the window.
#include "BenchRatio.h"
#include "frmJobs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int Lines = 10000;

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

std::unique_ptr<TPelmoraJobList> VisibleJobs()
{
    auto list = std::make_unique<TPelmoraJobList>();
    for (int i = 0; i < Lines; ++i)
        list->NewJob(false)->Name = "Job " + std::to_string(i);
    return list;
}

void FillJobsWindow(benchmark::State &state)
{
    auto list = VisibleJobs();
    for (auto _ : state) {
        ui::TJobsForm form(*list, nullptr);
        const auto start = TClock::now();
        form.FillJobBox();
        state.SetIterationTime(Since(start));
    }
}

void DeleteWhileOpen(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = VisibleJobs();
        ui::TJobsForm form(*list, nullptr);
        form.FillJobBox();
        IJobList *intf = list->Intf();
        const auto start = TClock::now();
        for (int32_t count = intf->GetCount(); count > 0; --count)
            intf->DeleteJob(intf->GetJob(count - 1));
        state.SetIterationTime(Since(start));
        if (form.JobBox.Count() != 0)
            state.SkipWithError("lines of deleted jobs are left");
    }
}

BENCHMARK(FillJobsWindow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteWhileOpen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

const bool Registered =
    (RegisterRatio({"Jobs window of 10,000 lines: all jobs deleted against filling it",
                    "DeleteWhileOpen/iterations:20/manual_time", "FillJobsWindow/iterations:20/manual_time", 1.5}),
     true);

} // namespace
