/*
 * The published job interfaces of the real Brisvel.dll, called by position: each operation is
 * taken from its table as an array entry and called through a type spelled here, with the widths
 * of the binary contract, so that a wrong position or width in the DLL fails.
 */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"

#include <string.h>

/* Positions in the tables. */
enum { QUERY = 0, ADDREF = 1, RELEASE = 2 };
/* Numbering goes on from the three entries every interface table starts with, so the first
   operation of its own sits at 3. These are binary positions: a wrong number calls another
   function with the wrong arguments instead of failing to compile. */
enum { LIST_GET_COUNT = 3, LIST_GET_JOB = 4, LIST_GET_JOB_BY_ID = 5, LIST_NEW_JOB = 6, LIST_DELETE_JOB = 7 };
enum {
    JOB_GET_JOB_OBJECT = 3,
    JOB_ADD_WATCHER = 4,
    JOB_REMOVE_WATCHER = 5,
    JOB_GET_NAME = 6,
    JOB_GET_ID = 7,
    JOB_GET_LAST_SIGNALED = 8,
    JOB_ADD_CONDITION = 9,
    JOB_ADD_ACTION = 10,
    JOB_REMOVE_PART = 11,
    JOB_GET_ACTION_COUNT = 12,
    JOB_GET_CONDITION_COUNT = 13,
    JOB_GET_CONDITION = 14,
    JOB_GET_ACTION = 15
};
enum { SETUP_SET_NAME = 3, SETUP_SET_HIDDEN = 4, SETUP_GET_HIDDEN = 5 };
enum {
    PART_SET_MANDATORY = 3,
    PART_GET_MANDATORY = 4,
    PART_GET_DATA = 5,
    PART_SET_DATA = 6,
    PART_GET_PLUGIN_ID = 7,
    PART_SET_PLUGIN_ID = 8,
    PART_GET_FUNCTION_INDEX = 9,
    PART_SET_FUNCTION_INDEX = 10,
    PART_GET_PART_OBJECT = 11
};

/* Every argument is one 32-bit slot and every result one 32-bit value; Booleans and 16-bit values
 * are passed and read as whole slots here, so the DLL must use only their low bits. */
typedef HRESULT(BV_CALL *QueryFn)(void *self, const GUID *iid, void **result);
typedef uint32_t(BV_CALL *WordFn)(void *self);
typedef void(BV_CALL *SetWordFn)(void *self, uint32_t value);
typedef void(BV_CALL *SetPointerFn)(void *self, void *value);
typedef void *(BV_CALL *PointerFn)(void *self);
/* An interface result comes back through an address passed ahead of self, not as a return value.
   Swapping the two would make the DLL treat the result variable as the object. */
typedef void(BV_CALL *ResultFn)(void **result, void *self);
typedef void(BV_CALL *ResultAtFn)(void **result, void *self, int32_t index);
typedef void(BV_CALL *GetDataFn)(void *self, int32_t *size, void **data);
typedef void(BV_CALL *SetDataFn)(void *self, int32_t size, void *data);

/* Casts the table entry to the given type, so the compiler cannot check that type against the
   operation; position and type have to be matched by hand. The interface is named here only to
   find its table and must be passed again as self. */
#define OP(intf, position, type) ((type)BV_SLOT(intf, position))

static HRESULT Query(void *intf, const GUID *iid, void **result) { return OP(intf, QUERY, QueryFn)(intf, iid, result); }
static uint32_t Word(void *intf, int position) { return OP(intf, position, WordFn)(intf); }
static void SetWord(void *intf, int position, uint32_t value) { OP(intf, position, SetWordFn)(intf, value); }
static void SetPointer(void *intf, int position, void *value) { OP(intf, position, SetPointerFn)(intf, value); }
static void *Pointer(void *intf, int position) { return OP(intf, position, PointerFn)(intf); }
static void *Result(void *intf, int position)
{
    /* Has to start as NULL: the DLL releases whatever the variable holds before writing the
       result, so an uninitialised value would be called through. */
    void *result = NULL;
    OP(intf, position, ResultFn)(&result, intf);
    return result;
}
static void *ResultAt(void *intf, int position, int32_t index)
{
    void *result = NULL;
    OP(intf, position, ResultAtFn)(&result, intf, index);
    return result;
}
/* Looks at the low byte only, as the upper 24 bits of a Boolean's slot carry no meaning:
   0x00000100 is false, 0x00000001 is true. */
static int Bool(uint32_t result) { return (result & 0xFF) != 0; }

/* ---- A watcher that counts what it is told -------------------------------------------------- */

typedef struct TestWatcher {
    /* Must stay the first member: the functions below cast the IJobWatcher pointer they receive
       straight to TestWatcher. */
    IJobWatcher Intf;
    /* Refs starts at 0, not 1, so it shows just the references the DLL holds at the moment. Asked
       counts the calls before a deletion, Told the notices of one. */
    long Refs, Asked, Told;
    /* The answer given when the DLL asks whether a job may be deleted. */
    BvBool Allow;
    /* The job passed in the latest call. It is kept after the job's end, so a test can go on to
       use it as a stale pointer. */
    void *LastJob;
} TestWatcher;

