/*
 * Runs the job engine against a fake plug-in directory and checks which routines it calls, what it
 * does to the jobs and whether it gives back what it borrowed. A test builds jobs in a list, sets
 * the fake plug-ins' Check and Act callbacks, then calls EvaluateConditions, PerformActions or a
 * whole SchedulerTick. The directory records the calls in order, and the tests read that record
 * together with the jobs' flags and stamps. Many callbacks add or delete jobs, throw or start
 * another tick while the engine is still in its loop, so the tests also fix what the engine may
 * still touch after a routine returns.
 */
#include "jobs/Engine.h"
#include "platform/Clock.h"
#include "tests/support/FakeDirectory.h"
#include "tests/support/TestWatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr uint16_t CheckPlugin = 7;
// The two check functions differ only in the answer the fixture's Check callback gives: 1 holds, 2
// does not.
constexpr uint16_t MetFunction = 1;
constexpr uint16_t UnmetFunction = 2;
// Must stay out of both fake plug-ins' function lists, {1, 2} and {1 to 6}, or the parts that use
// it would become available. That ActionPlugin is 9 too has no bearing: one is a function index,
// the other a plug-in id.
constexpr uint16_t MissingFunction = 9;
constexpr uint16_t ActionPlugin = 9;

// Unavailable differs from Unmet: the plug-in is there but lacks the function, so no routine can
// be called at all.
enum class TKind { Met, Unmet, Unavailable };
struct TCondition {
    TKind Kind;
    bool Mandatory;
};

void AddConditions(TPelmoraJob &job, std::initializer_list<TCondition> conditions)
{
    for (const TCondition &c : conditions) {
        TPelmoraJobPart *part = job.AddCondition();
        part->PluginId = CheckPlugin;
        part->FunctionIndex = c.Kind == TKind::Met     ? MetFunction
                              : c.Kind == TKind::Unmet ? UnmetFunction
                                                       : MissingFunction;
        part->Mandatory = c.Mandatory;
    }
}

// The default plug-in suits nearly every test; the absence test passes another to aim an action at
// a plug-in that cannot serve it.
TPelmoraJobPart *AddAction(TPelmoraJob &job, uint16_t function, uint16_t plugin = ActionPlugin)
{
    TPelmoraJobPart *part = job.AddAction();
    part->PluginId = plugin;
    part->FunctionIndex = function;
    return part;
}

// Comparing bytes is sound here because SYSTEMTIME is eight WORDs with no padding. Against
// SYSTEMTIME{} it tells whether a job was ever stamped.
bool SameTime(const SYSTEMTIME &a, const SYSTEMTIME &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Member order matters: Checks and Actions are initialised from Directory, so Directory has to be
// declared before them.
struct Engine : testing::Test {
    TFakeDirectory Directory;
    // The reference is kept for the whole test while some tests add further plug-ins, so AddPlugin
    // must not move the entries it has already handed out.
    TFakeDirectory::TPlugin &Checks = Directory.AddPlugin(CheckPlugin, {MetFunction, UnmetFunction});
    TFakeDirectory::TPlugin &Actions = Directory.AddPlugin(ActionPlugin, {1, 2, 3, 4, 5, 6});
    TFakeHostControl Control;
    TPelmoraJobList List;

    Engine()
    {
        Checks.Check = [](const TFakeCall &call) { return call.FunctionIndex == MetFunction; };
    }
    // Runs after each test body while the list and its jobs still exist, so a reference the engine
    // failed to release shows here even if the test itself never looked, and so does one released
    // twice.
    void TearDown() override
    {
        EXPECT_EQ(Directory.Outstanding(), 0);
        EXPECT_FALSE(Directory.OverReleased());
    }
    // An enabled job whose one mandatory condition holds, with one action of function `action`.
    TPelmoraJob *ReadyJob(uint16_t action, bool oneTime = false, bool removeAfterSignal = false)
    {
        TPelmoraJob *job = List.NewJob(false);
        job->Enabled = true;
        job->OneTime = oneTime;
        job->RemoveAfterSignal = removeAfterSignal;
        AddConditions(*job, {{TKind::Met, true}});
        AddAction(*job, action);
        return job;
    }
    void Tick() { SchedulerTick(List, &Control, Directory.Intf()); }
    // Counts action calls only, though check function 1 shares its number with action 1. The count
    // runs on over all ticks of a test unless Calls is cleared.
    size_t ActionsCalled(uint32_t function) const { return Directory.ActionCalls(function); }
};

} // namespace

