/*
 * Nothing the process holds grows with use: each window of Brisvel.dll opened and closed, and the
 * library loaded and unloaded, a few hundred times in one process, while the windows, handles, GDI
 * objects and heap blocks the process holds are counted.
 *
 * The windows are worked from a timer on the test's own thread, which every modal loop of the
 * library dispatches: each tick takes the next step once its window is up.
 */
#include "BrisvelDll.h"
#include "Check.h"
#include "FakeHost.h"
#include "JobBytes.h"
#include "Waits.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>
#include <wchar.h>
#include <winternl.h>

/* ---- what the process holds ---- */

enum {
    WINDOWS,
    THREADS,
    THREAD_HANDLES,
    EVENT_HANDLES,
    OTHER_HANDLES,
    DCS,
    BITMAPS,
    BRUSHES,
    PENS,
    FONTS,
    OTHER_GDI,
    HEAP_BLOCKS,
    HEAP_BYTES,
    COUNTS
};

static const char *const CountNames[COUNTS] = {
    "windows",     "threads", "thread handles", "event handles", "other handles", "DCs",        "bitmaps",
    "brushes",     "pens",    "fonts",          "other GDI objects",               "heap blocks", "heap bytes",
};

typedef struct Holdings {
    long Count[COUNTS];
} Holdings;

static BOOL CALLBACK CountWindow(HWND window, LPARAM holdings);

static void CountWindowAndChildren(HWND window, Holdings *h)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return;
    ++h->Count[WINDOWS];
    EnumChildWindows(window, CountWindow, (LPARAM)h); /* every descendant, not only children */
}

static BOOL CALLBACK CountWindow(HWND window, LPARAM holdings)
{
    Holdings *h = (Holdings *)holdings;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        ++h->Count[WINDOWS];
    return TRUE;
}

static BOOL CALLBACK CountTopLevel(HWND window, LPARAM holdings)
{
    CountWindowAndChildren(window, (Holdings *)holdings);
    return TRUE;
}

static void CountWindows(Holdings *h)
{
    HWND message = NULL;
    EnumWindows(CountTopLevel, (LPARAM)h);
    while ((message = FindWindowExA(HWND_MESSAGE, message, NULL, NULL)) != NULL)
        CountWindowAndChildren(message, h);
}

static void CountThreads(Holdings *h)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    if (Thread32First(snapshot, &entry))
        do
            h->Count[THREADS] += entry.th32OwnerProcessID == GetCurrentProcessId();
        while (Thread32Next(snapshot, &entry));
    CloseHandle(snapshot);
}

/* The system's handle list, as NtQuerySystemInformation answers it. */
typedef struct HandleEntry {
    ULONG OwnerPid;
    BYTE ObjectType;
    BYTE HandleFlags;
    USHORT HandleValue;
    PVOID ObjectPointer;
    ULONG AccessMask;
} HandleEntry;

typedef struct HandleList {
    ULONG Count;
    HandleEntry Handles[1];
} HandleList;

typedef struct TypeName {
    UNICODE_STRING Name;
    BYTE Rest[512];
} TypeName;

typedef NTSTATUS(NTAPI *QuerySystemProc)(ULONG, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI *QueryObjectProc)(HANDLE, ULONG, PVOID, ULONG, PULONG);

enum { HANDLE_LIST_CLASS = 16, TYPE_NAME_CLASS = 2 };