static HRESULT BV_CALL WatcherQuery(IJobWatcher *self, const GUID *iid, void **result)
{
    (void)self;
    (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL WatcherAddRef(IJobWatcher *self) { return (uint32_t)++((TestWatcher *)self)->Refs; }
/* Nothing is freed at 0, because the watchers are local variables of the tests. A release too many
   shows up as a negative count. */
static uint32_t BV_CALL WatcherRelease(IJobWatcher *self) { return (uint32_t)--((TestWatcher *)self)->Refs; }
static BvBool BV_CALL WatcherCanDelete(IJobWatcher *self, IJob *job)
{
    ++((TestWatcher *)self)->Asked;
    ((TestWatcher *)self)->LastJob = job;
    return ((TestWatcher *)self)->Allow;
}
static void BV_CALL WatcherDeleted(IJobWatcher *self, IJob *job)
{
    ++((TestWatcher *)self)->Told;
    ((TestWatcher *)self)->LastJob = job;
}
static const IJobWatcherVtbl WatcherVtbl = {WatcherQuery, WatcherAddRef, WatcherRelease, WatcherCanDelete,
                                            WatcherDeleted};

static void WatcherInit(TestWatcher *watcher, BvBool allow)
{
    /* Clears the counters, so this has to run before the watcher is registered; running it later
       would lose the references the DLL already took. */
    memset(watcher, 0, sizeof *watcher);
    watcher->Intf.lpVtbl = &WatcherVtbl;
    watcher->Allow = allow;
}

/* ---- Fixture: the DLL started by a fake host, with an empty job list ------------------------ */

static BrisvelDll Dll;
static FakeHost Host;

/* The list as the job file left it. */
static void *StartOnTheFile(void)
{
    /* NULL because ControlGate, like the interface results, releases what the variable holds
       before it fills it. */
    IJobList *list = NULL;
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
    CHECK(BrisvelStart(&Dll, &Host.Host) != 0);
    Dll.ControlGate(&list);
    CHECK(list != NULL);
    return list;
}

static void *Start(void)
{
    void *list = StartOnTheFile();
    /* Index 0 is valid as long as the count is above 0, so taking the first job each time empties
       the list without an index that shifts: with 3 jobs the count goes 3, 2, 1, 0. */
    while (Word(list, LIST_GET_COUNT) > 0) /* jobs another run may have left in a job file */
        SetPointer(list, LIST_DELETE_JOB, ResultAt(list, LIST_GET_JOB, 0));
    return list;
}

/* Leaves no job behind for a job file, then stops and unloads the DLL. */
static void Stop(void *list)
{
    /* Has to come before UnloadPlugin: after that the list answers a count of 0 and ignores
       deletions, and the jobs still in it would return from the file at the next start. */
    while (Word(list, LIST_GET_COUNT) > 0)
        SetPointer(list, LIST_DELETE_JOB, ResultAt(list, LIST_GET_JOB, 0));
    Dll.UnloadPlugin(0);
    /* Unloading the library comes after UnloadPlugin, since every table and function called
       through an interface lies in the DLL. */
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
}

static void *SetupOf(void *job)
{
    /* The setup interface is never released by the tests; that leaks nothing, because a job does
       not count its references. */
    void *setup = NULL;
    CHECK(Query(job, &IID_IJobSetup, &setup) == BV_S_OK);
    return setup;
}

/* ---- Tests ----------------------------------------------------------------------------------- */

/* Stands for whatever a caller's variable held before an interface result: only Release works. */
static long HeldReleases;
static uint32_t BV_CALL HeldRelease(void *self)
{
    (void)self;
    return (uint32_t)++HeldReleases;
}
/* Only entry 2, RELEASE, is filled. A DLL that called QueryInterface or AddRef on the old value
   would jump to address 0 and crash the test. */
static void *HeldTable[3] = {NULL, NULL, (void *)HeldRelease};
/* An interface pointer points to a word that holds the table's address. This variable is that
   word, so its address, &HeldObject, serves as the interface. */
static void *HeldObject = HeldTable;

/* An interface result given a variable that holds something: released first, then nil or the result. */
static void *ResultAtOverHeld(void *intf, int position, int32_t index)
{
    void *result = &HeldObject;
    /* The counter runs on through all tests and is never reset, so only the difference is checked:
       exactly one Release, neither none nor two. */
    long before = HeldReleases;
    OP(intf, position, ResultAtFn)(&result, intf, index);
    CHECK_EQ_INT(HeldReleases, before + 1);
    return result;
}

/* Stands for a foreign object whose Release faults. */
static uint32_t BV_CALL FaultingRelease(void *self)
{
    (void)self;
    /* volatile keeps the compiler from dropping the read, so the access violation really happens
       inside the DLL's call to Release. */
    return *(volatile uint32_t *)NULL;
}
static void *FaultingTable[3] = {NULL, NULL, (void *)FaultingRelease};
static void *FaultingObject = FaultingTable;

/* A pointer that is no object of the scheduler: any use of its table crashes the test. */
static void *NoTable = NULL;
/* Points to a word that holds NULL where a table address belongs. The DLL can therefore recognise
   it as foreign only by comparing the pointer with its own objects, not by calling it. */
static void *Foreign = &NoTable;

static void PositionsOutsideTheListYieldNil(void)
{
    void *list = Start();
    void *job;
    int32_t index;
    static const int32_t outside[] = {-1, 0, 1};
    /* With no job in the list even index 0 is outside, so all three positions have to yield nil. */
    for (index = 0; index < 3; ++index)
        CHECK(ResultAt(list, LIST_GET_JOB, outside[index]) == NULL);
    job = Result(list, LIST_NEW_JOB);
    CHECK(job != NULL);
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 1);
    CHECK(ResultAt(list, LIST_GET_JOB, 0) == job);
    CHECK(ResultAt(list, LIST_GET_JOB, 1) == NULL);
    CHECK(ResultAt(list, LIST_GET_JOB, -1) == NULL);
    CHECK(ResultAt(list, LIST_GET_JOB_BY_ID, (int32_t)Word(job, JOB_GET_ID)) == job);
    /* Flipping the lowest bit gives an id that surely differs from the only one in the list and is
       still not negative, for instance 6 becomes 7 and 7 becomes 6. */
    CHECK(ResultAt(list, LIST_GET_JOB_BY_ID, (int32_t)Word(job, JOB_GET_ID) ^ 1) == NULL);
    CHECK(ResultAt(list, LIST_GET_JOB_BY_ID, -1) == NULL);
    CHECK(ResultAt(job, JOB_GET_CONDITION, 0) == NULL);
    CHECK(ResultAt(job, JOB_GET_ACTION, -1) == NULL);
    Stop(list);
}

static void InterfaceResultsReleaseWhatTheVariableHeld(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *condition = Result(job, JOB_ADD_CONDITION);
    /* The list has one job, so index 5 fails. The old value must be released all the same and
       replaced by nil, or the caller would keep a pointer it no longer owns. */
    CHECK(ResultAtOverHeld(list, LIST_GET_JOB, 5) == NULL);
    CHECK(ResultAtOverHeld(list, LIST_GET_JOB, 0) == job);
    CHECK(ResultAtOverHeld(list, LIST_GET_JOB_BY_ID, (int32_t)Word(job, JOB_GET_ID)) == job);
    CHECK(ResultAtOverHeld(job, JOB_GET_CONDITION, 0) == condition);
    CHECK(ResultAtOverHeld(job, JOB_GET_ACTION, 0) == NULL);
    Stop(list);
}

static void NewJobStartsHiddenEmptyAndWithAFreshId(void)
{
    static const char zero[16] = {0};
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *other = Result(list, LIST_NEW_JOB);
    char *name = (char *)Pointer(job, JOB_GET_NAME);
    int32_t id = (int32_t)Word(job, JOB_GET_ID);
    CHECK(Bool(Word(SetupOf(job), SETUP_GET_HIDDEN)));
    CHECK(name != NULL && name[0] == 0);
    /* An empty name is still a block of its own, holding just the terminating zero, and the caller
       has to free it. */
    CHECK_EQ_INT(GlobalSize(name), 1);
    GlobalFree(name);
    CHECK(id >= 0);
    /* Both jobs are alive at the same time, so equal ids would make the lookup by id ambiguous. */
    CHECK(id != (int32_t)Word(other, JOB_GET_ID));
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 0);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 0);
    CHECK(memcmp(Pointer(job, JOB_GET_LAST_SIGNALED), zero, 16) == 0);
    CHECK(Pointer(job, JOB_GET_JOB_OBJECT) != NULL);
    CHECK(Pointer(job, JOB_GET_JOB_OBJECT) != Pointer(other, JOB_GET_JOB_OBJECT));
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 2);
    Stop(list);
}