// The rules behind the table: a met condition makes the result true, an unmet optional one leaves
// it as it was, and an unavailable optional one makes it false. A mandatory condition that is
// unmet or unavailable ends the evaluation with false. With no conditions the result is false.
TEST_F(Engine, ConditionsCombineAsTheLastDecidingConditionSays)
{
    const TCondition metOpt{TKind::Met, false}, unmetOpt{TKind::Unmet, false}, goneOpt{TKind::Unavailable, false};
    const TCondition metMan{TKind::Met, true}, unmetMan{TKind::Unmet, true}, goneMan{TKind::Unavailable, true};
    struct TCase {
        std::initializer_list<TCondition> Conditions;
        bool Result;
        size_t Called;
    };
    // Called counts check routines that ran. For {metOpt, goneOpt, metOpt} the result goes true,
    // false, true with 2 calls, as the missing function cannot be called; {metOpt, unmetMan,
    // metOpt} stops at its second condition, also after 2. The braced lists live as long as this
    // array, so a TCase must not be copied out of it.
    const TCase cases[] = {
        {{}, false, 0},
        {{unmetOpt}, false, 1},
        {{unmetOpt, metOpt}, true, 2},
        {{metOpt, unmetOpt}, true, 2},
        {{metOpt, goneOpt}, false, 1},
        {{metOpt, goneOpt, metOpt}, true, 2},
        {{unmetOpt, metMan}, true, 2},
        {{metOpt, unmetMan, metOpt}, false, 2},
        {{metMan, unmetOpt}, true, 2},
        {{metMan, goneOpt}, false, 1},
        {{goneOpt, metMan}, true, 1},
        {{goneMan, metMan, metOpt}, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TPelmoraJob *job = List.NewJob(false);
        AddConditions(*job, cases[i].Conditions);
        // Earlier cases leave their calls in the record, and CheckCalls must count this case
        // alone.
        Directory.Calls.clear();
        EXPECT_EQ(EvaluateConditions(*job, Directory.Intf()), cases[i].Result);
        EXPECT_EQ(Directory.CheckCalls(), cases[i].Called);
        EXPECT_EQ(Directory.Outstanding(), 0);
    }
}

// Each absent part follows a met optional condition. Were it taken as merely unmet, the result
// would stay true, so false proves that it counted as unavailable.
TEST_F(Engine, EveryKindOfAbsenceMakesAPartUnavailable)
{
    TFakeDirectory::TPlugin &inactive = Directory.AddPlugin(20, {1});
    inactive.Active = false;
    TFakeDirectory::TPlugin &statusless = Directory.AddPlugin(21, {1});
    statusless.HasStatus = false;
    TFakeDirectory::TPlugin &routineless = Directory.AddPlugin(22, {1});
    routineless.NullRoutines = true;
    // These would answer true if called, so a plug-in wrongly taken as available would turn the
    // result true and raise the call count.
    for (auto *plugin : {&inactive, &statusless, &routineless})
        plugin->Check = [](const TFakeCall &) { return true; };
    // In order: a plug-in never added, an inactive one, one without status, a function its plug-in
    // lacks, and a plug-in whose routines are null.
    const std::pair<uint16_t, uint16_t> absent[] = {{30, 1}, {20, 1}, {21, 1}, {CheckPlugin, MissingFunction}, {22, 1}};
    for (auto [plugin, function] : absent) {
        SCOPED_TRACE(plugin);
        TPelmoraJob *job = List.NewJob(false);
        AddConditions(*job, {{TKind::Met, false}});
        TPelmoraJobPart *part = job->AddCondition();
        part->PluginId = plugin;
        part->FunctionIndex = function;
        part->Mandatory = false;
        AddAction(*job, function, plugin);
        Directory.Calls.clear();
        EXPECT_FALSE(EvaluateConditions(*job, Directory.Intf()));
        // The one call is that of the met condition in front; the absent part adds none.
        EXPECT_EQ(Directory.CheckCalls(), 1u);
        PerformActions(*job, Directory.Intf());
        EXPECT_EQ(Directory.ActionCalls(), 0u);
        EXPECT_EQ(Directory.Outstanding(), 0);
    }
}

TEST_F(Engine, CheckRoutineGetsTheJobsOwnStampAndTheBlock)
{
    TPelmoraJob *job = List.NewJob(false);
    AddConditions(*job, {{TKind::Met, true}});
    TPelmoraJobPart *part = job->Conditions.At(0);
    AllocatePartData(*part, 3);
    std::memcpy(part->DataBlock(), "abc", 3);
    Checks.Check = [&](const TFakeCall &call) {
        // Compares addresses, not times: the routine must be handed the job's own field rather
        // than a copy.
        EXPECT_EQ(call.LastSignaled, &job->LastSignaled);
        EXPECT_TRUE(SameTime(*call.LastSignaled, SYSTEMTIME{}));
        EXPECT_EQ(call.FunctionIndex, MetFunction);
        EXPECT_EQ(call.Data, part->DataBlock());
        EXPECT_EQ(call.DataSize, 3);
        return true;
    };
    EXPECT_TRUE(EvaluateConditions(*job, Directory.Intf()));
    Checks.Check = nullptr; // leaves the result byte untouched
    // The evaluation before this one answered true. The result byte must be cleared before the
    // call, or a routine that writes nothing could appear to answer yes.
    EXPECT_FALSE(EvaluateConditions(*job, Directory.Intf()));
}

// PerformActions looks neither at Enabled nor at the stamp; those belong to the tick. Of the three
// actions present at the start, 3 and 1 are called and the missing one is passed over without
// ending the run.
TEST_F(Engine, ActionsRunInOrderOnADisabledJobAndTheCountIsTakenOnce)
{
    TPelmoraJob *job = List.NewJob(false);
    AddAction(*job, 3);
    AddAction(*job, MissingFunction);
    AddAction(*job, 1);
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 3)
            AddAction(*job, 2); // appended during the run: not called by it
    };
    PerformActions(*job, Directory.Intf());
    ASSERT_EQ(Directory.ActionCalls(), 2u);
    EXPECT_EQ(Directory.Calls[0].FunctionIndex, 3u);
    EXPECT_EQ(Directory.Calls[1].FunctionIndex, 1u);
    EXPECT_FALSE(job->Enabled);
    EXPECT_TRUE(SameTime(job->LastSignaled, SYSTEMTIME{}));
}

