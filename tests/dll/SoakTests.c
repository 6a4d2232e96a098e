/*
 * Nothing the process holds grows with use: each window of Brisvel.dll opened and closed, and the
 * library loaded and unloaded, a few hundred times in one process under Wine, while the windows,
 * threads, handles, GDI objects, heap blocks and thread-local storage slots of the process are
 * counted.
 *
 * The windows are worked from a timer on the test's own thread, which every modal loop of the
 * library dispatches: each tick takes the next step once its window is up. Wine's own controls
 * keep a little of each window made with them (a static control its font record, a multi-line edit
 * a copy of its text's character classes), so each window's growth is measured against a plain
 * twin: the system's controls of the same classes, styles and texts, made as often.
 */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"
#include "tests/support/Waits.h"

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
    TLS_SLOTS,
    COUNTS
};

static const char *const CountNames[COUNTS] = {
    "windows", "threads", "thread handles", "event handles",     "other handles", "DCs",        "bitmaps",
    "brushes", "pens",    "fonts",          "other GDI objects", "heap blocks",   "heap bytes", "TLS slots",
};

typedef struct Holdings {
    long Count[COUNTS];
} Holdings;

static BOOL CALLBACK CountWindow(HWND window, LPARAM holdings)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        ++((Holdings *)holdings)->Count[WINDOWS];
    return TRUE;
}

static BOOL CALLBACK CountTree(HWND window, LPARAM holdings)
{
    CountWindow(window, holdings);
    EnumChildWindows(window, CountWindow, holdings); /* every descendant, not only children */
    return TRUE;
}

/* The top-level windows, the message-only ones, and everything inside them. The message-only
 * windows of every process are walked one after another: one that goes meanwhile (a test beside
 * this one unloading its library) ends the walk early, which is then made again. */