static void QueryInterfaceAnswersAndIdentity(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *part = Result(job, JOB_ADD_ACTION);
    void *setup = SetupOf(job);
    /* Query must overwrite this value without releasing it, unlike the operations that return an
       interface: a Release through Foreign would crash. */
    void *out = Foreign, *fromJob = NULL, *fromSetup = NULL;
    char *name;

    /* the same job behind both */
    SetPointer(setup, SETUP_SET_NAME, FakeText("Through the setup"));
    name = (char *)Pointer(job, JOB_GET_NAME);
    CHECK_EQ_STR(name, "Through the setup");
    GlobalFree(name);
    /* The setup leads back to the very pointer the list handed out, not to a second interface for
       the same job. */
    CHECK(Query(setup, &IID_IJob, &out) == BV_S_OK && out == job);
    CHECK(Query(job, &IID_BvUnknown, &fromJob) == BV_S_OK);
    CHECK(Query(setup, &IID_BvUnknown, &fromSetup) == BV_S_OK);
    /* COM identity: asked for the base interface, all interfaces of one object must give the same
       pointer, as clients compare these to tell objects apart. */
    CHECK(fromJob != NULL && fromJob == fromSetup);

    /* Set again before each refusal, so that the nil found afterwards was written by the failing
       call and is not left over from an earlier one. */
    out = Foreign;
    CHECK_EQ_INT(Query(job, &IID_IJobList, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    out = Foreign;
    CHECK_EQ_INT(Query(list, &IID_IJob, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    CHECK(Query(list, &IID_BvUnknown, &out) == BV_S_OK && out == list);
    out = Foreign;
    CHECK_EQ_INT(Query(part, &IID_IJobSetup, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    CHECK(Query(part, &IID_IJobPart, &out) == BV_S_OK && out == part);

    /* the list and the job count nothing */
    CHECK_EQ_INT(Word(list, ADDREF), 1);
    /* The answers are fixed at 1 and 0. The successful queries above would have raised a real
       count, and a real count reaching 0 here would have ended the list. */
    CHECK_EQ_INT(Word(list, RELEASE), 0);
    CHECK_EQ_INT(Word(job, ADDREF), 1);
    CHECK_EQ_INT(Word(job, RELEASE), 0);
    CHECK_EQ_INT(Word(setup, ADDREF), 1);
    CHECK_EQ_INT(Word(setup, RELEASE), 0);
    Stop(list);
}

static void PartCountsRiseAndReleaseAnswersMinusOne(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *part = Result(job, JOB_ADD_CONDITION);
    /* The starting count is taken as it comes; only the rise by one for each further AddRef is
       checked. */
    int32_t counted = (int32_t)Word(part, ADDREF), i;
    int32_t size = 0;
    void *data = NULL;
    void *block = FakeText("cfg");
    CHECK_EQ_INT((int32_t)Word(part, ADDREF), counted + 1);
    CHECK_EQ_INT((int32_t)Word(part, ADDREF), counted + 2);
    /* Six releases against three AddRefs, so a part that ended itself at a count of 0 would be
       gone before the calls below. */
    for (i = 0; i < 6; ++i)
        CHECK_EQ_INT((int32_t)Word(part, RELEASE), -1);
    /* The part takes over the block, so the test does not free it. Storing and reading data shows
       the part still works after the surplus releases. */
    OP(part, PART_SET_DATA, SetDataFn)(part, 3, block);
    OP(part, PART_GET_DATA, GetDataFn)(part, &size, &data); /* lent, not copied */
    CHECK_EQ_INT(size, 3);
    CHECK(data == block);
    CHECK(ResultAt(job, JOB_GET_CONDITION, 0) == part); /* still there, however often released */
    Stop(list);
}

static void CountsSitActionsFirstAtTwelveAndThirteen(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *condition = Result(job, JOB_ADD_CONDITION);
    void *first = Result(job, JOB_ADD_ACTION);
    void *second = Result(job, JOB_ADD_ACTION);
    /* Two actions against one condition: with equal numbers, swapped table positions would go
       unnoticed. */
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 2);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 1);
    /* The defaults differ by kind: a new condition is mandatory, a new action is not. */
    CHECK(Bool(Word(condition, PART_GET_MANDATORY)));
    CHECK(!Bool(Word(first, PART_GET_MANDATORY)));
    CHECK(ResultAt(job, JOB_GET_CONDITION, 0) == condition);
    CHECK(ResultAt(job, JOB_GET_ACTION, 1) == second);
    Stop(list);
}

/* Booleans are read from the low byte of their slot and 16-bit values from the low 16 bits. */
static void ArgumentsAreReadAtTheirWidth(void)
{
    static const struct {
        /* The slots are chosen to tell the widths apart: 0x100 and 0xFFFFFF00 are non-zero as a
           whole but have a low byte of 0, so they count as false, while 0x80000001 has a low byte
           of 1 and counts as true. */
        uint32_t Slot;
        int Expected;
    } booleans[] = {{0, 0}, {1, 1}, {2, 1}, {0xFF, 1}, {0x100, 0}, {0xFFFFFF00u, 0}, {0x80000001u, 1}};
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *part = Result(job, JOB_ADD_ACTION);
    void *setup = SetupOf(job);
    size_t i;
    for (i = 0; i < sizeof booleans / sizeof booleans[0]; ++i) {
        SetWord(setup, SETUP_SET_HIDDEN, booleans[i].Slot);
        CHECK_EQ_INT(Bool(Word(setup, SETUP_GET_HIDDEN)), booleans[i].Expected);
        SetWord(part, PART_SET_MANDATORY, booleans[i].Slot);
        CHECK_EQ_INT(Bool(Word(part, PART_GET_MANDATORY)), booleans[i].Expected);
    }
    /* The upper halves are there to be ignored: 0xABCD1234 must be stored as 0x1234 and 0x0001FFFE
       as 0xFFFE. */
    SetWord(part, PART_SET_PLUGIN_ID, 0xABCD1234u);
    SetWord(part, PART_SET_FUNCTION_INDEX, 0x0001FFFEu);
    /* A 16-bit result leaves the upper half of the slot undefined, so it is masked off before
       comparing. */
    CHECK_EQ_INT(Word(part, PART_GET_PLUGIN_ID) & 0xFFFF, 0x1234);
    CHECK_EQ_INT(Word(part, PART_GET_FUNCTION_INDEX) & 0xFFFF, 0xFFFE);
    Stop(list);
}

static void RemovePartTakesOnlyThisJobsParts(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *other = Result(list, LIST_NEW_JOB);
    void *first = Result(job, JOB_ADD_CONDITION);
    void *second = Result(job, JOB_ADD_CONDITION);
    void *action = Result(job, JOB_ADD_ACTION);
    void *strange = Result(other, JOB_ADD_ACTION);

    /* A part of another job, NULL and a pointer to no object at all are each ignored, and the
       other job keeps its action too. */
    SetPointer(job, JOB_REMOVE_PART, strange);
    SetPointer(job, JOB_REMOVE_PART, NULL);
    SetPointer(job, JOB_REMOVE_PART, Foreign);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 2);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 1);
    CHECK_EQ_INT(Word(other, JOB_GET_ACTION_COUNT), 1);

    SetPointer(job, JOB_REMOVE_PART, first);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 1);
    /* The remaining condition moves up to index 0, so positions held by a client are no longer
       right after a removal. */
    CHECK(ResultAt(job, JOB_GET_CONDITION, 0) == second);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 1);
    SetPointer(job, JOB_REMOVE_PART, action);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 0);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 1);
    Stop(list);
}

