// A tick over 10,000 enabled jobs with three conditions each, against a loop that makes the same
// host calls directly: what the tick adds must stay small.
#include "BenchRatio.h"
#include "Clock.h"
#include "Engine.h"
#include "FakeDirectory.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int JobCount = 10000;
constexpr uint16_t UnmetPlugin = 7; // its check routine leaves the result as it is: not met
constexpr uint16_t MetPlugin = 8;
constexpr uint16_t ActionPlugin = 9;

struct TBenchSetup {
    TFakeDirectory Directory;
    TFakeHostControl Control;
    TPelmoraJobList Quiet;    // optional conditions that do not hold: every job evaluated, none signaled
    TPelmoraJobList Signaled; // mandatory conditions that hold: every job signaled

    TBenchSetup()
    {
        Directory.LogCalls = false;
        Directory.AddPlugin(UnmetPlugin, {1, 2, 3});
        Directory.AddPlugin(MetPlugin, {1, 2, 3}).Check = [](const TFakeCall &) { return true; };
        Directory.AddPlugin(ActionPlugin, {1});
        Fill(Quiet, UnmetPlugin, false);
        Fill(Signaled, MetPlugin, true);
    }
    static void Fill(TPelmoraJobList &list, uint16_t plugin, bool mandatory)
    {
        for (int i = 0; i < JobCount; ++i) {
            TPelmoraJob *job = list.NewJob(false);
            job->Enabled = true;
            for (uint16_t function = 1; function <= 3; ++function) {
                TPelmoraJobPart *part = job->AddCondition();
                part->PluginId = plugin;
                part->FunctionIndex = function;
                part->Mandatory = mandatory;
            }
            TPelmoraJobPart *action = job->AddAction();
            action->PluginId = ActionPlugin;
            action->FunctionIndex = 1;
        }
    }
};

TBenchSetup &Setup()
{
    static TBenchSetup setup;
    return setup;
}

IPluginEntry *ActiveEntry(IPluginDirectory *directory, const TPelmoraJobPart &part, IPluginFunction *&function)
{
    IPluginEntry *entry = directory->GetPluginById(part.PluginId);
    void *status = nullptr;
    entry->QueryInterface(IID_IPluginStatus, &status);
    static_cast<IPluginStatus *>(status)->IsActive();
    static_cast<IPluginStatus *>(status)->Release();
    function = entry->GetFunctionByIndex(part.FunctionIndex);
    return entry;
}

// The host calls of one tick, made straight: no pin, no bookkeeping of the pass.
void DirectCalls(TPelmoraJobList &list, TBenchSetup &setup)
{
    IPluginDirectory *directory = setup.Directory.Intf();
    setup.Control.IsPaused();
    const SYSTEMTIME now = platform::LocalNow();
    for (int32_t i = 0; i < list.Count(); ++i) {
        TPelmoraJob &job = *list.At(i);
        bool result = false;
        for (int32_t c = 0; c < job.Conditions.Count(); ++c) {
            const TPelmoraJobPart &part = *job.Conditions.At(c);
            IPluginFunction *function;
            IPluginEntry *entry = ActiveEntry(directory, part, function);
            BvBool met = 0;
            entry->GetCheckConditionRoutine()(part.FunctionIndex, &job.LastSignaled, &met, part.DataBlock(),
                                              part.DataSize);
            function->Release();
            entry->Release();
            if (met)
                result = true;
            else if (part.Mandatory) {
                result = false;
                break;
            }
        }
        if (!result)
            continue;
        const TPelmoraJobPart &part = *job.Actions.At(0);
        IPluginFunction *function;
        IPluginEntry *entry = ActiveEntry(directory, part, function);
        BvBool ignored = 0;
        entry->GetPerformActionRoutine()(part.FunctionIndex, &ignored, part.DataBlock(), part.DataSize);
        function->Release();
        entry->Release();
        job.LastSignaled = now;
    }
}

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
