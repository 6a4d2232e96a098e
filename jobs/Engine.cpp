#include "Engine.h"

#include "Clock.h"
#include "UnwindGuard.h"

using platform::TComRef;

namespace {

// The host's objects behind one part, held while the part is worked on. Resolution goes step by
// step: the entry by plug-in id, its status (present and active), the function by index; the part is
// available when every step succeeds.
struct TResolvedPart {
    TResolvedPart(IPluginDirectory *directory, const TPelmoraJobPart &part)
    {
        if (directory)
            Entry = TComRef<IPluginEntry>::Adopt(directory->GetPluginById(part.PluginId));
        void *status = nullptr;
        if (!Entry || Entry->QueryInterface(IID_IPluginStatus, &status) != BV_S_OK)
            return;
        Status = TComRef<IPluginStatus>::Adopt(static_cast<IPluginStatus *>(status));
        if (Status && Status->IsActive())
            Function = TComRef<IPluginFunction>::Adopt(Entry->GetFunctionByIndex(part.FunctionIndex));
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
    ~TTickFrame() { Leave(this); }
    TTickFrame(const TTickFrame &) = delete;
    TTickFrame &operator=(const TTickFrame &) = delete;

    // Also run when a structured exception abandons the tick.
    static void Leave(void *frame) { Innermost = static_cast<TTickFrame *>(frame)->Outer; }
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

// Actions, stamp, one-time and removal. The job is pinned by the caller; once it has left the list
// (a routine or a watcher deleted it) nothing more is done for it.
void Signal(TPelmoraJobList &list, TPelmoraJob &job, const SYSTEMTIME &now, IPluginDirectory *directory,
            TTickFrame &tick)
{
    tick.Job = &job;
    PerformActions(job, directory);
    if (job.Alive()) {
        job.LastSignaled = now;
        if (job.OneTime)
            job.Enabled = false;
        if (!job.Enabled && job.RemoveAfterSignal && job.CanDeleteJob())
            list.Remove(&job);
    }
    tick.Job = nullptr;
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
        BvCheckConditionRoutine check = resolved.Available() ? resolved.Entry->GetCheckConditionRoutine() : nullptr;
        if (!check) {
            result = false;
            if (mandatory)
                break;
            continue;
        }
        BvBool met = 0;
        check(part->FunctionIndex, &job.LastSignaled, &met, part->DataBlock(), part->DataSize);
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
        if (BvPerformActionRoutine act = resolved.Available() ? resolved.Entry->GetPerformActionRoutine() : nullptr) {
            BvBool ignored = 0;
            act(part->FunctionIndex, &ignored, part->DataBlock(), part->DataSize);
        }
    }
}

void SchedulerTick(TPelmoraJobList &list, IHostControl *control, IPluginDirectory *directory)
{
    if (control->IsPaused())
        return;
    const SYSTEMTIME now = platform::LocalNow();
    TTickFrame tick;
    platform::TUnwindGuard abandoned(&TTickFrame::Leave, &tick);
    // Jobs appended from here on wait for the next tick. Routines may remove any job, so the pass
    // finds its place again by append order whenever the job it worked on has left its position.
    const uint64_t end = list.NextAppendOrder();
    int32_t position = 0;
    for (TPelmoraJob *job; (job = list.At(position)) && job->AppendOrder() < end;) {
        TJobPin pin(*job);
        // A job whose signal an interrupted tick is carrying out waits until that signal ends.
        if (job->Enabled && !TTickFrame::Signaling(job) && EvaluateConditions(*job, directory))
            Signal(list, *job, now, directory, tick);
        position = list.At(position) == job ? position + 1 : list.PositionAfter(*job);
    }
}