static void DeleteJobTellsWithoutAskingAndIgnoresStrangers(void)
{
    TestWatcher refusing;
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    /* Read while the job is alive, because a deleted job answers 0 for its id. */
    int32_t id = (int32_t)Word(job, JOB_GET_ID);
    /* The watcher would refuse, yet the job goes: deletion through the list does not ask. Asked
       staying at 0 shows that its answer was not merely overruled. */
    WatcherInit(&refusing, 0);
    SetPointer(job, JOB_ADD_WATCHER, &refusing.Intf);
    CHECK_EQ_INT(refusing.Refs, 1);

    SetPointer(list, LIST_DELETE_JOB, NULL);
    SetPointer(list, LIST_DELETE_JOB, Foreign);
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 1);

    SetPointer(list, LIST_DELETE_JOB, job);
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 0);
    CHECK_EQ_INT(refusing.Asked, 0);
    CHECK_EQ_INT(refusing.Told, 1);
    CHECK(refusing.LastJob == job);
    /* The reference taken at registration is given back with the job, so a watcher need not remove
       itself after the notice. */
    CHECK_EQ_INT(refusing.Refs, 0);
    CHECK(ResultAt(list, LIST_GET_JOB_BY_ID, id) == NULL);
    SetPointer(list, LIST_DELETE_JOB, job); /* stale now */
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 0);
    Stop(list);
}

