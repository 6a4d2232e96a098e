#include "jobs/Engine.h"

#include "jobs/History.h"
#include "platform/Clock.h"
#include "platform/ForeignCall.h"
#include "platform/RoutineCall.h"

#include <utility>
#include <vector>

using platform::CallForeign;

namespace {

// The host's objects behind one part while the part is worked on. They are taken, used and given
// back inside a guarded call that holds nothing with a destructor, so a fault in there loses
// nothing of ours; what a fault left taken goes back when the holder goes.
class THeldPart {
public:
    THeldPart() = default;
    THeldPart(const THeldPart &) = delete;
    THeldPart &operator=(const THeldPart &) = delete;
    ~THeldPart()
    {
        if (Entry)
            platform::CallForeignQuietly([this] { Release(); });
    }

    // Step by step: the entry by plug-in id, its status (present and active), the function by
    // index. The part is available when every step succeeds; `why` tells the step that failed.
    bool Resolve(IPluginDirectory *directory, uint16_t pluginId, uint16_t index, TUnavailable &why)
    {
        why = TUnavailable::NoPlugin;
        if (!directory || !(Entry = directory->GetPluginById(pluginId)))
            return false;
        void *status = nullptr;
        why = TUnavailable::NoStatus;
        if (Entry->QueryInterface(IID_IPluginStatus, &status) != BV_S_OK)
            return false;
        Status = static_cast<IPluginStatus *>(status);
        why = TUnavailable::Inactive;
        if (!Status || !Status->IsActive())
            return false;
        why = TUnavailable::NoFunction;
        Function = Entry->GetFunctionByIndex(index);
        return Function != nullptr;
    }
    // Each reference goes back once, the last taken first.
    void Release()
    {
        if (IPluginFunction *function = std::exchange(Function, nullptr))
            function->Release();
        if (IPluginStatus *status = std::exchange(Status, nullptr))
            status->Release();
        if (IPluginEntry *entry = std::exchange(Entry, nullptr))
            entry->Release();
    }

    IPluginEntry *Entry = nullptr;
    IPluginStatus *Status = nullptr;
    IPluginFunction *Function = nullptr;
};

// Where a job's work stands, for the history to tell which call a fault ended and which actions
// ran. Plain data, written inside the guarded calls.
struct TWork {
    THistory *History = nullptr;
    TFaultStage Stage = TFaultStage::ConditionLookup;
    TPartCall Part;
    std::vector<TPartCall> Actions;
};

// Tells the history when a condition's function comes or goes; a part that stays as it was costs
// one comparison.
void NoteAvailability(THistory &history, const TPelmoraJob &job, TPelmoraJobPart &part, const TPartCall &call,
                      bool available, TUnavailable why)
{
    if (part.ReportedUnavailable != available)
        return;
    part.ReportedUnavailable = !available;
    if (available)
        history.ConditionAvailable(job, part, call);
    else
        history.ConditionUnavailable(job, part, call, why);
}

bool Evaluate(TPelmoraJob &job, IPluginDirectory *directory, TWork &work);
void Perform(TPelmoraJob &job, IPluginDirectory *directory, TWork &work);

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
            TTickFrame &tick, TWork &work)
{
    TSignaling signaling(tick, job);
    Perform(job, directory, work);
    if (work.History)
        work.History->Signaled(job, work.Actions, now);
    if (job.Alive()) {
        job.LastSignaled = now;
        if (job.OneTime)
            job.Enabled = false;
        if (!job.Enabled && job.RemoveAfterSignal) {
            work.Stage = TFaultStage::Watcher;
            if (job.CanDeleteJob()) {
                list.Remove(&job);
                if (work.History)
                    work.History->RemovedAfterSignal(job);
            } else if (job.Alive() && work.History)
                work.History->RemovalRefused(job);
        }
    }
}

// After a routine had a part's block: a write past its end is named. The part is looked at only
// when it is still the list's, since the routine may have removed it.
void CheckBlock(const TPartList &parts, int32_t position, const TPelmoraJobPart *part, const void *routine,
                const char *name)
{
    if (parts.At(position) == part && part->MendOverrun())
        platform::ReportOverrun(routine, name, part->DataSize);
}