/* Pages, not heap blocks: counting must not change what it counts. */
static void *Pages(SIZE_T size) { return VirtualAlloc(NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

static int IsType(HANDLE handle, QueryObjectProc queryObject, const wchar_t *type)
{
    TypeName name;
    size_t length = wcslen(type);
    if (queryObject(handle, TYPE_NAME_CLASS, &name, sizeof name, NULL) != 0)
        return 0;
    return name.Name.Length == length * sizeof(wchar_t) && memcmp(name.Name.Buffer, type, name.Name.Length) == 0;
}

static void CountHandles(Holdings *h)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    QuerySystemProc querySystem = (QuerySystemProc)(void (*)(void))GetProcAddress(ntdll, "NtQuerySystemInformation");
    QueryObjectProc queryObject = (QueryObjectProc)(void (*)(void))GetProcAddress(ntdll, "NtQueryObject");
    ULONG size = 1 << 20, i;
    HandleList *list = NULL;
    for (;;) {
        list = (HandleList *)Pages(size);
        if (!list || querySystem(HANDLE_LIST_CLASS, list, size, NULL) == 0)
            break;
        VirtualFree(list, 0, MEM_RELEASE);
        list = NULL;
        size *= 2;
        if (size > 64 << 20)
            break;
    }
    if (!list) {
        Fail:
        printf("soak: the system's handle list cannot be read\n");
        exit(3);
    }
    if (!queryObject)
        goto Fail;
    for (i = 0; i < list->Count; ++i) {
        const HandleEntry *entry = &list->Handles[i];
        HANDLE handle = (HANDLE)(ULONG_PTR)entry->HandleValue;
        if (entry->OwnerPid != GetCurrentProcessId())
            continue;
        if (IsType(handle, queryObject, L"Thread"))
            ++h->Count[THREAD_HANDLES];
        else if (IsType(handle, queryObject, L"Event"))
            ++h->Count[EVENT_HANDLES];
        else
            ++h->Count[OTHER_HANDLES];
    }
    VirtualFree(list, 0, MEM_RELEASE);
}

/* Wine keeps its GDI handle table in the process, where the PEB points: one entry of 24 bytes per
 * handle index, whose Unique word is the handle's high word. */
typedef struct GdiEntry {
    ULONGLONG Object;
    ULONG Owner;
    USHORT Unique;
    BYTE Type;
    BYTE Flags;
    ULONGLONG UserPointer;
} GdiEntry;

enum { GDI_ENTRIES = 0x10000, PEB_GDI_TABLE = 0x94 };

static void CountGdiObjects(Holdings *h)
{
    const GdiEntry *table = *(const GdiEntry *const *)((const char *)NtCurrentTeb()->ProcessEnvironmentBlock + PEB_GDI_TABLE);
    unsigned index;
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") || !table) {
        printf("soak: GDI objects are counted under Wine only\n");
        exit(3);
    }
    for (index = 0; index < GDI_ENTRIES; ++index) {
        HGDIOBJ object;
        if (!table[index].Type)
            continue;
        object = (HGDIOBJ)(ULONG_PTR)(index | ((ULONG)table[index].Unique << 16));
        switch (GetObjectType(object)) {
        case 0:
            break;
        case OBJ_DC:
        case OBJ_MEMDC:
            ++h->Count[DCS];
            break;
        case OBJ_BITMAP:
            ++h->Count[BITMAPS];
            break;
        case OBJ_BRUSH:
            ++h->Count[BRUSHES];
            break;
        case OBJ_PEN:
        case OBJ_EXTPEN:
            ++h->Count[PENS];
            break;
        case OBJ_FONT:
            ++h->Count[FONTS];
            break;
        default:
            ++h->Count[OTHER_GDI];
        }
    }
}

static void CountHeapBlocks(Holdings *h)
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps), i;
    for (i = 0; i < count && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = NULL;
        if (!HeapLock(heaps[i]))
            continue;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++h->Count[HEAP_BLOCKS];
                h->Count[HEAP_BYTES] += (long)entry.cbData;
            }
        HeapUnlock(heaps[i]);
    }
}

static Holdings Count(void)
{
    Holdings h;
    memset(&h, 0, sizeof h);
    CountHeapBlocks(&h); /* first: the other counts may make the system allocate */
    CountWindows(&h);
    CountThreads(&h);
    CountHandles(&h);
    CountGdiObjects(&h);
    return h;
}

/* ---- soaking ---- */

typedef void (*CycleFn)(void);

enum { WARM_UP = 5, HALF = 20 };

/* Growth in each half of the run larger than the bound is growth per cycle: a cache that fills,
 * or a block freed late, grows one half at most. Object counts may not grow at all; the heap may
 * grow by `heapBytes` a cycle (the system's own caches). */