static void WatchersAreRegisteredAsOftenAsAdded(void)
{
    TestWatcher twice, removed;
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    WatcherInit(&twice, 1);
    WatcherInit(&removed, 1);
    SetPointer(job, JOB_ADD_WATCHER, &twice.Intf);
    /* A second registration of the same watcher counts separately: two references, and two notices
       when the job is deleted. */
    SetPointer(job, JOB_ADD_WATCHER, &twice.Intf);
    SetPointer(job, JOB_ADD_WATCHER, NULL);
    SetPointer(job, JOB_ADD_WATCHER, &removed.Intf);
    CHECK_EQ_INT(twice.Refs, 2);
    SetPointer(job, JOB_REMOVE_WATCHER, &removed.Intf);
    /* Must not release again; a second Release would take Refs from 0 to -1. */
    SetPointer(job, JOB_REMOVE_WATCHER, &removed.Intf); /* no longer registered */
    CHECK_EQ_INT(removed.Refs, 0);
    SetPointer(list, LIST_DELETE_JOB, job);
    CHECK_EQ_INT(twice.Told, 2);
    CHECK_EQ_INT(twice.Refs, 0);
    CHECK_EQ_INT(removed.Told, 0);
    Stop(list);
}

static void NamesTravelInNewBlocks(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *setup = SetupOf(job);
    char *a, *b;
    SetPointer(setup, SETUP_SET_NAME, FakeText("Nightly backup"));
    a = (char *)Pointer(job, JOB_GET_NAME);
    b = (char *)Pointer(job, JOB_GET_NAME);
    /* Each call returns a block of its own, so freeing one leaves the other and the job's name
       intact. */
    CHECK(a != b);
    CHECK_EQ_STR(a, "Nightly backup");
    CHECK_EQ_STR(b, "Nightly backup");
    /* 14 characters and the terminating zero. */
    CHECK_EQ_INT(GlobalSize(a), 15);
    GlobalFree(a);
    GlobalFree(b);
    /* A NULL name clears the name. Reading it then gives an empty text in a new block, not NULL,
       which is the answer kept for a job that has ended. */
    SetPointer(setup, SETUP_SET_NAME, NULL);
    a = (char *)Pointer(job, JOB_GET_NAME);
    CHECK_EQ_STR(a, "");
    GlobalFree(a);
    Stop(list);
}