bool Evaluate(TPelmoraJob &job, IPluginDirectory *directory, TWork &work)
{
    // One guarded call for the whole walk: nothing in it has a destructor.
    THeldPart held;
    const bool result = CallForeign([&] {
        bool met = false;
        const int32_t count = job.Conditions.Count();
        for (int32_t i = 0; i < count; ++i) {
            // A routine may have removed parts, or deleted the job.
            TPelmoraJobPart *part = job.Conditions.At(i);
            if (!job.Alive())
                return false;
            if (!part)
                break;
            const bool mandatory = part->Mandatory;
            const uint16_t index = part->FunctionIndex;
            work.Stage = TFaultStage::ConditionLookup;
            work.Part = {i + 1, part->PluginId, index, nullptr};
            TUnavailable why;
            BvCheckConditionRoutine check =
                held.Resolve(directory, part->PluginId, index, why) ? held.Entry->GetCheckConditionRoutine() : nullptr;
            work.Part.Routine = reinterpret_cast<const void *>(check);
            if (held.Function && !check)
                why = TUnavailable::NoRoutine;
            if (work.History)
                NoteAvailability(*work.History, job, *part, work.Part, check != nullptr, why);
            work.Stage = TFaultStage::Check;
            BvBool holds = 0;
            if (check) {
                platform::CallRoutine("CheckConditionFunction", check, uint32_t{index}, &job.LastSignaled, &holds,
                                      part->DataBlock(), part->DataSize);
                CheckBlock(job.Conditions, i, part, reinterpret_cast<const void *>(check), "CheckConditionFunction");
            }
            held.Release();
            if (check && holds)
                met = true;
            else if (mandatory) {
                met = false;
                break;
            } else if (!check)
                met = false;
        }
        return met;
    });
    return result && job.Alive();
}

void Perform(TPelmoraJob &job, IPluginDirectory *directory, TWork &work)
{
    // One guarded call for the whole walk: nothing in it has a destructor.
    THeldPart held;
    work.Actions.clear();
    CallForeign([&] {
        const int32_t count = job.Actions.Count();
        for (int32_t i = 0; i < count && job.Alive(); ++i) {
            const TPelmoraJobPart *part = job.Actions.At(i);
            if (!part)
                return;
            const uint16_t index = part->FunctionIndex;
            work.Stage = TFaultStage::ActionLookup;
            work.Part = {i + 1, part->PluginId, index, nullptr};
            TUnavailable why;
            BvPerformActionRoutine act =
                held.Resolve(directory, part->PluginId, index, why) ? held.Entry->GetPerformActionRoutine() : nullptr;
            work.Stage = TFaultStage::Action;
            work.Part.Routine = reinterpret_cast<const void *>(act);
            if (work.History)
                work.Actions.push_back(work.Part);
            BvBool ignored = 0;
            if (act) {
                platform::CallRoutine("PerformActionFunction", act, uint32_t{index}, &ignored, part->DataBlock(),
                                      part->DataSize);
                CheckBlock(job.Actions, i, part, reinterpret_cast<const void *>(act), "PerformActionFunction");
            }
            held.Release();
        }
    });
}

} // namespace

bool EvaluateConditions(TPelmoraJob &job, IPluginDirectory *directory)
{
    TWork work;
    return Evaluate(job, directory, work);
}

void PerformActions(TPelmoraJob &job, IPluginDirectory *directory)
{
    TWork work;
    Perform(job, directory, work);
}

void SchedulerTick(TPelmoraJobList &list, IHostControl *control, IPluginDirectory *directory, THistory *history)
{
    if (CallForeign([control] { return control->IsPaused(); }))
        return;
    const SYSTEMTIME now = platform::LocalNow();
    TTickFrame tick;
    TWork work;
    work.History = history;
    // Jobs appended from here on wait for the next tick. Routines may remove any job, so the pass
    // finds its place again by append order whenever the job it worked on has left its position.
    const uint64_t end = list.NextAppendOrder();
    int32_t position = 0;
    for (TPelmoraJob *job; (job = list.At(position)) && job->AppendOrder() < end;) {
        TJobPin pin(*job);
        // A failing routine, host call or watcher ends this job's work for this tick: no stamp, no
        // one-time handling, no removal. The other jobs still have their turn.
        try {
            // A job whose signal an interrupted tick is carrying out waits until that signal ends.
            if (job->Enabled && !TTickFrame::Signaling(job) && Evaluate(*job, directory, work))
                Signal(list, *job, now, directory, tick, work);
        } catch (const platform::TForeignFault &fault) {
            if (history)
                history->Faulted(*job, work.Stage, work.Part, fault.what(), now);
        } catch (...) {
        }
        position = list.At(position) == job ? position + 1 : list.PositionAfter(*job);
    }
}