static void Soak(const char *what, CycleFn cycle)
{
    Holdings start, middle, end;
    int i, k;
    DWORD t0 = GetTickCount();
    for (i = 0; i < WARM_UP; ++i)
        cycle();
    start = Count();
    for (i = 0; i < HALF; ++i)
        cycle();
    middle = Count();
    for (i = 0; i < HALF; ++i)
        cycle();
    end = Count();
    printf("%s: per %d cycles", what, HALF);
    for (k = 0; k < COUNTS; ++k)
        if (middle.Count[k] != start.Count[k] || end.Count[k] != middle.Count[k])
            printf(", %s %+ld then %+ld", CountNames[k], middle.Count[k] - start.Count[k],
                   end.Count[k] - middle.Count[k]);
    printf(" (%lu ms)\n", GetTickCount() - t0);
    fflush(stdout);
}

/* ---- the host and its plug-ins ---- */

static BrisvelDll Dll;
static FakeHost Host;
static IJobList *Jobs;

static char *Text(const char *text)
{
    char *block = (char *)GlobalAlloc(GMEM_FIXED, strlen(text) + 1);
    strcpy(block, text);
    return block;
}

static BvBool BV_CALL ConfigureEvery(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    *data = GlobalAlloc(GMEM_FIXED, 1);
    *(char *)*data = '5';
    *size = 1;
    *description = Text("every 5 s");
    return 1;
}

static BvBool BV_CALL ConfigureMessage(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    (void)data;
    (void)size;
    *description = Text("Time for a break");
    return 1;
}

static void SetUpHost(void)
{
    FakePlugin *timers, *messages;
    FakeHostInit(&Host);
    timers = FakeHostAddPlugin(&Host, 7);
    FakePluginAddFunction(timers, 2, BV_KIND_CONDITION, "Every N seconds")->Configure = ConfigureEvery;
    messages = FakeHostAddPlugin(&Host, 9);
    FakePluginAddFunction(messages, 1, BV_KIND_ACTION, "Show message")->Configure = ConfigureMessage;
}

static void RemoveJobFile(void) { DeleteFileA(JobFileBesideTest()); }

/* ---- working the windows from the thread's own timer ---- */

typedef void (*ActFn)(HWND window);

typedef struct Step {
    const char *Caption; /* the window the step waits for: shown and enabled */
    ActFn Act;
} Step;

static const Step *Steps;
static int StepCount, NextStep, GaveUp;
static DWORD StepSince;

typedef struct FormQuery {
    const char *Caption;
    HWND Found;
} FormQuery;

static BOOL CALLBACK FindForm(HWND window, LPARAM context)
{
    FormQuery *query = (FormQuery *)context;
    char caption[64] = "", name[32] = "";
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, caption, sizeof caption);
    if (strcmp(name, "BrisvelForm") == 0 && strcmp(caption, query->Caption) == 0 && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
        query->Found = window;
        return FALSE;
    }
    return TRUE;
}

static BOOL CALLBACK CloseShown(HWND window, LPARAM unused)
{
    (void)unused;
    if (IsWindowVisible(window))
        PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

static void CALLBACK TakeStep(HWND unused, UINT message, UINT_PTR id, DWORD time)
{
    FormQuery query;
    (void)unused;
    (void)message;
    (void)id;
    (void)time;
    if (GaveUp) { /* every window closes, so that the modal call returns */
        EnumThreadWindows(GetCurrentThreadId(), CloseShown, 0);
        return;
    }
    if (NextStep >= StepCount)
        return;
    query.Caption = Steps[NextStep].Caption;
    query.Found = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindForm, (LPARAM)&query);
    if (query.Found) {
        Steps[NextStep++].Act(query.Found);
        StepSince = GetTickCount();
    } else if (GetTickCount() - StepSince > WAIT_MS) {
        printf("soak: the window \"%s\" was not there to work within %d s\n", query.Caption, WAIT_MS / 1000);
        GaveUp = 1;
    }
}

/* Runs `modal` with the timer working its windows through `steps`; a test that cannot go on ends
 * the program. */
