#include "jobs/Engine.h"

#include "jobs/History.h"
#include "platform/Clock.h"
#include "platform/ForeignCall.h"
#include "platform/RoutineCall.h"

#include <optional>
#include <utility>
#include <vector>

using platform::CallForeign;

namespace {

// The host's objects behind one part while the part is worked on. They are taken, used and given
// back inside a guarded call that holds nothing with a destructor, so a fault in there loses
// nothing of ours; what a fault left taken goes back after it, or when the holder goes.
class THeldPart {
public:
    THeldPart() = default;
    THeldPart(const THeldPart &) = delete;
    THeldPart &operator=(const THeldPart &) = delete;
    ~THeldPart() { ReleaseQuietly(); }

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
    // Release, for what a fault left taken: a fault in there is dropped.
    void ReleaseQuietly()
    {
        if (Entry)
            platform::CallForeignQuietly([this] { Release(); });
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

// Both walk a job's parts and must run inside a guarded call; they hold nothing with a destructor.
bool Evaluate(TPelmoraJob &job, IPluginDirectory *directory, TWork &work, THeldPart &held);
void Perform(TPelmoraJob &job, IPluginDirectory *directory, TWork &work, THeldPart &held);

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

// After a routine had a part's block: a write past its end is named. The part is looked at only
// when it is still the list's, since the routine may have removed it. Inline: it follows every
// routine call.
inline void CheckBlock(const TPartList &parts, int32_t position, const TPelmoraJobPart *part, const void *routine,
                       const char *name)
{
    if (parts.At(position) == part && part->MendOverrun())
        platform::ReportOverrun(routine, name, part->DataSize);
}

bool Evaluate(TPelmoraJob &job, IPluginDirectory *directory, TWork &work, THeldPart &held)
{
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
    return met && job.Alive();
}

void Perform(TPelmoraJob &job, IPluginDirectory *directory, TWork &work, THeldPart &held)
{
    work.Actions.clear();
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
}

// One tick's pass over the list. Kept outside the guarded walk, which holds nothing with a
// destructor: when a fault ends the walk, the pass knows the job it ended and goes on after it.
struct TPass {
    TPass(TPelmoraJobList &list, IPluginDirectory *directory, THistory *history)
        : List(list), Directory(directory), Now(platform::LocalNow()), End(list.NextAppendOrder())
    {
        Work.History = history;
    }

    TPelmoraJobList &List;
    IPluginDirectory *Directory;
    SYSTEMTIME Now;
    uint64_t End; // jobs appended from the tick's start on wait for the next tick
    int32_t Position = 0;
    TPelmoraJob *Job = nullptr; // the job worked on, pinned
    std::optional<TJobPin> Pin;
    TTickFrame Tick;
    TWork Work;
    THeldPart Held;
};

// Actions, stamp, one-time and removal. Once the job has left the list (a routine or a watcher
// deleted it) nothing more is done for it.
void Signal(TPass &pass, TPelmoraJob &job)
{
    TWork &work = pass.Work;
    pass.Tick.Job = &job;
    Perform(job, pass.Directory, work, pass.Held);
    if (work.History)
        work.History->Signaled(job, work.Actions, pass.Now);
    if (job.Alive()) {
        job.LastSignaled = pass.Now;
        if (job.OneTime)
            job.Enabled = false;
        if (!job.Enabled && job.RemoveAfterSignal) {
            work.Stage = TFaultStage::Watcher;
            if (job.CanDeleteJob()) {
                pass.List.Remove(&job);
                if (work.History)
                    work.History->RemovedAfterSignal(job);
            } else if (job.Alive() && work.History)
                work.History->RemovalRefused(job);
        }
    }
}

// Ends the work on the pass's job, however it ended, and finds the place after it: routines may
// remove any job, so when the job has left its position the place is found by append order.
void Finish(TPass &pass)
{
    pass.Tick.Job = nullptr;
    pass.Held.ReleaseQuietly();
    TPelmoraJob &job = *std::exchange(pass.Job, nullptr);
    pass.Position = pass.List.At(pass.Position) == &job ? pass.Position + 1 : pass.List.PositionAfter(job);
    pass.Pin.reset();
}

// The jobs from the pass's position on; meant to run inside one guarded call for the whole list.
void Walk(TPass &pass)
{
    for (TPelmoraJob *job; (job = pass.List.At(pass.Position)) && job->AppendOrder() < pass.End;) {
        pass.Pin.emplace(*job);
        pass.Job = job;
        // A job whose signal an interrupted tick is carrying out waits until that signal ends.
        if (job->Enabled && !TTickFrame::Signaling(job) && Evaluate(*job, pass.Directory, pass.Work, pass.Held))
            Signal(pass, *job);
        Finish(pass);
    }
}

} // namespace

bool EvaluateConditions(TPelmoraJob &job, IPluginDirectory *directory)
{
    TWork work;
    THeldPart held;
    return CallForeign([&] { return Evaluate(job, directory, work, held); });
}

void PerformActions(TPelmoraJob &job, IPluginDirectory *directory)
{
    TWork work;
    THeldPart held;
    CallForeign([&] { Perform(job, directory, work, held); });
}

void SchedulerTick(TPelmoraJobList &list, IHostControl *control, IPluginDirectory *directory, THistory *history)
{
    if (CallForeign([control] { return control->IsPaused(); }))
        return;
    TPass pass(list, directory, history);
    // One guarded call for the whole pass. A failing routine, host call or watcher ends its job's
    // work for this tick: no stamp, no one-time handling, no removal; the pass goes on with the
    // next job. Only a job's work throws, so a job is always in hand here.
    for (;;) {
        try {
            CallForeign([&pass] { Walk(pass); });
            return;
        } catch (const platform::TForeignFault &fault) {
            if (history)
                history->Faulted(*pass.Job, pass.Work.Stage, pass.Work.Part, fault.what(), pass.Now);
        } catch (...) {
        }
        Finish(pass);
    }
}
