/* The DLL's entry points and lifecycle, through the real Brisvel.dll and a fake host. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/support/Waits.h"

#include <stdio.h>
#include <stdlib.h>

/* Both paths are filled in by main before the first RUN, from the program's own path, so no test
   depends on the current directory. */
static char ChildExitPath[MAX_PATH];
static char JobPath[MAX_PATH];

/* The array order is the ordinal order: ordinal 13 reads names[12], "GetPluginData". A name
   inserted in the middle shifts the expectation for each one after it. */
static void ExportsCarryTheirOrdinals(void)
{
    static const char *const names[] = {
        "GetStaticFunction", "ControlGate",      "InvokeAddon",       "PerformActionFunction", "CheckConditionFunction",
        "InvokeMonitorFunction", "ConfigureFunction", "GetMonitorDetails", "GetFunctionData",   "Configure",
        "About",             "GetFunctionsCount", "GetPluginData",    "UnloadPlugin",          "UnregisterPlugin",
        "RegisterPlugin",    "LoadPlugin",
    };
    BrisvelDll dll = BrisvelLoad();
    int ordinal;
    for (ordinal = 1; ordinal <= 17; ++ordinal) {
        FARPROC byName = GetProcAddress(dll.Module, names[ordinal - 1]);
        /* Without this check a name missing together with its ordinal would pass the next line, as
           NULL == NULL. */
        CHECK(byName != NULL);
        CHECK(byName == GetProcAddress(dll.Module, MAKEINTRESOURCEA(ordinal)));
    }
    /* The one routine exported twice: by name at 13, and at 18 without a name. */
    CHECK(GetProcAddress(dll.Module, MAKEINTRESOURCEA(18)) == GetProcAddress(dll.Module, "GetPluginData"));
    CHECK(GetProcAddress(dll.Module, MAKEINTRESOURCEA(19)) == NULL);
    BrisvelFree(&dll);
}

/* Two calls with different hosts show that the DLL holds one reference to the latest host: the
   second call takes the count of the first host back to 0, and the second host's drops only when
   the library is freed. */
static void GetPluginDataReportsIdentityInFreshBlocks(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host, second;
    uint32_t kindSlot = 0xAAAAAAAAu; /* only the low 16 bits are the plug-in's to write */
    char *shortName = NULL, *description = NULL;
    int32_t first = 0, last = 0;
    HICON icon = NULL;
    FakeHostInit(&host);
    FakeHostInit(&second);

    dll.GetPluginData(&host.Host, (uint16_t *)&kindSlot, &shortName, &description, &first, &last, &icon);
    CHECK_EQ_INT(kindSlot, 0xAAAA0003u);
    CHECK_EQ_STR(shortName, "Sheduler");
    CHECK_EQ_INT(GlobalSize(shortName), 10);
    CHECK_EQ_STR(description, "Quorvane scheduler addon");
    /* The text has 24 characters, so 25 leaves room for just the terminator. */
    CHECK_EQ_INT(GlobalSize(description), 25);
    CHECK_EQ_INT(first, 110);
    CHECK_EQ_INT(last, 110);
    CHECK(icon != NULL);
    CHECK_EQ_INT(host.HostRefs, 1);
    /* The caller owns both strings and frees them with GlobalFree; the second call below must hand
       out new blocks, not these. */
    GlobalFree(shortName);
    GlobalFree(description);

    dll.GetPluginData(&second.Host, (uint16_t *)&kindSlot, &shortName, &description, &first, &last, &icon);
    CHECK_EQ_INT(host.HostRefs, 0);
    CHECK_EQ_INT(second.HostRefs, 1);
    GlobalFree(shortName);
    GlobalFree(description);
    BrisvelFree(&dll);
    CHECK_EQ_INT(second.HostRefs, 0);
}

/* When the host refuses its control interface, LoadPlugin has to stop at once: the log may hold
   nothing after the query, and there is no job list to hand out. Unloading after such a failed
   load must still work, and the host reference goes when the library is freed. */
static void LoadPluginWithoutHostControlCreatesNothing(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list = NULL;
    FakeHostInit(&host);
    host.RefuseControl = 1;
    CHECK(BrisvelStart(&dll, &host.Host) == 0);
    CHECK_EQ_STR(host.Log, "QueryInterface(IHostControl);");
    dll.ControlGate(&list);
    CHECK(list == NULL);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    CHECK_EQ_INT(host.HostRefs, 0);
    FakeHostDone(&host);
}

/* The log is compared as a whole string, so an added, missing or reordered call fails. It is
   cleared between the phases, which lets each comparison cover load, unload or library release
   alone. */