/* ---- Careless clients ------------------------------------------------------------------------ */

static void NilAddressesDoNothing(void)
{
    static const struct {
        /* OnJob picks the job or the list as self, and TakesIndex picks the call type, which must
           match since an index is one more argument slot. */
        int OnJob, Position, TakesIndex;
    } results[] = {{0, LIST_NEW_JOB, 0},      {0, LIST_GET_JOB, 1},   {0, LIST_GET_JOB_BY_ID, 1},
                   {1, JOB_ADD_CONDITION, 0}, {1, JOB_ADD_ACTION, 0}, {1, JOB_GET_CONDITION, 1},
                   {1, JOB_GET_ACTION, 1}};
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *part = Result(job, JOB_ADD_CONDITION);
    void *queried[4];
    void *block = FakeText("cfg"), *data = NULL, *out;
    int32_t size = 0;
    size_t i;

    Dll.ControlGate(NULL);
    /* Without an address for the result nothing may be created either, since the caller could
       never reach it. The counts below stay at the 1 job and 1 condition made beforehand. */
    for (i = 0; i < sizeof results / sizeof results[0]; ++i) {
        void *intf = results[i].OnJob ? job : list;
        if (results[i].TakesIndex)
            OP(intf, results[i].Position, ResultAtFn)(NULL, intf, 0);
        else
            OP(intf, results[i].Position, ResultFn)(NULL, intf);
    }
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 1);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 1);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 0);

    OP(part, PART_SET_DATA, SetDataFn)(part, 3, block);
    OP(part, PART_GET_DATA, GetDataFn)(part, NULL, NULL);
    /* Either address may be missing on its own, and the other one is still filled: size comes from
       this call, data from the next. */
    OP(part, PART_GET_DATA, GetDataFn)(part, &size, NULL);
    OP(part, PART_GET_DATA, GetDataFn)(part, NULL, &data);
    CHECK_EQ_INT(size, 3);
    CHECK(data == block);

    queried[0] = list;
    queried[1] = job;
    queried[2] = SetupOf(job);
    queried[3] = part;
    for (i = 0; i < 4; ++i) {
        CHECK_EQ_INT(Query(queried[i], &IID_BvUnknown, NULL), BV_E_POINTER);
        out = Foreign;
        /* A missing interface id is an error, but the result variable is still set to nil, so a
           caller that skips the error code holds no wild pointer. */
        CHECK_EQ_INT(Query(queried[i], NULL, &out), BV_E_POINTER);
        CHECK(out == NULL);
    }
    Stop(list);
}

/* Every operation of a job's interfaces after the job's end: nothing happens, and every answer is
 * nil, 0 or false. */
