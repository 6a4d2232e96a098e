/* The tick through the real Brisvel.dll under Wine: jobs from a job file, signaled by the window
 * timer in this program's message loop, with routines that re-enter the plug-in, nest message
 * loops and raise structured exceptions. The program runs in a folder of its own, so "vintara.job"
 * beside it is this test's alone. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"

#include <stdio.h>
#include <string.h>

#define CHECK_PLUGIN 7
#define ACTION_PLUGIN 9
#define FAULTY_PLUGIN 5
#define MET 1
#define FAULTY_MET 2 /* holds, but its check routine faults while FaultInCheck is set */
#define ROUTINE_FAULT 0xE0004321u

static BrisvelDll Dll;
static IJobList *List;
static int ActionCalls[8];
static void (*ActionScript)(uint32_t index);

/* ---- the job file ---- */

static void PutPart(Bytes *b, uint16_t plugin, uint16_t function)
{
    PutU16(b, plugin);
    PutU16(b, function);
    PutI32(b, 0);
    PutText(b, "");
    PutU8(b, 1);
}

/* The name the jobs get: 8-bit text in the ANSI code page, as the job file holds it. */
static const char *JobName = "job";

/* An enabled job with id `id`, one condition of plug-in CHECK_PLUGIN and one action. */
static void PutJobOf(Bytes *b, int32_t id, uint8_t oneTime, uint8_t removeAfterSignal, uint16_t condition,
                     uint16_t actionPlugin, uint16_t action)
{
    static const unsigned char never[16] = {0};
    PutI32(b, 1);
    PutI32(b, id);
    PutU8(b, 1);
    PutText(b, JobName);
    PutU8(b, oneTime);
    PutU8(b, removeAfterSignal);
    PutU8(b, 0);
    Put(b, never, sizeof never);
    PutI32(b, 1);
    PutPart(b, CHECK_PLUGIN, condition);
    PutI32(b, 1);
    PutPart(b, actionPlugin, action);
}

/* An enabled job whose one condition holds, with one action of function `action`. */
static void PutJob(Bytes *b, int32_t id, uint8_t oneTime, uint8_t removeAfterSignal, uint16_t action)
{
    PutJobOf(b, id, oneTime, removeAfterSignal, MET, ACTION_PLUGIN, action);
}

/* ---- routines of the providing plug-ins ---- */

static int FaultInCheck;
static volatile int Zero;