static void LoadAndUnloadCallTheHostInOrder(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    uint16_t kind;
    char *shortName, *description;
    int32_t first, second;
    HICON icon;
    BvBool loaded;
    FakeHostInit(&host);
    dll.GetPluginData(&host.Host, &kind, &shortName, &description, &first, &second, &icon);
    GlobalFree(shortName);
    GlobalFree(description);

    loaded = dll.LoadPlugin(0);
    CHECK(loaded == 1);
    CHECK_EQ_STR(host.Log, "QueryInterface(IHostControl);AddAddonEntry(0,Quorvane scheduler/19,1,0,3,1);"
                           "AnnounceLoad(3,1);GetPluginDirectory;");
    CHECK_EQ_INT(host.ControlRefs, 1);
    CHECK_EQ_INT(host.DirectoryRefs, 1);

    FakeHostClearLog(&host);
    dll.UnloadPlugin(0);
    CHECK_EQ_STR(host.Log, "RemoveAddonEntry(7);AnnounceUnload(3,1);");
    /* kept until the library unloads, then given back in this order */
    CHECK_EQ_INT(host.HostRefs + host.ControlRefs + host.DirectoryRefs, 3);
    FakeHostClearLog(&host);
    BrisvelFree(&dll);
    CHECK_EQ_STR(host.Log, "Release(HostControl);Release(Host);Release(Directory);");
    CHECK_EQ_INT(host.HostRefs + host.ControlRefs + host.DirectoryRefs, 0);
    CHECK_EQ_INT(host.LiveObjects, 0);
    FakeHostDone(&host);
}

/* A handle of 0 from the host means that no entry was added, so unloading skips RemoveAddonEntry
   but still announces itself. */
static void NoAddonHandleMeansNoRemoval(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    FakeHostInit(&host);
    /* Set before the start, because the entry is added during LoadPlugin. */
    host.NextAddonHandle = 0;
    CHECK(BrisvelStart(&dll, &host.Host));
    FakeHostClearLog(&host);
    dll.UnloadPlugin(0);
    CHECK_EQ_STR(host.Log, "AnnounceUnload(3,1);");
    BrisvelFree(&dll);
    FakeHostDone(&host);
}

/* A stand-in for whatever a caller's variable held before ControlGate. */
static long HeldReleases;
static uint32_t BV_CALL HeldRelease(IJobList *self)
{
    (void)self;
    return (uint32_t)++HeldReleases;
}

/* Asks for the list before load, while loaded and after unload. ControlGate acts like an
   assignment to a counted pointer: it releases what the variable held, then stores the list or
   NULL. */
static void ControlGateHandsOutTheListWhileItExists(void)
{
    static IJobListVtbl heldVtbl;
    IJobList held = {&heldVtbl};
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list = &held;
    /* Release is the only filled slot; the static table leaves the others null, so a call to
       another method on the held object would crash the test. */
    heldVtbl.Release = HeldRelease;
    FakeHostInit(&host);

    dll.ControlGate(&list);
    CHECK(list == NULL);
    CHECK_EQ_INT(HeldReleases, 1);

    CHECK(BrisvelStart(&dll, &host.Host));
    /* The first call left NULL here, so the held object is put back to give the second call
       something to release; the count then goes from 1 to 2. */
    list = &held;
    dll.ControlGate(&list);
    CHECK_EQ_INT(HeldReleases, 2);
    CHECK(list != NULL);
    if (list)
        CHECK_EQ_INT(((int32_t(BV_CALL *)(IJobList *))BV_SLOT(list, 3))(list), 0); /* GetCount */

    dll.UnloadPlugin(0);
    dll.ControlGate(&list); /* releasing the list's own uncounted reference is harmless */
    CHECK(list == NULL);
    BrisvelFree(&dll);
    FakeHostDone(&host);
}

/* No host is given here: these answers must not depend on GetPluginData or LoadPlugin having run. */
static void FixedAnswersOfThePluginsOwnFunction(void)
{
    BrisvelDll dll = BrisvelLoad();
    int32_t index, kind, value;
    char *name;
    uint32_t flagSlot;
    BvBool result;
    void *data = (void *)0x1234;
    int32_t size = 5;
    char *text = (char *)0x5678;

    CHECK_EQ_INT(dll.GetFunctionsCount(), 1);
    /* The step of 4 yields just -1 and 3, both outside the single function's range, and both must
       get the same description. */
    for (index = -1; index <= 3; index += 4) {
        /* Reset on each pass, so that values left from index -1 cannot satisfy the checks for
           index 3. */
        kind = value = 0;
        /* Only the low byte may be written: 0xAAAAAAFF has to become 0xAAAAAA00, with the upper
           three bytes untouched. */
        flagSlot = 0xAAAAAAFFu;
        dll.GetFunctionData(index, &kind, &value, &name, (BvBool *)&flagSlot);
        CHECK_EQ_INT(kind, 4);
        CHECK_EQ_INT(value, 1);
        CHECK_EQ_STR(name, "Quorvane Sheduler");
        CHECK_EQ_INT(GlobalSize(name), 18);
        CHECK_EQ_INT(flagSlot, 0xAAAAAA00u);
        GlobalFree(name);
    }
    /* 7 is neither answer, so a function that leaves the result unwritten is noticed. */
    result = 7;
    dll.CheckConditionFunction(0, NULL, &result, NULL, 0);
    CHECK_EQ_INT(result, 0);
    result = 7;
    dll.PerformActionFunction(0, &result, NULL, 0);
    CHECK_EQ_INT(result, 1);
    CHECK(dll.ConfigureFunction(0, &data, &size, &text) != 0);
    /* The three arguments are markers, compared but not dereferenced here; the call must report
       success and leave them as they were. */
    CHECK(data == (void *)0x1234 && size == 5 && text == (char *)0x5678);
    CHECK(dll.RegisterPlugin(0) == 1);
    dll.UnregisterPlugin(0);
    BrisvelFree(&dll);
}