static void CountWindows(Holdings *h)
{
    int attempt;
    EnumWindows(CountTree, (LPARAM)h);
    for (attempt = 0; attempt < 100; ++attempt) {
        Holdings found;
        HWND message = NULL, next;
        memset(&found, 0, sizeof found);
        while ((next = FindWindowExA(HWND_MESSAGE, message, NULL, NULL)) != NULL) {
            CountTree(next, (LPARAM)&found);
            message = next;
        }
        if (message == NULL || IsWindow(message)) {
            h->Count[WINDOWS] += found.Count[WINDOWS];
            return;
        }
    }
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
    ULONG size, i;
    HandleList *list = NULL;
    for (size = 1 << 20; querySystem && queryObject && !list && size <= 64 << 20; size *= 2) {
        list = (HandleList *)Pages(size);
        if (list && querySystem(HANDLE_LIST_CLASS, list, size, NULL) != 0) {
            VirtualFree(list, 0, MEM_RELEASE);
            list = NULL;
        }
    }
    if (!list) {
        printf("soak: the system's handle list cannot be read\n");
        exit(3);
    }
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
    const GdiEntry *table =
        *(const GdiEntry *const *)((const char *)NtCurrentTeb()->ProcessEnvironmentBlock + PEB_GDI_TABLE);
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

/* A process has 64 thread-local storage slots and 1,024 more, and TlsAlloc gives out the free ones
 * until none is left. */
enum { TLS_SLOTS_IN_ALL = TLS_MINIMUM_AVAILABLE + 1024 };

static void CountTlsSlots(Holdings *h)
{
    static DWORD taken[TLS_SLOTS_IN_ALL];
    long given = 0, i;
    while (given < TLS_SLOTS_IN_ALL && (taken[given] = TlsAlloc()) != TLS_OUT_OF_INDEXES)
        ++given;
    for (i = 0; i < given; ++i)
        TlsFree(taken[i]);
    h->Count[TLS_SLOTS] = TLS_SLOTS_IN_ALL - given;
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
    CountTlsSlots(&h);
    return h;
}

/* ---- the host and its plug-ins ---- */

static BrisvelDll Dll;
static FakeHost Host;
static IJobList *Jobs;

static void SetUpHost(void)
{
    FakePlugin *timers, *messages;
    FakeHostInit(&Host);
    timers = FakeHostAddPlugin(&Host, 7);
    FakePluginAddFunction(timers, 2, BV_KIND_CONDITION, "Every N seconds")->Configure = FakeConfigureEvery;
    messages = FakeHostAddPlugin(&Host, 9);
    FakePluginAddFunction(messages, 1, BV_KIND_ACTION, "Show message")->Configure = FakeConfigureMessage;
}

static void RemoveJobFile(void) { DeleteFileA(JobFileBesideTest()); }

/* ---- working the windows from the thread's own timer ---- */

typedef void (*ActFn)(HWND window);

typedef struct Step {
    const char *Caption; /* the window the step waits for: shown and enabled */
    ActFn Act;
} Step;

/* A window as the driver found it: its frame and its controls, for a plain twin to copy. */
enum { MAX_CONTROLS = 32, MAX_TEXT = 1024, MAX_WINDOWS = 4 };

typedef struct ControlShape {
    char Class[32];
    char Text[MAX_TEXT];
    DWORD Style, ExStyle;
    RECT Rect; /* in the window's client area */
} ControlShape;

typedef struct WindowShape {
    HWND Seen;
    DWORD Style, ExStyle;
    RECT Rect;
    int ControlCount;
    ControlShape Controls[MAX_CONTROLS];
} WindowShape;

typedef struct Census {
    int Taking;
    int WindowCount;
    WindowShape Windows[MAX_WINDOWS];
} Census;

static const Step *Steps;
static int StepCount, NextStep, GaveUp;
static DWORD StepSince;
static Census Shapes;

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

static BOOL CALLBACK TakeControl(HWND control, LPARAM context)
{
    WindowShape *shape = (WindowShape *)context;
    ControlShape *c;
    if (GetParent(control) != shape->Seen || shape->ControlCount == MAX_CONTROLS)
        return TRUE;
    c = &shape->Controls[shape->ControlCount++];
    GetClassNameA(control, c->Class, sizeof c->Class);
    GetWindowTextA(control, c->Text, sizeof c->Text);
    c->Style = (DWORD)GetWindowLongA(control, GWL_STYLE);
    c->ExStyle = (DWORD)GetWindowLongA(control, GWL_EXSTYLE);
    GetWindowRect(control, &c->Rect);
    MapWindowPoints(NULL, shape->Seen, (POINT *)&c->Rect, 2);
    return TRUE;
}

static void TakeShape(HWND window)
{
    WindowShape *shape;
    int i;
    for (i = 0; i < Shapes.WindowCount; ++i)
        if (Shapes.Windows[i].Seen == window)
            return;
    if (Shapes.WindowCount == MAX_WINDOWS)
        return;
    shape = &Shapes.Windows[Shapes.WindowCount++];
    memset(shape, 0, sizeof *shape);
    shape->Seen = window;
    shape->Style = (DWORD)GetWindowLongA(window, GWL_STYLE);
    shape->ExStyle = (DWORD)GetWindowLongA(window, GWL_EXSTYLE);
    GetWindowRect(window, &shape->Rect);
    EnumChildWindows(window, TakeControl, (LPARAM)shape);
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
        if (Shapes.Taking)
            TakeShape(query.Found);
        Steps[NextStep++].Act(query.Found);
        StepSince = GetTickCount();
    } else if (GetTickCount() - StepSince > WAIT_MS) {
        printf("soak: the window \"%s\" was not there to work within %d s\n", query.Caption, WAIT_MS / 1000);
        GaveUp = 1;
    }
}

/* Runs `modal` with the timer working its windows through `steps`. A run that cannot go on ends
 * the program: what it would count is not the windows' doing. */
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

#define DRIVE(steps, modal) Drive(steps, sizeof steps / sizeof *steps, modal)

static HWND Child(HWND form, const char *windowClass, int n)
{
    HWND child = NULL;
    int left = n;
    do
        child = FindWindowExA(form, child, windowClass, NULL);
    while (child && left-- > 0);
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

/* Posted: a click that opens a modal window returns only when it closes. */
static void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

static void SelectFirstLine(HWND list)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, (LPARAM)&item);
}

static void PressOk(HWND form) { Press(ButtonOf(form, "OK")); }

static void ModifyFirstJob(HWND window)
{
    SelectFirstLine(Child(window, "SysListView32", 0));
    Press(ButtonOf(window, "Modify"));
}

/* The Job properties dialog: the buttons under each list add, remove and modify. */
static void AddCondition(HWND dialog) { Press(Child(dialog, "Button", 0)); }

static void RemoveCondition(HWND dialog)
{
    SelectFirstLine(Child(dialog, "SysListView32", 0));
    Press(Child(dialog, "Button", 1));
}

