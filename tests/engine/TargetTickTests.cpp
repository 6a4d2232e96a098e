// The tick as the target runs it: driven by the window timer, and kept whole when other binaries'
// routines raise structured exceptions.
#include "jobs/Engine.h"
#include "platform/TickTimer.h"
#include "tests/support/FakeDirectory.h"

#include <gtest/gtest.h>

namespace {

// A structured exception handler frame around `body`, as a host has around its message dispatch:
// it unwinds every frame above it, then resumes here. Answers the exception's code, or 0 when none
// came this far.
struct TTrap {
    EXCEPTION_REGISTRATION_RECORD Record; // first: the handler is given its address
    void *Resume[5];
    DWORD Code;
};

NT_TIB *ThreadBlock()
{
    NT_TIB *block;
    asm volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

EXCEPTION_DISPOSITION NTAPI TrapHandler(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    auto *trap = static_cast<TTrap *>(frame);
    trap->Code = record->ExceptionCode;
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(trap->Resume, 1);
}

template <class F> __attribute__((noinline)) DWORD CatchStructured(F body)
{
    TTrap trap{};
    trap.Record.Handler = TrapHandler;
    trap.Record.Next = ThreadBlock()->ExceptionList;
    ThreadBlock()->ExceptionList = &trap.Record;
    if (__builtin_setjmp(trap.Resume) == 0)
        body();
    ThreadBlock()->ExceptionList = trap.Record.Next;
    return trap.Code;
}

constexpr DWORD RoutineFault = 0xE0001234;

// Dispatches messages until `done` holds or the time runs out.
template <class F> bool PumpUntil(F done, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    MSG message;
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

struct TargetTick : testing::Test {
    TFakeDirectory Directory;
    TFakeDirectory::TPlugin &Checks = Directory.AddPlugin(7, {1});
    TFakeDirectory::TPlugin &Actions = Directory.AddPlugin(9, {1, 2});
    TFakeHostControl Control;
    TPelmoraJobList List;
    int Ticks = 0;

    TargetTick()
    {
        Checks.Check = [](const TFakeCall &) { return true; };
    }
    void AddJob(uint16_t action)
    {
        TPelmoraJob *job = List.NewJob(false);
        job->Enabled = true;
        TPelmoraJobPart *condition = job->AddCondition();
        condition->PluginId = 7;
        condition->FunctionIndex = 1;
        TPelmoraJobPart *part = job->AddAction();
        part->PluginId = 9;
        part->FunctionIndex = action;
    }
    // As the plug-in binds it: a failure that leaves the tick ends it here.
    std::function<void()> OnTick()
    {
        return [this] {
            ++Ticks;
            try {
                SchedulerTick(List, &Control, Directory.Intf());
            } catch (...) {
            }
        };
    }
    size_t ActionsCalled(uint32_t function) const { return Directory.ActionCalls(function); }
};

} // namespace

TEST_F(TargetTick, TimerTicksInEveryMessageLoopUntilDestroyed)
{
    AddJob(1);
    auto timer = std::make_unique<platform::TTickTimer>(OnTick(), 10);
    ASSERT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
    EXPECT_GE(ActionsCalled(1), 3u);
    timer.reset();
    const int ticks = Ticks;
    Sleep(50);
    platform::ProcessPendingMessages();
    EXPECT_EQ(Ticks, ticks);
}

TEST_F(TargetTick, PendingMessagePassKeepsTheQuitMessage)
{
    PostQuitMessage(3);
    platform::ProcessPendingMessages();
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(TargetTick, StructuredExceptionInANestedTickEndsOnlyThatJobsWork)
{
    // The first job's action runs a message loop in which the timer's next tick comes; there the
    // second job's action raises. Nothing reaches the host's handler; the ticks go on.
    AddJob(1);
    AddJob(2);
    bool raise = true;
    Actions.Act = [&](const TFakeCall &call) {
        if (call.FunctionIndex == 1 && raise)
            PumpUntil([] { return false; }, 300);
        if (call.FunctionIndex == 2 && raise && Ticks >= 2)
            RaiseException(RoutineFault, 0, 0, nullptr);
    };
    platform::TTickTimer timer(OnTick(), 10);
    EXPECT_EQ(CatchStructured([&] { PumpUntil([] { return false; }, 2000); }), 0u);
    EXPECT_GE(ActionsCalled(1), 2u);
    EXPECT_GE(ActionsCalled(2), 2u);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Directory.Outstanding(), 0);

    raise = false;
    const size_t first = ActionsCalled(1), second = ActionsCalled(2);
    SchedulerTick(List, &Control, Directory.Intf());
    EXPECT_EQ(ActionsCalled(1), first + 1); // no longer marked as being signaled
    EXPECT_EQ(ActionsCalled(2), second + 1);
}

TEST_F(TargetTick, StructuredExceptionsEndOnlyTheirJobsWorkAndThePassGoesOn)
{
    // Faults in actions of the first, a middle and the last job, and in the check of another: each
    // ends its own job's work only. Every other job is signaled once a tick, and a tick leaves
    // nothing taken and no job marked as being signaled.
    for (uint16_t action : {2, 1, 1, 2, 1, 2})
        AddJob(action);
    const TPelmoraJob *checkFaults = List.At(2);
    Checks.Check = [&](const TFakeCall &call) {
        if (call.LastSignaled == &checkFaults->LastSignaled) {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        }
        return true;
    };
    Actions.Act = [](const TFakeCall &call) {
        if (call.FunctionIndex == 2)
            RaiseException(RoutineFault, 0, 0, nullptr);
    };
    for (size_t tick = 1; tick <= 2; ++tick) {
        EXPECT_EQ(CatchStructured([&] { SchedulerTick(List, &Control, Directory.Intf()); }), 0u);
        EXPECT_EQ(ActionsCalled(1), 2 * tick);
        EXPECT_EQ(ActionsCalled(2), 3 * tick);
        EXPECT_EQ(Directory.Outstanding(), 0);
    }
    for (int32_t i = 0; i < List.Count(); ++i)
        EXPECT_EQ(List.At(i)->LastSignaled.wYear != 0, i == 1 || i == 4) << "job " << i;
}
