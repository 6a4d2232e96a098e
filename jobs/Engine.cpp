#include "Engine.h"

#include "Clock.h"
#include "ForeignCall.h"

using platform::CallForeign;
using platform::TComRef;

namespace {

// The host's objects behind one part, held while the part is worked on. Resolution goes step by
// step: the entry by plug-in id, its status (present and active), the function by index; the part is
// available when every step succeeds. Every step is a guarded call into the host.
struct TResolvedPart {
    TResolvedPart(IPluginDirectory *directory, const TPelmoraJobPart &part)
    {
        const uint16_t pluginId = part.PluginId, index = part.FunctionIndex;
        if (directory)
            Entry = TComRef<IPluginEntry>::Adopt(CallForeign([&] { return directory->GetPluginById(pluginId); }));
        void *status = nullptr;
        if (!Entry || CallForeign([&] { return Entry->QueryInterface(IID_IPluginStatus, &status); }) != BV_S_OK)
            return;
        Status = TComRef<IPluginStatus>::Adopt(static_cast<IPluginStatus *>(status));
        if (Status && CallForeign([&] { return Status->IsActive(); }))
            Function = TComRef<IPluginFunction>::Adopt(CallForeign([&] { return Entry->GetFunctionByIndex(index); }));
    }
    bool Available() const { return static_cast<bool>(Function); }

    TComRef<IPluginEntry> Entry;
    TComRef<IPluginStatus> Status;
    TComRef<IPluginFunction> Function;
};

// A running tick, innermost first. A tick that starts inside a routine's message loop sees through
// this chain which jobs the ticks it interrupted are signaling.
struct TTickFrame {
    TTickFrame() : Outer(Innermost) { Innermost = this; }
    ~TTickFrame() { Innermost = Outer; }
    TTickFrame(const TTickFrame &) = delete;
    TTickFrame &operator=(const TTickFrame &) = delete;

    static bool Signaling(const TPelmoraJob *job)
    {
        for (const TTickFrame *tick = Innermost; tick; tick = tick->Outer)
            if (tick->Job == job)
                return true;
        return false;
    }

    static inline TTickFrame *Innermost = nullptr;
    TTickFrame *Outer;
    const TPelmoraJob *Job = nullptr; // whose signal this tick is carrying out
};

// Marks the job whose signal a tick carries out, for as long as the signal lasts.
class TSignaling {
public:
    TSignaling(TTickFrame &tick, const TPelmoraJob &job) : Tick(tick) { Tick.Job = &job; }
    TSignaling(const TSignaling &) = delete;
    TSignaling &operator=(const TSignaling &) = delete;
    ~TSignaling() { Tick.Job = nullptr; }

private:
    TTickFrame &Tick;
};

// Actions, stamp, one-time and removal. The job is pinned by the caller; once it has left the list
// (a routine or a watcher deleted it) nothing more is done for it.
void Signal(TPelmoraJobList &list, TPelmoraJob &job, const SYSTEMTIME &now, IPluginDirectory *directory,
            TTickFrame &tick)
{
    TSignaling signaling(tick, job);
    PerformActions(job, directory);
    if (job.Alive()) {
        job.LastSignaled = now;
        if (job.OneTime)
            job.Enabled = false;
        if (!job.Enabled && job.RemoveAfterSignal && job.CanDeleteJob())
            list.Remove(&job);
    }
}

} // namespace

bool EvaluateConditions(TPelmoraJob &job, IPluginDirectory *directory)
{
    bool result = false;
    const int32_t count = job.Conditions.Count();
    for (int32_t i = 0; i < count; ++i) {
        // A routine may have removed parts, or deleted the job.
        const TPelmoraJobPart *part = job.Conditions.At(i);
        if (!job.Alive())
            return false;
        if (!part)
            break;
        const bool mandatory = part->Mandatory;
        TResolvedPart resolved(directory, *part);
        BvCheckConditionRoutine check =
            resolved.Available() ? CallForeign([&] { return resolved.Entry->GetCheckConditionRoutine(); }) : nullptr;
        if (!check) {
            result = false;
            if (mandatory)
                break;
            continue;
        }
        BvBool met = 0;
        CallForeign([&] { check(part->FunctionIndex, &job.LastSignaled, &met, part->DataBlock(), part->DataSize); });
        if (met)
            result = true;
        else if (mandatory) {
            result = false;
            break;
        }
    }
    return result && job.Alive();
}

void PerformActions(TPelmoraJob &job, IPluginDirectory *directory)
{
    const int32_t count = job.Actions.Count();
    for (int32_t i = 0; i < count && job.Alive(); ++i) {
        const TPelmoraJobPart *part = job.Actions.At(i);
        if (!part)
            return;
        TResolvedPart resolved(directory, *part);
        BvPerformActionRoutine act =
            resolved.Available() ? CallForeign([&] { return resolved.Entry->GetPerformActionRoutine(); }) : nullptr;
        if (act) {
            BvBool ignored = 0;
            CallForeign([&] { act(part->FunctionIndex, &ignored, part->DataBlock(), part->DataSize); });
        }
    }
}

void SchedulerTick(TPelmoraJobList &list, IHostControl *control, IPluginDirectory *directory)
{
    if (CallForeign([control] { return control->IsPaused(); }))
        return;
    const SYSTEMTIME now = platform::LocalNow();
    TTickFrame tick;
    // Jobs appended from here on wait for the next tick. Routines may remove any job, so the pass
    // finds its place again by append order whenever the job it worked on has left its position.
    const uint64_t end = list.NextAppendOrder();
    int32_t position = 0;
    for (TPelmoraJob *job; (job = list.At(position)) && job->AppendOrder() < end;) {
        TJobPin pin(*job);
        try {
            // A job whose signal an interrupted tick is carrying out waits until that signal ends.
            if (job->Enabled && !TTickFrame::Signaling(job) && EvaluateConditions(*job, directory))
                Signal(list, *job, now, directory, tick);
        } catch (...) {
            // A failing routine, host call or watcher ends this job's work for this tick: no stamp, no
            // one-time handling, no removal. The other jobs still have their turn.
        }
        position = list.At(position) == job ? position + 1 : list.PositionAfter(*job);
    }
}