static void BV_CALL Check(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
{
    (void)lastSignaled, (void)data, (void)size;
    if (index == FAULTY_MET && FaultInCheck)
        *result = *(volatile BvBool *)NULL;
    *result = index == MET || index == FAULTY_MET;
}

static void BV_CALL Act(uint32_t index, BvBool *result, void *data, int32_t size)
{
    (void)data, (void)size;
    *result = 1;
    if (index < 8)
        ++ActionCalls[index];
    if (ActionScript)
        ActionScript(index);
}

/* ---- the message loop ---- */

/* Dispatches messages for `ms` milliseconds, or until `done` (when given) answers true. */
static int Pump(DWORD ms, int (*done)(void))
{
    DWORD start = GetTickCount();
    MSG message;
    while (!(done && done())) {
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return 0;
        if (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else
            MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
    }
    return 1;
}

/* A structured exception handler frame, as a host has around its message dispatch: the frames above
 * it are unwound, then the program resumes here. */
typedef struct Trap {
    EXCEPTION_REGISTRATION_RECORD Record; /* first: the handler is given its address */
    void *Resume[5];
    DWORD Code;
} Trap;

static NT_TIB *ThreadBlock(void)
{
    NT_TIB *block;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

static EXCEPTION_DISPOSITION NTAPI TrapHandler(EXCEPTION_RECORD *record, void *frame, CONTEXT *context, void *dispatch)
{
    Trap *trap = (Trap *)frame;
    (void)context, (void)dispatch;
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    trap->Code = record->ExceptionCode;
    RtlUnwind(frame, NULL, record, NULL);
    __builtin_longjmp(trap->Resume, 1);
}

/* Pumps like Pump inside a trap; the code of the exception caught, or 0. */
static __attribute__((noinline)) DWORD PumpTrapped(DWORD ms, int (*done)(void))
{
    Trap trap;
    memset(&trap, 0, sizeof trap);
    trap.Record.Handler = TrapHandler;
    trap.Record.Next = ThreadBlock()->ExceptionList;
    ThreadBlock()->ExceptionList = &trap.Record;
    if (__builtin_setjmp(trap.Resume) == 0)
        Pump(ms, done);
    ThreadBlock()->ExceptionList = trap.Record.Next;
    return trap.Code;
}

/* ---- the plug-in ---- */

static FakeHost Host;

static void Start(const Bytes *jobs)
{
    FakePlugin *plugin;
    memset(ActionCalls, 0, sizeof ActionCalls);
    ActionScript = NULL;
    WriteJobFile(jobs->Data, jobs->Size);
    FakeHostInit(&Host);
    plugin = FakeHostAddPlugin(&Host, CHECK_PLUGIN);
    plugin->Check = Check;
    FakePluginAddFunction(plugin, MET, BV_KIND_CONDITION, "holds");
    FakePluginAddFunction(plugin, FAULTY_MET, BV_KIND_CONDITION, "holds, or faults");
    plugin = FakeHostAddPlugin(&Host, FAULTY_PLUGIN);
    plugin->Action = Act;
    plugin->FaultInLookup = 1;
    FakePluginAddFunction(plugin, 1, BV_KIND_ACTION, "unreachable");
    plugin = FakeHostAddPlugin(&Host, ACTION_PLUGIN);
    plugin->Action = Act;
    FakePluginAddFunction(plugin, 1, BV_KIND_ACTION, "one");
    FakePluginAddFunction(plugin, 2, BV_KIND_ACTION, "two");
    FakePluginAddFunction(plugin, 3, BV_KIND_ACTION, "three");
    FakePluginAddFunction(plugin, 4, BV_KIND_ACTION, "four");
    FakePluginAddFunction(plugin, 5, BV_KIND_ACTION, "five");
    Dll = BrisvelLoad();
    CHECK(BrisvelStart(&Dll, &Host.Host));
    List = NULL;
    Dll.ControlGate(&List);
    CHECK(List != NULL);
}

/* The job count at the head of the saved file. */
static int32_t SavedJobCount(void)
{
    Bytes saved;
    int32_t count = -1;
    if (ReadJobFile(&saved) >= 4)
        memcpy(&count, saved.Data, 4);
    return count;
}

/* The library let go, with every reference it took from the host given back. */
static void Free(void)
{
    CHECK_EQ_INT(Host.LiveObjects, 0);
    BrisvelFree(&Dll);
    CHECK_EQ_INT(Host.HostRefs, 0);
    CHECK_EQ_INT(Host.ControlRefs, 0);
    CHECK_EQ_INT(Host.DirectoryRefs, 0);
    FakeHostDone(&Host);
    DeleteFileA(JobFileBesideTest());
}

static void Stop(void)
{
    List->lpVtbl->Release(List);
    Dll.UnloadPlugin(0);
    Free();
}

static int32_t JobCount(void) { return List->lpVtbl->GetCount(List); }

static void DeleteJobById(int32_t id)
{
    IJob *job = NULL;
    List->lpVtbl->GetJobById(&job, List, id);
    if (job) {
        List->lpVtbl->DeleteJob(List, job);
        job->lpVtbl->Release(job);
    }
}

static int Signaled1(void) { return ActionCalls[1] >= 1; }
static int Signaled1Twice(void) { return ActionCalls[1] >= 2; }
static int Signaled3(void) { return ActionCalls[3] >= 1; }
static int Signaled2Twice(void) { return ActionCalls[2] >= 2; }

/* ---- tests ---- */

static void OneTimeJobIsSignaledOnceAndRemoved(void)
{
    Bytes b = {{0}, 0};
    IJob *job = NULL;
    PutI32(&b, 2);
    PutJob(&b, 11, 1, 1, 1);
    PutJob(&b, 22, 0, 0, 2);
    Start(&b);
    CHECK(Pump(3000, Signaled1));
    CHECK(Pump(3000, Signaled2Twice));
    CHECK_EQ_INT(ActionCalls[1], 1);
    CHECK_EQ_INT(JobCount(), 1);
    List->lpVtbl->GetJobById(&job, List, 22);
    CHECK(job != NULL);
    if (job) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        CHECK_EQ_INT(job->lpVtbl->GetLastSignaled(job)->wYear, now.wYear);
        job->lpVtbl->Release(job);
    }
    Stop();
}

static void PausedHostSignalsNothing(void)
{
    Bytes b = {{0}, 0};
    PutI32(&b, 1);
    PutJob(&b, 11, 0, 0, 1);
    Start(&b);
    Host.Paused = 1;
    Pump(2200, NULL);
    CHECK_EQ_INT(ActionCalls[1], 0);
    Host.Paused = 0;
    CHECK(Pump(2000, Signaled1));
    Stop();
}

static void DeleteOwnJob(uint32_t index)
{
    if (index == 1)
        DeleteJobById(11);
}

static void ActionThatDeletesItsOwnJob(void)
{
    Bytes b = {{0}, 0};
    PutI32(&b, 2);
    PutJob(&b, 11, 0, 0, 1);
    PutJob(&b, 22, 0, 0, 2);
    Start(&b);
    ActionScript = DeleteOwnJob;
    CHECK(Pump(3000, Signaled1));
    CHECK(Pump(3000, Signaled2Twice));
    CHECK_EQ_INT(ActionCalls[1], 1);
    CHECK_EQ_INT(JobCount(), 1);
    Stop();
}

/* Job 11's action runs a message loop of its own, as a modal window does, for 2.5 s; job 22's action,
 * in the ticks nested in that loop, deletes job 11. */
static int ModalDepth, DeepestModal;
static void ModalThenDelete(uint32_t index)
{
    if (index == 1) {
        ++ModalDepth;
        if (ModalDepth > DeepestModal)
            DeepestModal = ModalDepth;
        Pump(2500, NULL);
        --ModalDepth;
    } else if (index == 2 && ModalDepth > 0)
        DeleteJobById(11);
}

static void NestedTicksPassOverTheJobInItsSignal(void)
{
    Bytes b = {{0}, 0};
    PutI32(&b, 2);
    PutJob(&b, 11, 0, 0, 1);
    PutJob(&b, 22, 0, 0, 2);
    Start(&b);
    ModalDepth = DeepestModal = 0;
    ActionScript = ModalThenDelete;
    CHECK(Pump(3000, Signaled1)); /* returns after the outer tick */
    CHECK_EQ_INT(DeepestModal, 1);
    CHECK_EQ_INT(ActionCalls[1], 1);
    CHECK(ActionCalls[2] >= 2); /* in a nested tick, and in the outer one after the loop */
    CHECK_EQ_INT(JobCount(), 1);
    Stop();
}

/* A watcher on job 11 that deletes jobs 22 and 33 when asked whether job 11 may go. */
typedef struct Watcher {
    IJobWatcher Intf;
    long Refs;
    int Asked, Told;
} Watcher;
static uint32_t BV_CALL WatcherAddRef(IJobWatcher *self) { return (uint32_t)++((Watcher *)self)->Refs; }
static uint32_t BV_CALL WatcherRelease(IJobWatcher *self) { return (uint32_t)--((Watcher *)self)->Refs; }
static HRESULT BV_CALL WatcherQueryInterface(IJobWatcher *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IJobWatcher) || BvSameGuid(iid, &IID_BvUnknown)) {
        WatcherAddRef(self);
        *result = self;
        return BV_S_OK;
    }
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static BvBool BV_CALL WatcherCanDeleteJob(IJobWatcher *self, IJob *job)
{
    (void)job;
    ++((Watcher *)self)->Asked;
    DeleteJobById(22);
    DeleteJobById(33);
    return 1;
}
static void BV_CALL WatcherJobDeleted(IJobWatcher *self, IJob *job)
{
    (void)job;
    ++((Watcher *)self)->Told;
}
static const IJobWatcherVtbl WatcherVtbl = {WatcherQueryInterface, WatcherAddRef, WatcherRelease, WatcherCanDeleteJob,
                                            WatcherJobDeleted};

static void WatcherDeletesOtherJobsFromCanDeleteJob(void)
{
    Bytes b = {{0}, 0};
    Watcher watcher = {{&WatcherVtbl}, 0, 0, 0};
    IJob *job = NULL;
    PutI32(&b, 4);
    PutJob(&b, 11, 1, 1, 1);
    PutJob(&b, 22, 0, 0, 2);
    PutJob(&b, 33, 0, 0, 2);
    PutJob(&b, 44, 0, 0, 3);
    Start(&b);
    List->lpVtbl->GetJobById(&job, List, 11);
    job->lpVtbl->AddWatcher(job, &watcher.Intf);
    job->lpVtbl->Release(job);
    CHECK(Pump(3000, Signaled1));
    CHECK_EQ_INT(watcher.Asked, 1);
    CHECK_EQ_INT(watcher.Told, 1);
    CHECK_EQ_INT(watcher.Refs, 0);
    CHECK_EQ_INT(ActionCalls[2], 0);
    CHECK_EQ_INT(ActionCalls[3], 1);
    CHECK_EQ_INT(JobCount(), 1);
    Stop();
}

/* Job 11's action runs a message loop; in the tick nested there, job 22's action raises. */
static int RaiseOnce;
static void ModalThenRaise(uint32_t index)
{
    if (index == 1 && RaiseOnce)
        Pump(2500, NULL);
    else if (index == 2 && RaiseOnce && ActionCalls[1] > 0) {
        RaiseOnce = 0;
        RaiseException(ROUTINE_FAULT, 0, 0, NULL);
    }
}

static void StructuredExceptionEndsOnlyItsJobsWork(void)
{
    Bytes b = {{0}, 0};
    PutI32(&b, 3);
    PutJob(&b, 11, 0, 0, 1);
    PutJob(&b, 22, 0, 0, 2);
    PutJob(&b, 33, 0, 0, 3);
    Start(&b);
    RaiseOnce = 1;
    ActionScript = ModalThenRaise;
    /* Nothing reaches the host's handler: job 33 is signaled in the tick whose job 22 failed. */
    CHECK_EQ_INT(PumpTrapped(4000, Signaled3), 0);
    CHECK_EQ_INT(ActionCalls[1], 1);
    CHECK_EQ_INT(JobCount(), 3);
    /* Later ticks signal every job again, the one whose signal failed included. */
    CHECK(Pump(3000, Signaled1Twice));
    CHECK(Pump(3000, Signaled2Twice));
    Stop();
}

/* ---- faults of other binaries ---- */

typedef enum Fault { NilReadInCheck, DivideInAction, ForeignCodeInAction, NilWriteInHostLookup, NilReadInJobDeleted } Fault;

static void FaultingAction(uint32_t index)
{
    if (index == 2)
        ActionCalls[7] = ActionCalls[2] / Zero;
    else if (index == 4)
        RaiseException(ROUTINE_FAULT, 0, 0, NULL);
}

static int FaultingWatcherTold;
static HRESULT BV_CALL FaultingWatcherQueryInterface(IJobWatcher *self, const GUID *iid, void **result)
{
    (void)self, (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL FaultingWatcherAddRef(IJobWatcher *self) { return (void)self, 1; }
static uint32_t BV_CALL FaultingWatcherRelease(IJobWatcher *self) { return (void)self, 1; }
static BvBool BV_CALL FaultingWatcherCanDeleteJob(IJobWatcher *self, IJob *job) { return (void)self, (void)job, 1; }
static void BV_CALL FaultingWatcherJobDeleted(IJobWatcher *self, IJob *job)
{
    (void)self, (void)job;
    ++FaultingWatcherTold;
    FaultingWatcherTold += *(volatile int *)NULL;
}
static const IJobWatcherVtbl FaultingWatcherVtbl = {FaultingWatcherQueryInterface, FaultingWatcherAddRef,
                                                    FaultingWatcherRelease, FaultingWatcherCanDeleteJob,
                                                    FaultingWatcherJobDeleted};
static IJobWatcher FaultingWatcher = {&FaultingWatcherVtbl};

static int OthersSignaledTwice(void) { return ActionCalls[1] >= 2 && ActionCalls[3] >= 2; }

static void FaultsEndOnlyTheJobsWorkTheyHappenIn(void)
{
    /* Job 22 meets the fault; jobs 11 and 33 go on being signaled, nothing reaches the host's
     * handler, and the unload saves every job and gives every host reference back. */
    static const char *const names[] = {"nil read in a check routine", "divide by zero in an action",
                                        "foreign exception code in an action", "nil write in the host's lookup",
                                        "nil read in a watcher's JobDeleted"};
    /* What the history says of each, once for the job (and then a count of its repeats). */
    static const char *const told[] = {
        "job 22 \"job\": condition 1 (plug-in 7 function 2 in dll_engine_tests.exe) faulted in its check routine: "
        "access violation reading address 0x00000000 at 0x",
        "job 22 \"job\": action 1 (plug-in 9 function 2 in dll_engine_tests.exe) faulted in its action routine: "
        "integer divide by zero at 0x",
        "job 22 \"job\": action 1 (plug-in 9 function 4 in dll_engine_tests.exe) faulted in its action routine: "
        "exception 0xE0004321 at 0x",
        "job 22 \"job\": action 1 (plug-in 5 function 1) faulted while the host looked up its function: access "
        "violation writing address 0x00000000 at 0x",
        "job 22 \"job\": removed after its signal"};
    Fault fault;
    for (fault = NilReadInCheck; fault <= NilReadInJobDeleted; ++fault) {
        Bytes b = {{0}, 0};
        const int removed = fault == NilReadInJobDeleted;
        const long history = HistorySize();
        printf("  %s\n", names[fault]);
        PutI32(&b, 3);
        PutJob(&b, 11, 0, 0, 1);
        if (fault == NilReadInCheck)
            PutJobOf(&b, 22, 0, 0, FAULTY_MET, ACTION_PLUGIN, 5);
        else if (fault == NilWriteInHostLookup)
            PutJobOf(&b, 22, 0, 0, MET, FAULTY_PLUGIN, 1);
        else
            PutJob(&b, 22, removed, removed, fault == DivideInAction ? 2 : fault == ForeignCodeInAction ? 4 : 5);
        PutJob(&b, 33, 0, 0, 3);
        Start(&b);
        FaultInCheck = 1;
        FaultingWatcherTold = 0;
        ActionScript = FaultingAction;
        if (removed) {
            IJob *job = NULL;
            List->lpVtbl->GetJobById(&job, List, 22);
            job->lpVtbl->AddWatcher(job, &FaultingWatcher);
            job->lpVtbl->Release(job);
        }
        CHECK_EQ_INT(PumpTrapped(5000, OthersSignaledTwice), 0);
        CHECK(OthersSignaledTwice());
        CHECK_EQ_INT(JobCount(), 3 - removed);
        CHECK_EQ_INT(FaultingWatcherTold, removed);
        CHECK_EQ_INT(ActionCalls[4] > 0, fault == ForeignCodeInAction);
        Stop();
        CHECK(HistorySaysSince(history, told[fault]));
        if (!removed)
            CHECK(HistorySaysSince(history, " times since "));
        FaultInCheck = 0;
    }
}

static BvBool BV_CALL RefusingWatcherCanDeleteJob(IJobWatcher *self, IJob *job) { return (void)self, (void)job, 0; }
static void BV_CALL RefusingWatcherJobDeleted(IJobWatcher *self, IJob *job) { (void)self, (void)job; }
static const IJobWatcherVtbl RefusingWatcherVtbl = {FaultingWatcherQueryInterface, FaultingWatcherAddRef,
                                                    FaultingWatcherRelease, RefusingWatcherCanDeleteJob,
                                                    RefusingWatcherJobDeleted};
static IJobWatcher RefusingWatcher = {&RefusingWatcherVtbl};

/* A one-time job whose removal a watcher refuses stays, disabled, and the history says why. Its
 * name, "Café" in code page 1252, is UTF-8 in the history. */
static void ARefusedRemovalIsToldInTheHistory(void)
{
    Bytes b = {{0}, 0};
    IJob *job = NULL;
    const long history = HistorySize();
    PutI32(&b, 1);
    JobName = "Caf\xE9";
    PutJob(&b, 11, 1, 1, 1);
    JobName = "job";
    Start(&b);
    List->lpVtbl->GetJobById(&job, List, 11);
    job->lpVtbl->AddWatcher(job, &RefusingWatcher);
    CHECK(Pump(3000, Signaled1));
    CHECK_EQ_INT(JobCount(), 1);
    job->lpVtbl->RemoveWatcher(job, &RefusingWatcher);
    job->lpVtbl->Release(job);
    Stop();
    CHECK(HistorySaysSince(history, "job 11 \"Caf\xC3\xA9\": signaled; ran action 1 (plug-in 9 function 1 in "
                                    "dll_engine_tests.exe)\n"));
    CHECK(HistorySaysSince(history, "job 11 \"Caf\xC3\xA9\": kept, disabled, after its signal: a watcher "
                                    "refused its removal\n"));
}

static void UnloadAskedForFromInsideARoutine(void);
static void LibraryFreedFromInsideARoutine(void);

int main(void)
{

    RUN(OneTimeJobIsSignaledOnceAndRemoved);
    RUN(PausedHostSignalsNothing);
    RUN(ActionThatDeletesItsOwnJob);
    RUN(NestedTicksPassOverTheJobInItsSignal);
    RUN(WatcherDeletesOtherJobsFromCanDeleteJob);
    RUN(StructuredExceptionEndsOnlyItsJobsWork);
    RUN(FaultsEndOnlyTheJobsWorkTheyHappenIn);
    RUN(ARefusedRemovalIsToldInTheHistory);
    RUN(UnloadAskedForFromInsideARoutine);
    RUN(LibraryFreedFromInsideARoutine);
    return CheckSummary();
}

/* The host unloads the scheduler from inside job 22's action: the running tick finishes (job 33 is
 * still signaled), no tick follows, and the file is saved when the tick has ended. */
static int UnloadInside;
static void UnloadFromAction(uint32_t index)
{
    if (index == 2 && UnloadInside) {
        UnloadInside = 0;
        Dll.UnloadPlugin(0);
        CHECK_EQ_INT(SavedJobCount(), -1); /* not yet: the tick is still running */
    }
}

static void UnloadAskedForFromInsideARoutine(void)
{
    Bytes b = {{0}, 0};
    int calls;
    PutI32(&b, 3);
    PutJob(&b, 11, 0, 0, 1);
    PutJob(&b, 22, 0, 0, 2);
    PutJob(&b, 33, 0, 0, 3);
    Start(&b);
    List->lpVtbl->Release(List); /* a client drops the list when the scheduler unloads */
    List = NULL;
    DeleteFileA(JobFileBesideTest());
    UnloadInside = 1;
    ActionScript = UnloadFromAction;
    CHECK(Pump(3000, Signaled3));
    CHECK_EQ_INT(ActionCalls[2], 1);
    CHECK_EQ_INT(SavedJobCount(), 3);
    calls = ActionCalls[1] + ActionCalls[2] + ActionCalls[3];
    Pump(1500, NULL);
    CHECK_EQ_INT(ActionCalls[1] + ActionCalls[2] + ActionCalls[3], calls);
    Free();
}

/* The host unloads and frees the scheduler from inside job 22's action, with or without
 * UnloadPlugin first: the tick finishes in code that is still there, and the library goes when it
 * has returned; with UnloadPlugin the jobs are saved, and every host reference comes back. */
static int FreeInside, UnloadBeforeFree;
static void FreeFromAction(uint32_t index)
{
    if (index == 2 && FreeInside) {
        FreeInside = 0;
        if (UnloadBeforeFree)
            Dll.UnloadPlugin(0);
        FreeLibrary(Dll.Module);
        CHECK(GetModuleHandleA("Brisvel.dll") != NULL); /* held by the running tick */
    }
}

static void LibraryFreedFromInsideARoutine(void)
{
    for (UnloadBeforeFree = 1; UnloadBeforeFree >= 0; --UnloadBeforeFree) {
        Bytes b = {{0}, 0};
        printf("  %s\n", UnloadBeforeFree ? "UnloadPlugin, then FreeLibrary" : "FreeLibrary alone");
        PutI32(&b, 3);
        PutJob(&b, 11, 0, 0, 1);
        PutJob(&b, 22, 0, 0, 2);
        PutJob(&b, 33, 0, 0, 3);
        Start(&b);
        List->lpVtbl->Release(List);
        List = NULL;
        DeleteFileA(JobFileBesideTest());
        FreeInside = 1;
        ActionScript = FreeFromAction;
        CHECK(Pump(3000, Signaled3));
        CHECK(GetModuleHandleA("Brisvel.dll") == NULL);
        Pump(1500, NULL); /* no event may reach the freed library */
        CHECK_EQ_INT(ActionCalls[1] + ActionCalls[2] + ActionCalls[3], 3);
        CHECK_EQ_INT(SavedJobCount(), UnloadBeforeFree ? 3 : -1);
        CHECK_EQ_INT(Host.LiveObjects, 0);
        CHECK_EQ_INT(Host.HostRefs, 0);
        CHECK_EQ_INT(Host.ControlRefs, 0);
        CHECK_EQ_INT(Host.DirectoryRefs, 0);
        FakeHostDone(&Host);
        DeleteFileA(JobFileBesideTest());
    }
}