// The first routine empties the very list being walked, so the engine has to check after each call
// that a next part still exists. The result reached so far, true, stands.
TEST_F(Engine, PartsRemovedByARoutineAreNotReadAgain)
{
    TPelmoraJob *job = List.NewJob(false);
    AddConditions(*job, {{TKind::Met, false}, {TKind::Met, false}, {TKind::Met, false}});
    Checks.Check = [&](const TFakeCall &) {
        job->ClearConditions();
        return true;
    };
    EXPECT_TRUE(EvaluateConditions(*job, Directory.Intf()));
    EXPECT_EQ(Directory.CheckCalls(), 1u);
    AddAction(*job, 1);
    AddAction(*job, 2);
    Actions.Act = [&](const TFakeCall &) { job->ClearActions(); };
    PerformActions(*job, Directory.Intf());
    EXPECT_EQ(Directory.ActionCalls(), 1u);
}

// The exception must reach the caller, yet the plug-in reference taken for the call has to be
// released on the way out. TearDown makes the same check for the action.
TEST_F(Engine, AThrowingRoutineLeavesNoReferenceBehind)
{
    TPelmoraJob *job = ReadyJob(1);
    Checks.Check = [](const TFakeCall &) -> bool { throw std::runtime_error("check"); };
    EXPECT_THROW(EvaluateConditions(*job, Directory.Intf()), std::runtime_error);
    EXPECT_EQ(Directory.Outstanding(), 0);
    Actions.Act = [](const TFakeCall &) { throw std::runtime_error("action"); };
    EXPECT_THROW(PerformActions(*job, Directory.Intf()), std::runtime_error);
}