static void CheckDeadJob(void *job, void *setup)
{
    TestWatcher watcher;
    void *out = Foreign;
    /* A dead job refuses even its own interface, though the pointer itself can still be called. */
    CHECK_EQ_INT(Query(job, &IID_IJob, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    out = Foreign;
    CHECK_EQ_INT(Query(setup, &IID_IJobSetup, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    /* The missing address is reported ahead of the job's end, with the same code as for a live
       job. */
    CHECK_EQ_INT(Query(job, &IID_IJob, NULL), BV_E_POINTER);
    /* A live job answers 1 here, so 0 tells the two states apart. */
    CHECK_EQ_INT(Word(job, ADDREF), 0);
    CHECK_EQ_INT(Word(setup, RELEASE), 0);
    CHECK(Pointer(job, JOB_GET_JOB_OBJECT) == NULL);

    WatcherInit(&watcher, 1);
    SetPointer(job, JOB_ADD_WATCHER, &watcher.Intf);
    SetPointer(job, JOB_REMOVE_WATCHER, &watcher.Intf);
    /* The dead job took no reference it would keep, so the watcher may go out of scope when this
       function returns. */
    CHECK_EQ_INT(watcher.Refs, 0);

    CHECK(Pointer(job, JOB_GET_NAME) == NULL);
    CHECK_EQ_INT(Word(job, JOB_GET_ID), 0);
    CHECK(Pointer(job, JOB_GET_LAST_SIGNALED) == NULL);
    CHECK(Result(job, JOB_ADD_CONDITION) == NULL);
    CHECK(Result(job, JOB_ADD_ACTION) == NULL);
    OP(job, JOB_ADD_CONDITION, ResultFn)(NULL, job);
    SetPointer(job, JOB_REMOVE_PART, Foreign);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 0);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 0);
    /* Even a stale interface releases what the variable held and then writes nil. */
    CHECK(ResultAtOverHeld(job, JOB_GET_CONDITION, 0) == NULL);
    CHECK(ResultAtOverHeld(job, JOB_GET_ACTION, 0) == NULL);

    SetPointer(setup, SETUP_SET_NAME, FakeText("too late")); /* freed by the scheduler all the same */
    SetWord(setup, SETUP_SET_HIDDEN, 1);
    CHECK(!Bool(Word(setup, SETUP_GET_HIDDEN)));
}

/* Every operation of a part's interface after the part's end. */
static void CheckDeadPart(void *part)
{
    void *out = Foreign, *data = Foreign;
    /* Start values other than 0 and nil, so that the check below shows both were written. */
    int32_t size = 5;
    CHECK_EQ_INT(Query(part, &IID_IJobPart, &out), BV_E_NOINTERFACE);
    CHECK(out == NULL);
    CHECK_EQ_INT(Word(part, ADDREF), 0);
    /* A live part answers -1 to Release, a dead one 0. */
    CHECK_EQ_INT(Word(part, RELEASE), 0);
    SetWord(part, PART_SET_MANDATORY, 1);
    CHECK(!Bool(Word(part, PART_GET_MANDATORY)));
    OP(part, PART_GET_DATA, GetDataFn)(part, &size, &data);
    CHECK_EQ_INT(size, 0);
    CHECK(data == NULL);
    OP(part, PART_SET_DATA, SetDataFn)(part, 4, &size); /* not a block: a live part would free it later */
    /* The values are dropped, not stored: reading them back gives 0, not 7 and 9. */
    SetWord(part, PART_SET_PLUGIN_ID, 7);
    SetWord(part, PART_SET_FUNCTION_INDEX, 9);
    CHECK_EQ_INT(Word(part, PART_GET_PLUGIN_ID) & 0xFFFF, 0);
    CHECK_EQ_INT(Word(part, PART_GET_FUNCTION_INDEX) & 0xFFFF, 0);
    CHECK(Pointer(part, PART_GET_PART_OBJECT) == NULL);
}

/* A job other plug-ins must not disturb: named, with one action. */
static void *NewSurvivor(void *list)
{
    void *job = Result(list, LIST_NEW_JOB);
    SetPointer(SetupOf(job), SETUP_SET_NAME, FakeText("survivor"));
    /* The returned action is not needed here; the job owns it, so dropping the pointer loses
       nothing. */
    Result(job, JOB_ADD_ACTION);
    return job;
}

static void CheckSurvivor(void *job)
{
    char *name = (char *)Pointer(job, JOB_GET_NAME);
    CHECK_EQ_STR(name, "survivor");
    GlobalFree(name);
    CHECK_EQ_INT(Word(job, JOB_GET_ACTION_COUNT), 1);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 0);
}

static void StaleJobAnswersNothingAndReachesNoOtherJob(void)
{
    TestWatcher watcher;
    void *list = Start();
    void *doomed = Result(list, LIST_NEW_JOB);
    /* The setup and both parts have to be fetched before the deletion, since a dead job hands out
       nothing. */
    void *setup = SetupOf(doomed);
    void *condition = Result(doomed, JOB_ADD_CONDITION);
    void *action = Result(doomed, JOB_ADD_ACTION);
    void *survivor;
    WatcherInit(&watcher, 1);
    SetPointer(doomed, JOB_ADD_WATCHER, &watcher.Intf);

    SetPointer(list, LIST_DELETE_JOB, doomed);
    CHECK(watcher.LastJob == doomed);
    /* made after the end, where the heap may well reuse the freed job's memory */
    survivor = NewSurvivor(list);
    /* Uses the pointer the watcher was given, as a plug-in would that kept it from the notice. */
    CheckDeadJob(watcher.LastJob, setup);
    CheckDeadPart(condition);
    CheckDeadPart(action);
    SetPointer(list, LIST_DELETE_JOB, doomed);
    /* The action belonged to the deleted job. If its pointer were mistaken for the survivor's own
       action, CheckSurvivor would find a count of 0. */
    SetPointer(survivor, JOB_REMOVE_PART, action);
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 1);
    CheckSurvivor(survivor);
    Stop(list);
}

static void StalePartAnswersNothingAndReachesNoOtherPart(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *removed = Result(job, JOB_ADD_CONDITION);
    void *next;
    SetPointer(job, JOB_REMOVE_PART, removed);
    /* Added after the removal, when the heap may hand out the same memory again; the old pointer
       must not lead to this part. */
    next = Result(job, JOB_ADD_CONDITION);
    CheckDeadPart(removed);
    SetPointer(job, JOB_REMOVE_PART, removed);
    CHECK_EQ_INT(Word(job, JOB_GET_CONDITION_COUNT), 1);
    CHECK(ResultAt(job, JOB_GET_CONDITION, 0) == next);
    CHECK(Bool(Word(next, PART_GET_MANDATORY)));
    /* CheckDeadPart has just written plug-in id 7 through the stale pointer. Finding it here would
       mean that the write reached the new part. */
    CHECK_EQ_INT(Word(next, PART_GET_PLUGIN_ID) & 0xFFFF, 0);
    Stop(list);
}

/* A careless caller's variable may hold an object whose Release faults: the result comes all the
 * same, from a live interface as from a stale one. */
