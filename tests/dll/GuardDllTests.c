/* The guard around other binaries' routines, through the real Brisvel.dll under Wine: a routine
 * with the wrong calling convention and routines that write past their blocks, all in
 * MistakeRoutines.dll. The scheduler names each mistake once in its trace (OutputDebugStringW,
 * read here by a vectored handler, as a host that shows trace lines reads it), with the module
 * that made it, and goes on; no neighbouring block is lost. Ticks are run by sending the
 * scheduler's timer window its message. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"

#include <stdio.h>
#include <string.h>

#define SOUND_PLUGIN 7
#define CDECL_PLUGIN 5
#define OVERRUN_PLUGIN 6
#define ACTION_PLUGIN 9
#define OVERRUN_ACTION_PLUGIN 10

static BrisvelDll Dll;
static FakeHost Host;
static HMODULE Mistakes;
static int *MistakeCalls;
static int ActionCalls[4];

/* ---- the trace ---- */

static char Trace[8192], NarrowTrace[8192];

/* OutputDebugStringW raises 0x4001000A with the length and the wide text; some systems raise only
 * the narrow form (0x40010006), and others both, for the same line. Both are kept apart, and the
 * wide one read when there is one. */
static LONG CALLBACK TraceHandler(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    if (record->ExceptionCode == 0x4001000A) {
        size_t used = strlen(Trace);
        WideCharToMultiByte(CP_UTF8, 0, (const wchar_t *)record->ExceptionInformation[1], -1, Trace + used,
                            (int)(sizeof Trace - used - 1), NULL, NULL);
    } else if (record->ExceptionCode == 0x40010006) {
        size_t used = strlen(NarrowTrace);
        strncat(NarrowTrace + used, (const char *)record->ExceptionInformation[1], sizeof NarrowTrace - used - 1);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

/* The lines traced since the test began. */
static const char *Traced(void) { return Trace[0] ? Trace : NarrowTrace; }

static int Occurrences(const char *text)
{
    int count = 0;
    const char *at;
    for (at = strstr(Traced(), text); at; at = strstr(at + 1, text))
        ++count;
    return count;
}

/* ---- the job file ---- */

static void PutPart(Bytes *b, uint16_t plugin, uint16_t function, const char *block, int32_t size)
{
    PutU16(b, plugin);
    PutU16(b, function);
    PutI32(b, size);
    Put(b, block, (size_t)size);
    PutText(b, "");
    PutU8(b, 1);
}

static void PutJob(Bytes *b, int32_t id, uint16_t condition, const char *conditionBlock, uint16_t action,
                   const char *actionBlock)
{
    static const unsigned char never[16] = {0};
    PutI32(b, 1);
    PutI32(b, id);
    PutU8(b, 1);
    PutText(b, "job");
    PutU8(b, 0);
    PutU8(b, 0);
    PutU8(b, 0);
    Put(b, never, sizeof never);
    PutI32(b, 1);
    PutPart(b, condition, 1, conditionBlock, (int32_t)strlen(conditionBlock));
    PutI32(b, 1);
    PutPart(b, action, (uint16_t)(id % 4), actionBlock, (int32_t)strlen(actionBlock));
}

/* Whether the saved file holds a part with exactly this block: its size, then its bytes. */
static int SavedWithBlock(const char *block)
{
    Bytes saved, part = {{0}, 0};
    long size = ReadJobFile(&saved);
    size_t i;
    PutI32(&part, (int32_t)strlen(block));
    Put(&part, block, strlen(block));
    for (i = 0; size > 0 && i + part.Size <= (size_t)size; ++i)
        if (memcmp(saved.Data + i, part.Data, part.Size) == 0)
            return 1;
    return 0;
}

/* ---- the scheduler ---- */

static void BV_CALL Holds(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
{
    (void)index, (void)lastSignaled, (void)data, (void)size;
    *result = 1;
}

static void BV_CALL Act(uint32_t index, BvBool *result, void *data, int32_t size)
{
    (void)result, (void)data, (void)size;
    if (index < 4)
        ++ActionCalls[index];
}

static void Start(const Bytes *jobs)
{
    FakePlugin *plugin;
    memset(ActionCalls, 0, sizeof ActionCalls);
    Trace[0] = NarrowTrace[0] = '\0';
    *MistakeCalls = 0;
    WriteJobFile(jobs->Data, jobs->Size);
    FakeHostInit(&Host);
    plugin = FakeHostAddPlugin(&Host, SOUND_PLUGIN);
    plugin->Check = Holds;
    FakePluginAddFunction(plugin, 1, BV_KIND_CONDITION, "holds");
    plugin = FakeHostAddPlugin(&Host, CDECL_PLUGIN);
    plugin->Check = (BvCheckConditionRoutine)(void (*)(void))GetProcAddress(Mistakes, "CdeclCheck");
    FakePluginAddFunction(plugin, 1, BV_KIND_CONDITION, "cdecl");
    plugin = FakeHostAddPlugin(&Host, OVERRUN_PLUGIN);
    plugin->Check = (BvCheckConditionRoutine)(void (*)(void))GetProcAddress(Mistakes, "OverrunCheck");
    FakePluginAddFunction(plugin, 1, BV_KIND_CONDITION, "overrun");
    plugin = FakeHostAddPlugin(&Host, ACTION_PLUGIN);
    plugin->Action = Act;
    FakePluginAddFunction(plugin, 1, BV_KIND_ACTION, "one");
    FakePluginAddFunction(plugin, 2, BV_KIND_ACTION, "two");
    FakePluginAddFunction(plugin, 3, BV_KIND_ACTION, "three");
    plugin = FakeHostAddPlugin(&Host, OVERRUN_ACTION_PLUGIN);
    plugin->Action = (BvPerformActionRoutine)(void (*)(void))GetProcAddress(Mistakes, "OverrunAction");
    FakePluginAddFunction(plugin, 1, BV_KIND_ACTION, "overrun");
    FakePluginAddFunction(plugin, 2, BV_KIND_ACTION, "overrun");
    FakePluginAddFunction(plugin, 3, BV_KIND_ACTION, "overrun");
    Dll = BrisvelLoad();
    CHECK(BrisvelStart(&Dll, &Host.Host));
}

/* Runs `count` ticks as the scheduler's timer does. */
static void Ticks(int count)
{
    HWND timer = FindWindowExA(HWND_MESSAGE, NULL, "BrisvelTickTimer", NULL);
    CHECK(timer != NULL);
    while (timer && count-- > 0)
        SendMessageA(timer, WM_TIMER, 1, 0);
}

static void Stop(void)
{
    Dll.UnloadPlugin(0);
    CHECK_EQ_INT(Host.LiveObjects, 0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
}

/* ---- tests ---- */

static void CdeclRoutineIsNamedOnceAndItsCallsFail(void)
{
    Bytes b = {{0}, 0};
    volatile int beside = 0x5AFE; /* a local of this frame, which a wrong stack would show */
    PutI32(&b, 2);
    PutJob(&b, 1, CDECL_PLUGIN, "", ACTION_PLUGIN, "");
    PutJob(&b, 2, SOUND_PLUGIN, "", ACTION_PLUGIN, "");
    Start(&b);
    Ticks(3);
    CHECK_EQ_INT(*MistakeCalls, 3);
    CHECK_EQ_INT(ActionCalls[1], 0); /* the routine answered "holds", but its call failed */
    CHECK_EQ_INT(ActionCalls[2], 3); /* the other job goes on */
    CHECK_EQ_INT(Occurrences("MistakeRoutines.dll: CheckConditionFunction took 0 bytes of arguments off the stack, "
                             "not 20: declare it BV_CALL"),
                 1);
    CHECK_EQ_INT(Occurrences("Brisvel.dll"), 0);
    CHECK_EQ_INT(beside, 0x5AFE);
    Stop();
    printf("  trace: %s", Traced());
}

static void OverrunIsNamedAndTheNextBlockKept(void)
{
    /* The reader allocates each job's blocks in file order: the action block of a job, then the
     * condition block of the next, lie side by side. */
    Bytes b = {{0}, 0};
    PutI32(&b, 3);
    PutJob(&b, 1, OVERRUN_PLUGIN, "ABCDEFGH", ACTION_PLUGIN, "first neighbour");
    PutJob(&b, 2, SOUND_PLUGIN, "second neighbour", OVERRUN_ACTION_PLUGIN, "IJKLMNOP");
    PutJob(&b, 3, SOUND_PLUGIN, "third neighbour", ACTION_PLUGIN, "its action");
    Start(&b);
    Ticks(2);
    CHECK_EQ_INT(*MistakeCalls, 4);
    CHECK_EQ_INT(ActionCalls[1], 2); /* an overrun is named; the call itself stands */
    CHECK_EQ_INT(ActionCalls[3], 2);
    CHECK_EQ_INT(Occurrences("MistakeRoutines.dll: CheckConditionFunction wrote past the end of its 8-byte block"), 1);
    CHECK_EQ_INT(Occurrences("MistakeRoutines.dll: PerformActionFunction wrote past the end of its 8-byte block"), 1);
    Stop();
    CHECK(SavedWithBlock("ABCDEFGH"));
    CHECK(SavedWithBlock("IJKLMNOP"));
    CHECK(SavedWithBlock("first neighbour"));
    CHECK(SavedWithBlock("second neighbour"));
    CHECK(SavedWithBlock("third neighbour"));
    CHECK(SavedWithBlock("its action"));
    printf("  trace: %s", Traced());
}

int main(void)
{
    PVOID handler = AddVectoredExceptionHandler(1, TraceHandler);
    Mistakes = LoadLibraryA("MistakeRoutines.dll");
    if (!Mistakes) {
        printf("MistakeRoutines.dll did not load\n");
        return 1;
    }
    MistakeCalls = (int *)GetProcAddress(Mistakes, "MistakeCalls");
    RUN(CdeclRoutineIsNamedOnceAndItsCallsFail);
    RUN(OverrunIsNamedAndTheNextBlockKept);
    DeleteFileA(JobFileBesideTest());
    FreeLibrary(Mistakes);
    RemoveVectoredExceptionHandler(handler);
    return CheckSummary();
}