// ---- the tick ----

TEST_F(Engine, PausedHostTickTouchesNothing)
{
    TPelmoraJob *job = ReadyJob(1);
    Control.Paused = true;
    Tick();
    EXPECT_TRUE(Directory.Calls.empty());
    EXPECT_TRUE(SameTime(job->LastSignaled, SYSTEMTIME{}));
    // The host is asked about the pause once per tick, even when the answer ends the tick at once.
    EXPECT_EQ(Control.Asked, 1);
}

// Five jobs, of which only the first two are signaled: one is disabled, one has no conditions,
// which counts as not met, and one has an unmet condition. Both signaled jobs must carry the
// identical stamp, so the time is taken once for the tick and not per job.
TEST_F(Engine, TickSignalsEnabledJobsWithOneStamp)
{
    TPelmoraJob *first = ReadyJob(1);
    TPelmoraJob *second = ReadyJob(2);
    TPelmoraJob *disabled = ReadyJob(3);
    disabled->Enabled = false;
    TPelmoraJob *unconditioned = List.NewJob(false);
    unconditioned->Enabled = true;
    AddAction(*unconditioned, 4);
    TPelmoraJob *unmet = List.NewJob(false);
    unmet->Enabled = true;
    AddConditions(*unmet, {{TKind::Unmet, true}});
    AddAction(*unmet, 5);
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 1) { // the stamp comes after the actions
            EXPECT_TRUE(SameTime(first->LastSignaled, SYSTEMTIME{}));
        }
    };

    const SYSTEMTIME before = platform::LocalNow();
    Tick();
    EXPECT_EQ(ActionsCalled(1), 1u);
    EXPECT_EQ(ActionsCalled(2), 1u);
    EXPECT_EQ(Directory.ActionCalls(), 2u);
    EXPECT_EQ(Directory.CheckCalls(), 3u); // first, second, unmet: the disabled job is not evaluated
    EXPECT_TRUE(SameTime(first->LastSignaled, second->LastSignaled));
    EXPECT_EQ(first->LastSignaled.wYear, before.wYear);
    EXPECT_EQ(first->LastSignaled.wDayOfWeek, before.wDayOfWeek);
    EXPECT_TRUE(SameTime(disabled->LastSignaled, SYSTEMTIME{}));
    EXPECT_TRUE(SameTime(unconditioned->LastSignaled, SYSTEMTIME{}));
    EXPECT_TRUE(first->Enabled);

    // The callback expects an unstamped first job, which no longer holds after the first tick.
    Actions.Act = nullptr;
    Tick(); // a job that is not one-time is signaled again
    EXPECT_EQ(ActionsCalled(1), 2u);
}

// Removal needs both flags and the watchers' consent. Jobs 2 and 3 go, one right after the other,
// which would expose a loop that skips the job moving into a freed place. Job 5 is not one-time,
// so its RemoveAfterSignal has no effect. The refused job stays but is disabled like any one-time
// job, so it does not run again.
TEST_F(Engine, OneTimeJobsAreDisabledAndRemovedUnlessAWatcherRefuses)
{
    TPelmoraJob *keptOneTime = ReadyJob(1, true, false);
    ReadyJob(2, true, true);
    ReadyJob(3, true, true);
    TPelmoraJob *refused = ReadyJob(4, true, true);
    TPelmoraJob *repeating = ReadyJob(5, false, true);
    TTestWatcher watcher;
    watcher.Allow = false;
    refused->AddWatcher(&watcher);

    Tick();
    EXPECT_EQ(Directory.ActionCalls(), 5u);
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List.At(0), keptOneTime);
    EXPECT_EQ(List.At(1), refused);
    EXPECT_EQ(List.At(2), repeating);
    EXPECT_FALSE(keptOneTime->Enabled);
    EXPECT_FALSE(refused->Enabled);
    EXPECT_EQ(watcher.Asked.size(), 1u);
    EXPECT_TRUE(repeating->Enabled);

    Tick();
    EXPECT_EQ(Directory.ActionCalls(), 6u); // only the repeating job
    // The watcher is a local and dies before the fixture's list, so the job must let go of it
    // first.
    refused->RemoveWatcher(&watcher);
}

