// The work of the tick benchmarks, native and target: 10,000 enabled jobs with three conditions
// each, and a loop that makes the same host calls as a tick, straight.
#pragma once

#include "jobs/Engine.h"
#include "platform/Clock.h"
#include "tests/support/FakeDirectory.h"

namespace tickwork {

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

inline TBenchSetup &Setup()
{
    static TBenchSetup setup;
    return setup;
}

inline IPluginEntry *ActiveEntry(IPluginDirectory *directory, const TPelmoraJobPart &part, IPluginFunction *&function)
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
inline void DirectCalls(TPelmoraJobList &list, TBenchSetup &setup)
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

} // namespace tickwork