static void AddAction(HWND dialog) { Press(Child(dialog, "Button", 3)); }

static void RemoveAction(HWND dialog)
{
    SelectFirstLine(Child(dialog, "SysListView32", 1));
    Press(Child(dialog, "Button", 4));
}

static const char JobsCaption[] = "Quorvane Sheduler";

static void OpenJobsWindow(void)
{
    static const Step steps[] = {{JobsCaption, PressOk}};
    DRIVE(steps, Dll.InvokeAddon);
}

/* Modify, a condition and an action picked in the choosers and removed again, OK: the job is as it
 * was, and ApplyToJob has run. */
static void ModifyJob(void)
{
    static const Step steps[] = {
        {JobsCaption, ModifyFirstJob},       {"Job properties", AddCondition}, {"Available conditions", PressOk},
        {"Job properties", RemoveCondition}, {"Job properties", AddAction},    {"Available actions", PressOk},
        {"Job properties", RemoveAction},    {"Job properties", PressOk},      {JobsCaption, PressOk},
    };
    DRIVE(steps, Dll.InvokeAddon);
}

static void OpenAbout(void)
{
    static const Step steps[] = {{"About", PressOk}};
    DRIVE(steps, Dll.About);
}

/* ---- plain twins of the windows: the system's own controls, copied from what the driver saw ---- */

static const char TwinClass[] = "SoakTwin";
static HANDLE CommonControls = INVALID_HANDLE_VALUE; /* the library's own, from its manifest */

static void PrepareTwins(void)
{
    WNDCLASSA windowClass;
    ACTCTXA context;
    char path[MAX_PATH];
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = TwinClass;
    RegisterClassA(&windowClass);
    GetModuleFileNameA(Dll.Module, path, sizeof path);
    memset(&context, 0, sizeof context);
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.hModule = Dll.Module;
    context.lpResourceName = MAKEINTRESOURCEA(2);
    CommonControls = CreateActCtxA(&context);
    if (CommonControls == INVALID_HANDLE_VALUE) {
        printf("soak: no activation context from the library's manifest\n");
        exit(3);
    }
}

static void ShowTwin(const WindowShape *shape)
{
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    HWND window = CreateWindowExA(shape->ExStyle, TwinClass, "twin", shape->Style & ~(WS_DISABLED | WS_VISIBLE),
                                  shape->Rect.left, shape->Rect.top, shape->Rect.right - shape->Rect.left,
                                  shape->Rect.bottom - shape->Rect.top, NULL, NULL, GetModuleHandleA(NULL), NULL);
    MSG message;
    int i;
    for (i = 0; i < shape->ControlCount; ++i) {
        const ControlShape *c = &shape->Controls[i];
        HWND control = CreateWindowExA(c->ExStyle, c->Class, c->Text, c->Style, c->Rect.left, c->Rect.top,
                                       c->Rect.right - c->Rect.left, c->Rect.bottom - c->Rect.top, window,
                                       (HMENU)(INT_PTR)(100 + i), GetModuleHandleA(NULL), NULL);
        SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
    }
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    DeleteObject(font);
}

static void ShowTwins(void)
{
    ULONG_PTR cookie;
    int i;
    ActivateActCtx(CommonControls, &cookie);
    for (i = 0; i < Shapes.WindowCount; ++i)
        ShowTwin(&Shapes.Windows[i]);
    DeactivateActCtx(0, cookie);
}

/* ---- soaking ---- */

typedef void (*CycleFn)(void);

enum { WARM_UP = 10 };

/* How much each count grew over each of two equal halves of a run, after a warm-up. */
typedef struct Growth {
    long Half[2][COUNTS];
} Growth;

static Growth Soak(CycleFn cycle, int half)
{
    Growth growth;
    Holdings counted[3];
    int i, k, h;
    for (i = 0; i < WARM_UP; ++i)
        cycle();
    counted[0] = Count();
    for (h = 0; h < 2; ++h) {
        for (i = 0; i < half; ++i)
            cycle();
        counted[h + 1] = Count();
        for (k = 0; k < COUNTS; ++k)
            growth.Half[h][k] = counted[h + 1].Count[k] - counted[h].Count[k];
    }
    return growth;
}

static long Least(const Growth *g, int k) { return g->Half[0][k] < g->Half[1][k] ? g->Half[0][k] : g->Half[1][k]; }
static long Most(const Growth *g, int k) { return g->Half[0][k] > g->Half[1][k] ? g->Half[0][k] : g->Half[1][k]; }