TEST_F(Engine, EmptyListTickEnds)
{
    Tick();
    EXPECT_EQ(Control.Asked, 1);
    EXPECT_TRUE(Directory.Calls.empty());
}

// ---- routines that change the list while the tick runs ----

TEST_F(Engine, JobsAddedDuringThePassWaitForTheNextTick)
{
    ReadyJob(1);
    TPelmoraJob *added = nullptr;
    Actions.Act = [&](const TFakeCall &call) {
        // Job 1 runs again in the second tick; without the test of `added` it would add yet
        // another job.
        if (call.FunctionIndex == 1 && !added)
            added = ReadyJob(2);
    };
    Tick();
    EXPECT_EQ(ActionsCalled(2), 0u);
    Tick();
    EXPECT_EQ(ActionsCalled(2), 1u);
}

// Once action 2 has deleted its job, the engine may neither call action 3 nor stamp or disable the
// job. The job behind it moves from index 2 to 1 and must still get its turn.
TEST_F(Engine, ActionThatDeletesItsOwnJobEndsItsSignal)
{
    TPelmoraJob *before = ReadyJob(1);
    TPelmoraJob *self = ReadyJob(2);
    AddAction(*self, 3);
    TPelmoraJob *after = ReadyJob(4);
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 2)
            List.Intf()->DeleteJob(self->Intf());
    };
    Tick();
    EXPECT_EQ(ActionsCalled(2), 1u);
    EXPECT_EQ(ActionsCalled(3), 0u); // the rest of the deleted job's actions
    EXPECT_EQ(ActionsCalled(4), 1u);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.At(0), before);
    EXPECT_EQ(List.At(1), after);
}

// The check answers true after removing its job, so the engine must see that the job is gone
// before acting on the answer. The second job's check repeats the removal, so looking up and
// removing a job no longer in the list must do no harm.
TEST_F(Engine, CheckRoutineThatDeletesItsJobPreventsTheSignal)
{
    IJob *job = ReadyJob(1)->Intf(); // kept past the job's end, so looked up by identity
    ReadyJob(2);
    Checks.Check = [&](const TFakeCall &) {
        List.Remove(List.JobOfIntf(job));
        return true;
    };
    Tick();
    EXPECT_EQ(ActionsCalled(1), 0u);
    EXPECT_EQ(ActionsCalled(2), 1u);
}

// Job 2 deletes job 1, which shifts job 3 from index 2 to 1. A loop that simply went on to index 2
// would end without running it.
TEST_F(Engine, DeletingAnEarlierJobSkipsNoLaterOne)
{
    IJob *earlier = ReadyJob(1)->Intf();
    ReadyJob(2);
    ReadyJob(3);
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 2)
            List.Remove(List.JobOfIntf(earlier));
    };
    Tick();
    EXPECT_EQ(ActionsCalled(1), 1u);
    EXPECT_EQ(ActionsCalled(2), 1u);
    EXPECT_EQ(ActionsCalled(3), 1u);
}

// The list shrinks on both sides of the job while its watcher is being asked: it moves from index
// 1 to 0 and its successor vanishes. The engine must find the job again before removing it, then
// go on with job 4. The watcher's count of 0 shows that the removed job released it.
TEST_F(Engine, WatcherThatDeletesOtherJobsFromCanDeleteJob)
{
    TPelmoraJob *earlier = ReadyJob(1);
    TPelmoraJob *removable = ReadyJob(2, true, true);
    TPelmoraJob *next = ReadyJob(3);
    TPelmoraJob *last = ReadyJob(4);
    TTestWatcher watcher;
    watcher.OnAsked = [&](IJob *) {
        List.Intf()->DeleteJob(earlier->Intf());
        List.Intf()->DeleteJob(next->Intf());
    };
    removable->AddWatcher(&watcher);
    Tick();
    EXPECT_EQ(watcher.Told.size(), 1u);
    EXPECT_EQ(ActionsCalled(3), 0u);
    EXPECT_EQ(ActionsCalled(4), 1u);
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0), last);
    EXPECT_EQ(watcher.Refs, 0);
}