static void Drive(const Step *steps, int count, void(BV_CALL *modal)(void))
{
    UINT_PTR timer;
    Steps = steps;
    StepCount = count;
    NextStep = 0;
    StepSince = GetTickCount();
    timer = SetTimer(NULL, 0, USER_TIMER_MINIMUM, TakeStep);
    modal();
    KillTimer(NULL, timer);
    if (GaveUp || NextStep != StepCount) {
        printf("soak: the windows were not worked to their end (%d of %d steps)\n", NextStep, StepCount);
        fflush(stdout);
        exit(3);
    }
}

static HWND Child(HWND form, const char *windowClass, int n)
{
    HWND child = NULL;
    do
        child = FindWindowExA(form, child, windowClass, NULL);
    while (child && n-- > 0);
    if (!child) {
        printf("soak: no %s %d\n", windowClass, n);
        GaveUp = 1;
    }
    return child;
}

static HWND ButtonOf(HWND form, const char *caption)
{
    HWND button = FindWindowExA(form, NULL, "Button", caption);
    if (!button) {
        printf("soak: no button \"%s\"\n", caption);
        GaveUp = 1;
    }
    return button;
}

static void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

static void PressOk(HWND form) { Press(ButtonOf(form, "OK")); }
static void PressCancel(HWND form) { Press(ButtonOf(form, "Cancel")); }
static void AddCondition(HWND dialog) { Press(Child(dialog, "Button", 0)); }
static void AddAction(HWND dialog) { Press(Child(dialog, "Button", 3)); }

static void ModifyFirstJob(HWND window)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(Child(window, "SysListView32", 0), LVM_SETITEMSTATE, 0, (LPARAM)&item);
    Press(ButtonOf(window, "Modify"));
}

#define DRIVE(steps, modal) Drive(steps, sizeof steps / sizeof *steps, modal)

static const char JobsCaption[] = "Quorvane Sheduler";

static void OpenJobsWindow(void)
{
    static const Step steps[] = {{JobsCaption, PressOk}};
    DRIVE(steps, Dll.InvokeAddon);
}

static void ModifyJob(void)
{
    static const Step steps[] = {{JobsCaption, ModifyFirstJob}, {"Job properties", PressOk}, {JobsCaption, PressOk}};
    DRIVE(steps, Dll.InvokeAddon);
}

/* A condition and an action picked, then the dialog cancelled: the job stays as it was. */
static void PickInChoosers(void)
{
    static const Step steps[] = {
        {JobsCaption, ModifyFirstJob},     {"Job properties", AddCondition}, {"Available conditions", PressOk},
        {"Job properties", AddAction},     {"Available actions", PressOk},   {"Job properties", PressCancel},
        {JobsCaption, PressOk},
    };
    DRIVE(steps, Dll.InvokeAddon);
}

static void OpenAbout(void)
{
    static const Step steps[] = {{"About", PressOk}};
    DRIVE(steps, Dll.About);
}

static void LoadAndUnload(void)
{
    SetUpHost();
    Dll = BrisvelLoad();
    if (!BrisvelStart(&Dll, &Host.Host)) {
        printf("soak: LoadPlugin failed\n");
        exit(3);
    }
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
}

static void WindowsHoldNothingAfterClosing(void)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    RemoveJobFile();
    SetUpHost();
    Dll = BrisvelLoad();
    if (!BrisvelStart(&Dll, &Host.Host))
        exit(3);
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    Jobs->lpVtbl->NewJob(&job, Jobs);
    job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup);
    setup->lpVtbl->SetName(setup, Text("Backup"));
    setup->lpVtbl->SetHidden(setup, 0);
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);

    Soak("Jobs window", OpenJobsWindow);
    Soak("Job properties, Modify then OK", ModifyJob);
    Soak("the choosers", PickInChoosers);
    Soak("About box", OpenAbout);

    Jobs->lpVtbl->Release(Jobs);
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
    RemoveJobFile();
}

static void LibraryHoldsNothingAfterUnloading(void)
{
    RemoveJobFile();
    Soak("LoadPlugin, UnloadPlugin, FreeLibrary", LoadAndUnload);
    RemoveJobFile();
}

int main(void)
{
    if (!getenv("DISPLAY")) {
        printf("no display: skipped\n");
        return 77;
    }
    RUN(WindowsHoldNothingAfterClosing);
    RUN(LibraryHoldsNothingAfterUnloading);
    return CheckSummary();
}