/* Boolean arguments are the low byte of their slot: 2 is true, 0x100 is false. */
static void BooleanArgumentsAreTheLowByte(void)
{
    /* These types widen the boolean to 32 bits, so that values such as 0x100 reach the DLL whole
       instead of being narrowed by the compiler. */
    typedef void(BV_CALL * NewJobFn)(IJob **, IJobList *);
    typedef HRESULT(BV_CALL * QueryFn)(void *, const GUID *, void **);
    typedef void(BV_CALL * SetWideFn)(void *, uint32_t);
    typedef uint32_t(BV_CALL * GetWideFn)(void *);
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list = NULL;
    IJob *job = NULL;
    void *setup = NULL;
    FakeHostInit(&host);
    CHECK(BrisvelStart(&dll, &host.Host));
    dll.ControlGate(&list);
    ((NewJobFn)BV_SLOT(list, 6))(&job, list);
    CHECK(((QueryFn)BV_SLOT(job, 0))(job, &IID_IJobSetup, &setup) == BV_S_OK);

    ((SetWideFn)BV_SLOT(setup, 4))(setup, 0x100); /* SetHidden */
    /* 0x100 has a low byte of 0 and must read back as false, while 2 below must read back as true.
       The mask drops the upper bits of the return register, which carry no meaning for a one-byte
       result. */
    CHECK_EQ_INT(((GetWideFn)BV_SLOT(setup, 5))(setup) & 0xFF, 0);
    ((SetWideFn)BV_SLOT(setup, 4))(setup, 2);
    CHECK(((GetWideFn)BV_SLOT(setup, 5))(setup) & 0xFF);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
}

/* At process exit the host's objects may be gone: the DLL must not call them then. */
static void ProcessExitCallsNoHostObject(void)
{
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    /* Starts at a failing value, so an exit code that could not be read is not taken for success. */
    DWORD code = 99;
    /* MAX_PATH already counts the terminator; the two extra bytes are for the quotes, which keep a
       path with spaces in one piece. */
    char command[MAX_PATH + 2];
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    snprintf(command, sizeof command, "\"%s\"", ChildExitPath);
    CHECK(CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process));
    if (WaitForSingleObject(process.hProcess, WAIT_MS) != WAIT_OBJECT_0) {
        printf("dll_exit_child.exe did not end within %d s\n", WAIT_MS / 1000);
        /* A child that hangs is ended with a nonzero code, so the check at the end fails as well. */
        TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CHECK_EQ_INT(code, 0);
}

int main(void)
{
    char *slash;
    GetModuleFileNameA(NULL, ChildExitPath, MAX_PATH);
    slash = strrchr(ChildExitPath, '\\');
    /* Without a backslash the whole buffer is replaced by the bare name. */
    strcpy(slash ? slash + 1 : ChildExitPath, "dll_exit_child.exe");
    /* The plug-in reads and writes vintara.job beside the program: each run starts without one. */
    strcpy(JobPath, ChildExitPath);
    strcpy(strrchr(JobPath, '\\') ? strrchr(JobPath, '\\') + 1 : JobPath, "vintara.job");
    DeleteFileA(JobPath);

    RUN(ExportsCarryTheirOrdinals);
    RUN(GetPluginDataReportsIdentityInFreshBlocks);
    RUN(LoadPluginWithoutHostControlCreatesNothing);
    RUN(LoadAndUnloadCallTheHostInOrder);
    RUN(NoAddonHandleMeansNoRemoval);
    /* Expects an empty list, so it runs before BooleanArgumentsAreTheLowByte, which makes a job:
       the job file is deleted only before the first test and after the last. */
    RUN(ControlGateHandsOutTheListWhileItExists);
    RUN(FixedAnswersOfThePluginsOwnFunction);
    RUN(BooleanArgumentsAreTheLowByte);
    RUN(ProcessExitCallsNoHostObject);
    DeleteFileA(JobPath);
    return CheckSummary();
}