// Here the watcher list changes during the asking and the job list during the telling. The watcher
// that leaves must not be told, and its going must not cause the second one to be missed.
TEST_F(Engine, WatcherThatLeavesWhenAskedAndDeletesJobsWhenTold)
{
    TPelmoraJob *earlier = ReadyJob(1);
    TPelmoraJob *removable = ReadyJob(2, true, true);
    TPelmoraJob *next = ReadyJob(3);
    TPelmoraJob *last = ReadyJob(4);
    TTestWatcher leaving, deleting;
    leaving.OnAsked = [&](IJob *job) { job->RemoveWatcher(&leaving); };
    deleting.OnTold = [&](IJob *) {
        List.Intf()->DeleteJob(earlier->Intf());
        List.Intf()->DeleteJob(next->Intf());
    };
    removable->AddWatcher(&leaving);
    removable->AddWatcher(&deleting);
    Tick();
    EXPECT_EQ(leaving.Asked.size(), 1u);
    EXPECT_TRUE(leaving.Told.empty());
    EXPECT_EQ(deleting.Told.size(), 1u);
    EXPECT_EQ(ActionsCalled(3), 0u);
    EXPECT_EQ(ActionsCalled(4), 1u);
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0), last);
    EXPECT_EQ(leaving.Refs, 0);
    EXPECT_EQ(deleting.Refs, 0);
}

TEST_F(Engine, NestedTickThatRemovesTheJobWhoseActionsRun)
{
    // The first job's action runs a message loop, in which the next tick comes; there the second
    // job's action deletes the first job.
    TPelmoraJob *waiting = ReadyJob(1);
    AddAction(*waiting, 3);
    // Fetched in advance because the outer tick runs action 2 again after the first job has gone;
    // that second DeleteJob must find nothing to delete.
    IJob *waitingIntf = waiting->Intf();
    TPelmoraJob *deleter = ReadyJob(2);
    int depth = 0;
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 1 && depth++ == 0)
            Tick();
        if (call.FunctionIndex == 2)
            List.Intf()->DeleteJob(waitingIntf);
    };
    Tick();
    EXPECT_EQ(depth, 1);
    // Control returns from the nested tick into the deleted job's signal, which must end there
    // without reaching its second action.
    EXPECT_EQ(ActionsCalled(3), 0u);
    EXPECT_EQ(ActionsCalled(2), 2u); // in the nested tick and in the outer one
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0), deleter);
}

TEST_F(Engine, NestedTicksPassOverAJobWhoseSignalIsInProgress)
{
    // An action that shows a modal window every time: each nested tick would signal the job again.
    TPelmoraJob *modal = ReadyJob(1);
    ReadyJob(2);
    int depth = 0, deepest = 0;
    Actions.Act = [&](const TFakeCall &call) {
        // The limit of 50 only matters if the engine does signal the job again from a nested tick:
        // the recursion then ends and the test fails on `deepest` instead of exhausting the stack.
        if (call.FunctionIndex != 1 || depth == 50)
            return;
        ++depth;
        deepest = std::max(deepest, depth);
        Tick();
        Tick();
        --depth;
    };
    Tick();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(ActionsCalled(1), 1u);
    EXPECT_EQ(ActionsCalled(2), 3u); // outer tick and both nested ones
    Tick();                          // the signal has ended: the job is signaled again
    EXPECT_EQ(ActionsCalled(1), 2u);
    EXPECT_EQ(modal->LastSignaled.wYear, platform::LocalNow().wYear);
}