/* Only growth in both halves is growth per cycle: a cache that fills, or a block freed late, grows
 * one of them. A count may grow by what the same cycles grow it in `allowed` (the system's own
 * part of the work), plus `slack` for each cycle (heap blocks and bytes only). */
static void CheckFlat(const char *what, int half, const Growth *ours, const Growth *allowed, const long *slack)
{
    int k;
    printf("%s, %d cycles a half:", what, half);
    for (k = 0; k < COUNTS; ++k)
        if (ours->Half[0][k] || ours->Half[1][k])
            printf(" %s %+ld, %+ld;", CountNames[k], ours->Half[0][k], ours->Half[1][k]);
    printf("\n");
    for (k = 0; k < COUNTS; ++k) {
        long bound = (allowed ? Most(allowed, k) : 0) + (slack ? slack[k] * half : 0);
        if (Least(ours, k) > bound)
            printf("%s: %s grew by %ld and %ld in the two halves, more than %ld\n", what, CountNames[k],
                   ours->Half[0][k], ours->Half[1][k], bound);
        CHECK(Least(ours, k) <= bound);
    }
    fflush(stdout);
}

/* Runs `cycle` again and again, and the plain twins of the windows it works as often. */
static void CheckNothingGrows(const char *what, CycleFn cycle, int half, const long *slack)
{
    Growth ours, twins;
    DWORD start = GetTickCount(), twinned;
    Shapes.WindowCount = 0;
    Shapes.Taking = 1;
    cycle();
    Shapes.Taking = 0;
    ours = Soak(cycle, half);
    twinned = GetTickCount();
    twins = Soak(ShowTwins, half);
    printf("%s: %lu ms, the twins %lu ms\n", what, twinned - start, GetTickCount() - twinned);
    if (Most(&twins, HEAP_BYTES))
        printf("%s: the plain twins grow the heap by %ld bytes in %d cycles\n", what, Most(&twins, HEAP_BYTES), half);
    CheckFlat(what, half, &ours, &twins, slack);
}

/* ---- the tests ---- */

static void LoadAndUnload(void)
{
    SetUpHost();
    Dll = BrisvelLoad();
    if (!BrisvelStart(&Dll, &Host.Host)) {
        printf("soak: LoadPlugin failed\n");
        exit(3);
    }
    OpenAbout(); /* the windows' screen is made, and goes with the library */
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
}

static void WindowsHoldNothingAfterClosing(void)
{
    static const long slack[COUNTS] = {[HEAP_BYTES] = 8};
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    RemoveJobFile();
    SetUpHost();
    Dll = BrisvelLoad();
    if (!BrisvelStart(&Dll, &Host.Host)) {
        printf("soak: LoadPlugin failed\n");
        exit(3);
    }
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    Jobs->lpVtbl->NewJob(&job, Jobs);
    job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup);
    setup->lpVtbl->SetName(setup, FakeText("Backup"));
    setup->lpVtbl->SetHidden(setup, 0);
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);

    CheckNothingGrows("Jobs window", OpenJobsWindow, 20, slack);
    CheckNothingGrows("Job properties: Modify, the choosers, OK", ModifyJob, 15, slack);
    CheckNothingGrows("About box", OpenAbout, 30, slack);

    Jobs->lpVtbl->Release(Jobs);
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
    RemoveJobFile();
}

/* The threads runtime linked into the library keeps a pooled thread record and two locks of every
 * copy of the library that was loaded, 224 bytes in 3 blocks here: it has no teardown. */
static void LibraryHoldsNothingAfterUnloading(void)
{
    static const long slack[COUNTS] = {[HEAP_BLOCKS] = 3, [HEAP_BYTES] = 256};
    RemoveJobFile();
    CheckNothingGrows("LoadPlugin, the About box, UnloadPlugin, FreeLibrary", LoadAndUnload, 40, slack);
    RemoveJobFile();
}

int main(void)
{
    if (!getenv("DISPLAY")) {
        printf("no display: skipped\n");
        return 77;
    }
    Dll = BrisvelLoad(); /* for the twins' common controls, from the library's manifest */
    PrepareTwins();
    BrisvelFree(&Dll);
    RUN(WindowsHoldNothingAfterClosing);
    RUN(LibraryHoldsNothingAfterUnloading);
    ReleaseActCtx(CommonControls);
    return CheckSummary();
}