static void AFaultReleasingWhatTheVariableHeldIsDropped(void)
{
    void *list = Start();
    void *job = Result(list, LIST_NEW_JOB);
    void *stale = Result(list, LIST_NEW_JOB);
    void *result = &FaultingObject;
    /* Leaves one job in the list, so index 0 below is the live one, while stale stands for an
       interface whose object has ended. */
    SetPointer(list, LIST_DELETE_JOB, stale);
    /* Called through OP directly, because ResultAt starts from NULL and would leave nothing to
       release. */
    OP(list, LIST_GET_JOB, ResultAtFn)(&result, list, 0);
    CHECK(result == job);
    result = &FaultingObject;
    OP(stale, JOB_GET_CONDITION, ResultAtFn)(&result, stale, 0);
    CHECK(result == NULL);
    Stop(list);
}

/* Pointers kept past UnloadPlugin stay harmless while the library is loaded, and the careless
 * calls before it leave the job file intact. */
static void StalePointersAfterUnloadAndTheFileSaved(void)
{
    void *list = Start();
    void *kept = NewSurvivor(list);
    void *keptSetup = SetupOf(kept);
    void *keptAction = ResultAt(kept, JOB_GET_ACTION, 0);
    void *doomed = Result(list, LIST_NEW_JOB);
    void *doomedSetup = SetupOf(doomed);
    void *doomedPart = Result(doomed, JOB_ADD_CONDITION);
    void *gate = list;
    char *data = FakeText("cfg");
    /* Read before UnloadPlugin, after which the job answers 0; it is needed to find the job again
       in the second start. */
    int32_t id = (int32_t)Word(kept, JOB_GET_ID);
    /* The size is 3, so just the letters count as data, without the terminating zero. */
    OP(keptAction, PART_SET_DATA, SetDataFn)(keptAction, 3, data);
    SetPointer(list, LIST_DELETE_JOB, doomed);
    CheckDeadJob(doomed, doomedSetup);
    CheckDeadPart(doomedPart);

    /* The library itself stays loaded until BrisvelFree below. The calls in between need its code
       and tables in memory. */
    Dll.UnloadPlugin(0);
    CheckDeadJob(kept, keptSetup);
    CheckDeadPart(keptAction);
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 0);
    CHECK(ResultAt(list, LIST_GET_JOB, 0) == NULL);
    CHECK(ResultAt(list, LIST_GET_JOB_BY_ID, id) == NULL);
    /* The list's end holds for creating too: a job made now could no longer be saved. */
    CHECK(Result(list, LIST_NEW_JOB) == NULL);
    SetPointer(list, LIST_DELETE_JOB, kept);
    Dll.ControlGate((IJobList **)&gate); /* releases the stale list it holds, then finds none */
    CHECK(gate == NULL);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
    /* Counted after the unload, so the DLL must have given back what it took from the host,
       whatever stale calls came in between. */
    CHECK_EQ_INT(Host.HostRefs + Host.ControlRefs + Host.DirectoryRefs, 0);

    /* Start would delete the jobs read from the file, which are what is checked here. */
    list = StartOnTheFile();
    /* The survivor alone: the job deleted before the unload was not saved. Its id has stayed the
       same, so it can be looked up with the value from the first run. */
    CHECK_EQ_INT(Word(list, LIST_GET_COUNT), 1);
    kept = ResultAt(list, LIST_GET_JOB_BY_ID, id);
    CHECK(kept != NULL);
    /* Without a job the calls below would go through NULL and crash, hiding the failed check. */
    if (kept) {
        int32_t size = 0;
        CheckSurvivor(kept);
        keptAction = ResultAt(kept, JOB_GET_ACTION, 0);
        OP(keptAction, PART_GET_DATA, GetDataFn)(keptAction, &size, (void **)&data);
        CHECK_EQ_INT(size, 3);
        /* The size is tested first, so that memcmp does not read past a shorter block. */
        CHECK(size == 3 && memcmp(data, "cfg", 3) == 0);
    }
    Stop(list);
}

int main(void)
{
    /* Each test loads the DLL and unloads it again, so none relies on what an earlier one did.
       They share Dll and Host, however, and so cannot run side by side. */
    RUN(PositionsOutsideTheListYieldNil);
    RUN(InterfaceResultsReleaseWhatTheVariableHeld);
    RUN(NewJobStartsHiddenEmptyAndWithAFreshId);
    RUN(QueryInterfaceAnswersAndIdentity);
    RUN(PartCountsRiseAndReleaseAnswersMinusOne);
    RUN(CountsSitActionsFirstAtTwelveAndThirteen);
    RUN(ArgumentsAreReadAtTheirWidth);
    RUN(RemovePartTakesOnlyThisJobsParts);
    RUN(DeleteJobTellsWithoutAskingAndIgnoresStrangers);
    RUN(WatchersAreRegisteredAsOftenAsAdded);
    RUN(NamesTravelInNewBlocks);
    RUN(NilAddressesDoNothing);
    RUN(StaleJobAnswersNothingAndReachesNoOtherJob);
    RUN(StalePartAnswersNothingAndReachesNoOtherPart);
    RUN(AFaultReleasingWhatTheVariableHeldIsDropped);
    RUN(StalePointersAfterUnloadAndTheFileSaved);
    return CheckSummary();
}