TEST_F(Engine, FailureEndsOnlyItsJobsWorkAndTheTickGoesOn)
{
    // Job 2 is one-time and removed after its signal; a failure in its check or its actions leaves
    // it enabled, unstamped and in the list, while jobs 1 and 3 are signaled as usual. A watcher
    // that fails when asked about the removal vetoes it: the signal itself has happened.
    enum class TWhere { Check, Action, ActionAfterNestedTick, Watcher };
    // Each round has its own list and directory, so call counts start from zero and a failed job
    // cannot affect the next round.
    for (TWhere where : {TWhere::Check, TWhere::Action, TWhere::ActionAfterNestedTick, TWhere::Watcher}) {
        SCOPED_TRACE(static_cast<int>(where));
        TTestWatcher watcher; // outlives the list, which tells it when the job goes
        TPelmoraJobList list;
        TFakeDirectory directory;
        TFakeDirectory::TPlugin &checks = directory.AddPlugin(CheckPlugin, {MetFunction, UnmetFunction});
        TFakeDirectory::TPlugin &actions = directory.AddPlugin(ActionPlugin, {1, 2, 3});
        auto tick = [&] { SchedulerTick(list, &Control, directory.Intf()); };
        bool fail = true;
        checks.Check = [&](const TFakeCall &call) {
            // All three jobs use the same check function, so the byte stored in the condition's
            // data block, 1 to 3, tells which job is being checked.
            if (where == TWhere::Check && fail && call.Data && *static_cast<char *>(call.Data) == 2)
                throw std::runtime_error("check");
            return call.FunctionIndex == MetFunction;
        };
        actions.Act = [&](const TFakeCall &call) {
            if (call.FunctionIndex != 2 || !fail)
                return;
            // The nested tick signals jobs 1 and 3 once more. It must also leave job 2's
            // in-progress mark to the outer signal, which clears it when the exception passes.
            if (where == TWhere::ActionAfterNestedTick)
                tick(); // passes over job 2, whose signal is running
            if (where == TWhere::Action || where == TWhere::ActionAfterNestedTick)
                throw std::runtime_error("action");
        };
        for (uint16_t n = 1; n <= 3; ++n) {
            TPelmoraJob *job = list.NewJob(false);
            job->Enabled = true;
            job->OneTime = job->RemoveAfterSignal = n == 2;
            AddConditions(*job, {{TKind::Met, true}});
            AllocatePartData(*job->Conditions.At(0), 1);
            *static_cast<char *>(job->Conditions.At(0)->DataBlock()) = static_cast<char>(n);
            AddAction(*job, n);
        }
        TPelmoraJob *failing = list.At(1);
        watcher.OnAsked = [&](IJob *) {
            if (fail)
                throw std::runtime_error("watcher");
        };
        if (where == TWhere::Watcher)
            failing->AddWatcher(&watcher);

        EXPECT_NO_THROW(tick());
        // With the nested tick, actions 1 and 3 are each called 1 + 1 = 2 times; in the other
        // rounds once.
        const size_t nested = where == TWhere::ActionAfterNestedTick ? 1 : 0;
        EXPECT_EQ(directory.ActionCalls(1), 1 + nested);
        EXPECT_EQ(directory.ActionCalls(2), where == TWhere::Check ? 0u : 1u);
        EXPECT_EQ(directory.ActionCalls(3), 1 + nested);
        ASSERT_EQ(list.Count(), 3);
        const bool vetoed = where == TWhere::Watcher;
        // Only in the watcher round did the signal complete, so only there is the job disabled and
        // stamped. In the others it stays enabled with a zero year.
        EXPECT_EQ(failing->Enabled, !vetoed);
        EXPECT_EQ(failing->LastSignaled.wYear != 0, vetoed);
        EXPECT_EQ(directory.Outstanding(), 0);
        // The vetoed job is already disabled, so a second tick would not signal it.
        if (vetoed)
            continue;

        fail = false;
        tick(); // nothing is left marked in progress: job 2 is signaled, then removed
        // The failed attempt counts as a call when the action itself threw, giving 1 + 1 = 2; when
        // the check threw, the action had not been reached, giving 0 + 1. With `fail` off no
        // nested tick starts, so action 3 gains just one.
        EXPECT_EQ(directory.ActionCalls(2), where == TWhere::Check ? 1u : 2u);
        EXPECT_EQ(directory.ActionCalls(3), 2 + nested);
        EXPECT_EQ(list.Count(), 2);
    }
}
