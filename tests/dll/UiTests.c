/*
 * The real windows of Brisvel.dll, opened through InvokeAddon and About from a fake host and
 * worked from a second thread as a user would: find the window, press its buttons, read its lists.
 *
 * With the argument "shots" the driver also stops at each window and writes NAME.rect (the
 * window's screen rectangle) into the current folder, then waits until that file is gone: the
 * screenshot script takes the picture meanwhile.
 */
#include "BrisvelDll.h"
#include "Check.h"
#include "FakeHost.h"
#include "JobBytes.h"
#include "Pictures.h"
#include "Waits.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BrisvelDll Dll;
static FakeHost Host;
static IJobList *Jobs;
static int Shots;
static DWORD GuiThread;

/* A test that cannot go on. */
static void Fail(const char *what)
{
    printf("test: %s\n", what);
    fflush(stdout);
    ExitProcess(3);
}

/* ---- the driver's tools ---- */

static void GiveUp(const char *format, const char *what)
{
    char message[256];
    snprintf(message, sizeof message, format, what);
    DriverGiveUp(message);
}

static HWND WaitClassWindow(const char *windowClass, const char *caption)
{
    HWND window = WaitForWindow(windowClass, caption, NULL, WAIT_MS);
    if (!window)
        GiveUp("the window \"%s\" did not open", caption);
    return window;
}

static HWND WaitWindow(const char *caption) { return WaitClassWindow("BrisvelForm", caption); }

static void WaitGone(HWND window)
{
    char caption[128] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (!WaitUntilClosed(window, WAIT_MS))
        GiveUp("the window \"%s\" stayed open", caption);
}

/* The n-th child (from 0, in tab order) of a window class. */
static HWND NthChild(HWND form, const char *windowClass, int n)
{
    HWND child = NULL;
    do
        child = FindWindowExA(form, child, windowClass, NULL);
    while (child && n-- > 0);
    return child;
}

static HWND Button(HWND form, const char *caption)
{
    HWND button = FindWindowExA(form, NULL, "Button", caption);
    if (!button)
        GiveUp("no button \"%s\"", caption);
    return button;
}

/* Posted, so that a click that opens a modal window does not hold the driver. */
static void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

/* A click that opens nothing: done when it returns. */
static void Click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

/* The control that has the keyboard focus on the GUI thread. */
static HWND Focused(void)
{
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GuiThread, &info);
    return info.hwndFocus;
}

static void Key(HWND target, WPARAM key) { PostMessageA(target, WM_KEYDOWN, key, 0); }

/* Lets the GUI thread work through what was posted. */
static void Settle(HWND form)
{
    Sleep(100);
    SendMessageA(form, WM_NULL, 0, 0);
}

/* In the Job properties dialog: AddBtn1, then OK in the chooser, which takes its first line. */
static void AddFirstCondition(HWND dialog)
{
    HWND chooser;
    Press(NthChild(dialog, "Button", 0));
    chooser = WaitWindow("Available conditions");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
}

static int LineCount(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

static const char *LineText(HWND list, int position)
{
    static char text[256];
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.pszText = text;
    item.cchTextMax = sizeof text;
    text[0] = 0;
    SendMessageA(list, LVM_GETITEMTEXTA, position, (LPARAM)&item);
    return text;
}

static void SelectLine(HWND list, int position)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, position, (LPARAM)&item);
}

static int Taken(void *path) { return GetFileAttributesA((const char *)path) == INVALID_FILE_ATTRIBUTES; }

static void Shot(HWND window, const char *name)
{
    char path[64];
    RECT rect;
    FILE *file;
    if (!Shots)
        return;
    SetCursorPos(0, 0); /* no hint in the picture */
    Settle(window);
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    GetWindowRect(window, &rect);
    snprintf(path, sizeof path, "%s.rect", name);
    file = fopen(path, "w");
    if (!file)
        GiveUp("%s cannot be written", path);
    fprintf(file, "%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top);
    fclose(file);
    if (!WaitUntil(Taken, path, 3 * WAIT_MS))
        GiveUp("no picture was taken of %s", path);
}

/* ---- what the fake host's plug-ins do ---- */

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

/* The condition holds once the driver says so. */
static volatile LONG SignalNow;

static void BV_CALL CheckWhenSignalled(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                       int32_t size)
{
    (void)index;
    (void)lastSignaled;
    (void)data;
    (void)size;
    *result = SignalNow != 0;
}

static IJob *VisibleJob(const char *name)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    Jobs->lpVtbl->NewJob(&job, Jobs);
    job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup);
    setup->lpVtbl->SetName(setup, Text(name));
    setup->lpVtbl->SetHidden(setup, 0);
    setup->lpVtbl->Release(setup);
    return job;
}

/* The job file beside the program: the plug-in reads it at load and writes it at unload. */
static void RemoveJobFile(void)
{
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL); /* a test that stopped half-way */
    DeleteFileA(JobFileBesideTest());
}

static void Start(void)
{
    FakePlugin *timers, *messages;
    RemoveJobFile();
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
    timers = FakeHostAddPlugin(&Host, 7);
    timers->Check = CheckWhenSignalled;
    FakePluginAddFunction(timers, 2, BV_KIND_CONDITION, "Every N seconds")->Configure = ConfigureEvery;
    FakePluginAddFunction(timers, 3, BV_KIND_CONDITION, "Daily at HH:MM")->Configure = ConfigureEvery;
    messages = FakeHostAddPlugin(&Host, 9);
    FakePluginAddFunction(messages, 1, BV_KIND_ACTION, "Show message")->Configure = ConfigureMessage;
    if (!BrisvelStart(&Dll, &Host.Host))
        Fail("LoadPlugin");
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    if (!Jobs)
        Fail("ControlGate");
}

static void Stop(void)
{
    Jobs->lpVtbl->Release(Jobs);
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
    RemoveJobFile();
}

/* A driver for the modal call that follows. */
static TestDriver *Drive(LPTHREAD_START_ROUTINE driver) { return StartDriver(driver, NULL, 60000); }

static void Finish(TestDriver *driver) { CHECK(FinishDriver(driver)); }

/* ---- what the controls themselves show, and real input ---- */

/* A line's check box as the list shows it: 0 none, 1 clear, 2 checked. */
static int Mark(HWND list, int line)
{
    return (int)((UINT)SendMessageA(list, LVM_GETITEMSTATE, line, LVIS_STATEIMAGEMASK) >> 12);
}

static int NextLine(HWND list, UINT flags) { return (int)SendMessageA(list, LVM_GETNEXTITEM, -1, flags); }

/* Keys and clicks as the keyboard and the mouse give them, to the window in front. */
static void Type(WORD key)
{
    keybd_event((BYTE)key, 0, 0, 0);
    keybd_event((BYTE)key, 0, KEYEVENTF_KEYUP, 0);
}

static void ClickAt(HWND window, POINT at)
{
    ClientToScreen(window, &at);
    SetCursorPos(at.x, at.y);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

/* Where the list shows a line's check box, in its client area. */
static POINT BoxOf(HWND list, int line)
{
    RECT bounds;
    LVHITTESTINFO hit;
    bounds.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&bounds);
    memset(&hit, 0, sizeof hit);
    for (hit.pt.x = bounds.left, hit.pt.y = (bounds.top + bounds.bottom) / 2; hit.pt.x < bounds.right; ++hit.pt.x)
        if (SendMessageA(list, LVM_HITTEST, 0, (LPARAM)&hit) == line && (hit.flags & LVHT_ONITEMSTATEICON))
            return hit.pt;
    Fail("no check box on the line");
    return hit.pt;
}

/* ---- where the controls stand ---- */

typedef struct Place {
    const char *Class;
    int Nth; /* among the form's children of the class, in tab order */
    int Left, Top, Width, Height; /* in the form's client area; a size of 0 is not checked */
} Place;

static RECT PlaceOf(HWND form, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(NULL, form, (POINT *)&rect, 2);
    return rect;
}

/* The control's text fits in it, in the font it shows it with: nothing is cut. */
static void CheckTextFits(HWND control, const char *windowClass)
{
    char text[256];
    RECT client, need;
    HDC dc;
    HGDIOBJ old;
    LONG style = GetWindowLongA(control, GWL_STYLE);
    int room;
    GetWindowTextA(control, text, sizeof text);
    if (!text[0] || strcmp(windowClass, "Edit") == 0 || strcmp(windowClass, "ComboBox") == 0)
        return;
    GetClientRect(control, &client);
    room = client.right;
    if (strcmp(windowClass, "Button") == 0) {
        BUTTON_IMAGELIST images;
        int cx = 0, cy = 0;
        memset(&images, 0, sizeof images);
        if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
            room -= GetSystemMetrics(SM_CXMENUCHECK) + 4; /* the box and the gap before the caption */
        else if (SendMessageA(control, BCM_GETIMAGELIST, 0, (LPARAM)&images) && images.himl &&
                 ImageList_GetIconSize(images.himl, &cx, &cy))
            room -= 2 * GetSystemMetrics(SM_CXEDGE) + images.margin.left + cx + images.margin.right;
    }
    dc = GetDC(control);
    old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    need = client;
    need.right = room;
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_NOPREFIX | (style & SS_CENTER ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (need.right > room || need.bottom > client.bottom)
        printf("%s \"%s\" needs %ldx%ld, has %dx%ld\n", windowClass, text, need.right, need.bottom, room, client.bottom);
    CHECK(need.right <= room && need.bottom <= client.bottom);
}

/* Lays each control against its place and checks that its text fits. */
static void CheckPlaces(HWND form, const Place *places, size_t count)
{
    size_t i;
    for (i = 0; i < count; ++i) {
        const Place *p = &places[i];
        HWND control = NthChild(form, p->Class, p->Nth);
        RECT at;
        int placed;
        if (!control) {
            printf("no %s %d\n", p->Class, p->Nth);
            CHECK(control != NULL);
            continue;
        }
        at = PlaceOf(form, control);
        placed = at.left == p->Left && at.top == p->Top && (!p->Width || at.right - at.left == p->Width) &&
                 (!p->Height || at.bottom - at.top == p->Height);
        if (!placed)
            printf("%s %d stands at %ld,%ld %ldx%ld, not at %d,%d %dx%d\n", p->Class, p->Nth, at.left, at.top,
                   at.right - at.left, at.bottom - at.top, p->Left, p->Top, p->Width, p->Height);
        CHECK(placed);
        CheckTextFits(control, p->Class);
    }
}

static void CheckClientSize(HWND form, int width, int height)
{
    RECT client;
    GetClientRect(form, &client);
    CHECK_EQ_INT(client.right, width);
    CHECK_EQ_INT(client.bottom, height);
}

/* ---- focus marks in pictures ---- */

/* Whether the screen shows a focus rectangle's dotted line along the inside of `rect` (client
 * coordinates of `window`), `inset` pixels in: its top row or left column changes colour at
 * every other pixel or so. */
static int DottedAt(HWND window, RECT rect, int inset)
{
    Picture picture;
    int x, y, row = 0, column = 0, dotted;
    MapWindowPoints(window, NULL, (POINT *)&rect, 2);
    picture = TakePicture(rect);
    for (x = inset + 1; x < picture.Width - inset; ++x)
        row += PixelAt(&picture, x, inset) != PixelAt(&picture, x - 1, inset);
    for (y = inset + 1; y < picture.Height - inset; ++y)
        column += PixelAt(&picture, inset, y) != PixelAt(&picture, inset, y - 1);
    dotted = row > (picture.Width - 2 * inset) / 4 || column > (picture.Height - 2 * inset) / 4;
    if (dotted)
        SavePicture(&picture, "dotted.bmp");
    FreePicture(&picture);
    return dotted;
}

/* ---- the Jobs window and its dialogs ---- */

static int FewerThanFourLines(void *list) { return LineCount((HWND)list) < 4; }

static DWORD WINAPI DriveJobsWindow(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog, chooser, conditions, actions;
    BUTTON_IMAGELIST images;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Settle(window);
    CHECK(Focused() == list);
    CHECK_EQ_INT(LineCount(list), 2);
    CHECK_EQ_STR(LineText(list, 0), "Backup");
    CHECK_EQ_STR(LineText(list, 1), "Reminder");
    CHECK(!IsWindowEnabled(Button(window, "Remove")));
    CHECK(!IsWindowEnabled(Button(window, "Clone")));
    memset(&images, 0, sizeof images);
    CHECK(SendMessageA(Button(window, "Add"), BCM_GETIMAGELIST, 0, (LPARAM)&images) && images.himl != NULL);

    SelectLine(list, 1);
    Settle(window);
    CHECK(IsWindowEnabled(Button(window, "Clone")));
    Shot(window, "jobs");
    Click(Button(window, "Clone"));
    CHECK_EQ_INT(LineCount(list), 3);
    CHECK_EQ_STR(LineText(list, 2), "Reminder");
    Click(Button(window, "Remove")); /* the clone is the focused line */
    CHECK_EQ_INT(LineCount(list), 2);

    /* Modify: rename through the dialog. */
    SelectLine(list, 1);
    Settle(window);
    Press(Button(window, "Modify"));
    dialog = WaitWindow("Job properties");
    CHECK(!IsWindowEnabled(window));
    Settle(dialog);
    CHECK(Focused() == NthChild(dialog, "Edit", 0));
    Key(Focused(), VK_TAB);
    Settle(dialog);
    CHECK(Focused() == NthChild(dialog, "SysListView32", 0));
    SetWindowTextA(NthChild(dialog, "Edit", 0), "Renamed");
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_STR(LineText(list, 1), "Renamed");

    /* Add, cancelled with Esc. */
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    Key(NthChild(dialog, "Edit", 0), VK_ESCAPE);
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 2);

    /* Add with a condition and an action picked in the choosers. */
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    actions = NthChild(dialog, "SysListView32", 1);
    Press(NthChild(dialog, "Button", 0)); /* AddBtn1 */
    chooser = WaitWindow("Available conditions");
    CHECK_EQ_INT(SendMessageA(NthChild(chooser, "ComboBox", 0), CB_GETCOUNT, 0, 0), 2);
    CHECK(IsWindowEnabled(Button(chooser, "OK")));
    Shot(chooser, "chooser");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Press(NthChild(dialog, "Button", 3)); /* AddBtn2 */
    chooser = WaitWindow("Available actions");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 1);
    CHECK_EQ_STR(LineText(conditions, 0), "Every N seconds (every 5 s)");
    CHECK_EQ_INT(SendMessageA(conditions, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    CHECK_EQ_STR(LineText(actions, 0), "Show message (Time for a break)");
    CHECK_EQ_INT(SendMessageA(actions, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), 0);
    SetWindowTextA(NthChild(dialog, "Edit", 0), "Coffee break");
    Click(Button(dialog, "Job is enabled"));
    SelectLine(conditions, 0);
    Shot(dialog, "jobprop");
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 3);
    CHECK_EQ_STR(LineText(list, 2), "Coffee break");

    /* A one-time job removed after its signal loses its line while the window is open. */
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    AddFirstCondition(dialog);
    Click(Button(dialog, "Job is enabled"));
    Click(Button(dialog, "Job is one-time"));
    CHECK(IsWindowEnabled(Button(dialog, "Remove after signal")));
    Click(Button(dialog, "Remove after signal"));
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 4);
    InterlockedExchange(&SignalNow, 1);
    WaitUntil(FewerThanFourLines, list, WAIT_MS);
    CHECK_EQ_INT(LineCount(list), 3);
    CHECK_EQ_STR(LineText(list, 2), "Coffee break");

    /* Enter presses the default button, OK. */
    Key(list, VK_RETURN);
    WaitGone(window);
    return 0;
}

static void JobsWindowEditsTheJobList(void)
{
    IJob *hidden = NULL, *added = NULL, *backup, *reminder;
    TestDriver *driver;
    SignalNow = 0;
    Start();
    backup = VisibleJob("Backup");
    reminder = VisibleJob("Reminder");
    backup->lpVtbl->Release(backup);
    reminder->lpVtbl->Release(reminder);
    Jobs->lpVtbl->NewJob(&hidden, Jobs);
    driver = Drive(DriveJobsWindow);
    Dll.InvokeAddon();
    Finish(driver);

    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 4); /* the one-time job is gone */
    Jobs->lpVtbl->GetJob(&added, Jobs, 3);
    if (added) {
        char *name = added->lpVtbl->GetName(added);
        CHECK_EQ_STR(name, "Coffee break");
        GlobalFree(name);
        CHECK_EQ_INT(added->lpVtbl->GetConditionCount(added), 1);
        CHECK_EQ_INT(added->lpVtbl->GetActionCount(added), 1);
        added->lpVtbl->Release(added);
    }
    if (hidden)
        hidden->lpVtbl->Release(hidden);
    Stop();
}

/* ---- Save now on a file that cannot be replaced ---- */

/* The message boxes shown over `Owner`, and the last of them. */
typedef struct Boxes {
    HWND Owner, Last;
    int Count;
} Boxes;

static BOOL CALLBACK CountBox(HWND window, LPARAM context)
{
    Boxes *boxes = (Boxes *)context;
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") == 0 && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == boxes->Owner) {
        boxes->Last = window;
        ++boxes->Count;
    }
    return TRUE;
}

static int BoxShown(void *boxes)
{
    EnumThreadWindows(GuiThread, CountBox, (LPARAM)boxes);
    return ((Boxes *)boxes)->Count > 0;
}

static DWORD WINAPI DriveFailingSave(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler");
    Boxes boxes = {NULL, NULL, 0};
    char text[512] = "";
    (void)unused;
    boxes.Owner = window;
    Press(Button(window, "Save now"));
    if (!WaitUntil(BoxShown, &boxes, WAIT_MS))
        DriverGiveUp("no message box over the Jobs window after Save now");
    Settle(boxes.Last);
    boxes.Count = 0;
    EnumThreadWindows(GuiThread, CountBox, (LPARAM)&boxes);
    CHECK_EQ_INT(boxes.Count, 1);
    GetDlgItemTextA(boxes.Last, 0xFFFF, text, sizeof text);
    CHECK(strstr(text, "The jobs could not be saved: the file is read-only.") == text);
    Press(Button(boxes.Last, "OK"));
    WaitGone(boxes.Last);
    Press(Button(window, "OK"));
    WaitGone(window);
    return 0;
}

static void SaveNowThatFailsSaysSoOverTheJobsWindow(void)
{
    static const char kept[] = "not replaced";
    Bytes written;
    TestDriver *driver;
    Start();
    WriteJobFile(kept, sizeof kept);
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_READONLY);
    driver = Drive(DriveFailingSave);
    Dll.InvokeAddon();
    Finish(driver);
    CHECK(GetFileAttributesA(JobFileBesideTest()) & FILE_ATTRIBUTE_READONLY);
    CHECK_EQ_INT(ReadJobFile(&written), (long)sizeof kept);
    CHECK(memcmp(written.Data, kept, sizeof kept) == 0);
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL);
    Stop();
}

/* ---- a fault in another plug-in's routine, met in a button handler ---- */

#define ROUTINE_FAULT 0xE0001234u
static volatile LONG ConfigureFaults;

static BvBool BV_CALL ConfigureOrFault(uint32_t index, void **data, int32_t *size, char **description)
{
    if (ConfigureFaults)
        RaiseException(ROUTINE_FAULT, 0, 0, NULL);
    return ConfigureEvery(index, data, size, description);
}

static DWORD WINAPI DriveFaultingConfigure(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, conditions;
    Boxes boxes = {NULL, NULL, 0};
    char text[512] = "";
    (void)unused;
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    AddFirstCondition(dialog);
    boxes.Owner = dialog;
    if (!WaitUntil(BoxShown, &boxes, WAIT_MS))
        DriverGiveUp("no message box over the Job properties dialog after the configure routine's fault");
    Settle(boxes.Last);
    GetDlgItemTextA(boxes.Last, 0xFFFF, text, sizeof text);
    CHECK(strstr(text, "Exception 0xE0001234 at 0x") == text);
    CHECK(strstr(text, " in ") != NULL);
    Press(Button(boxes.Last, "OK"));
    WaitGone(boxes.Last);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 0);

    /* The dialog goes on working: the next add is configured as usual. */
    InterlockedExchange(&ConfigureFaults, 0);
    AddFirstCondition(dialog);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 1);
    Press(Button(dialog, "Cancel"));
    WaitGone(dialog);
    Press(Button(window, "OK"));
    WaitGone(window);
    return 0;
}

static void FaultInAConfigureRoutineIsShownAndTheDialogGoesOn(void)
{
    TestDriver *driver;
    Start();
    Host.Plugins[0].Functions[0].Configure = ConfigureOrFault;
    InterlockedExchange(&ConfigureFaults, 1);
    driver = Drive(DriveFaultingConfigure);
    Dll.InvokeAddon();
    Finish(driver);
    CHECK_EQ_INT(Host.LiveObjects, 0);
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 0);
    Stop();
}

/* ---- a sample provider's own configure dialog, opened from the Job properties dialog ---- */

static DWORD WINAPI DriveSampleConfiguration(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, settings, conditions;
    (void)unused;
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    AddFirstCondition(dialog); /* "Every N seconds" */
    settings = WaitClassWindow("#32770", "Every N seconds");
    SetDlgItemTextA(settings, 100, "5");
    PostMessageA(settings, WM_COMMAND, IDOK, 0);
    WaitGone(settings);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 1);
    CHECK_EQ_STR(LineText(conditions, 0), "Every N seconds (every 5 s)");
    SetWindowTextA(NthChild(dialog, "Edit", 0), "Sample timer");
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    Key(NthChild(window, "SysListView32", 0), VK_RETURN);
    WaitGone(window);
    return 0;
}

/* The host hands the dialog the provider's ConfigureFunction export as the configure routine. */
static void SampleConditionIsConfiguredFromJobProperties(void)
{
    static const unsigned char everyFive[] = {'E', 'V', 'R', 'Y', 1, 0, 0, 0, 5, 0, 0, 0};
    HMODULE clock = LoadLibraryA("SampleClock.dll");
    FakePlugin *plugin;
    TestDriver *driver;
    IJob *job = NULL;
    IJobPart *part = NULL;
    if (!clock)
        Fail("SampleClock.dll");
    RemoveJobFile();
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
    plugin = FakeHostAddPlugin(&Host, 3);
    FakePluginAddFunction(plugin, 0, BV_KIND_CONDITION, "Every N seconds")->Configure =
        (BvConfigureRoutine)(void (*)(void))GetProcAddress(clock, "ConfigureFunction");
    if (!BrisvelStart(&Dll, &Host.Host))
        Fail("LoadPlugin");
    Jobs = NULL;
    Dll.ControlGate(&Jobs);

    driver = Drive(DriveSampleConfiguration);
    Dll.InvokeAddon();
    Finish(driver);

    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 1);
    Jobs->lpVtbl->GetJob(&job, Jobs, 0);
    if (job)
        job->lpVtbl->GetCondition(&part, job, 0);
    CHECK(part != NULL);
    if (part) {
        int32_t size = 0;
        void *data = NULL;
        part->lpVtbl->GetData(part, &size, &data);
        CHECK_EQ_INT(size, sizeof everyFive);
        CHECK(data && memcmp(data, everyFive, sizeof everyFive) == 0);
        CHECK_EQ_INT(part->lpVtbl->GetPluginId(part), 3);
        part->lpVtbl->Release(part);
    }
    if (job)
        job->lpVtbl->Release(job);
    Stop();
    FreeLibrary(clock);
}

/* ---- check boxes, selection and places in the Job properties dialog and the chooser ---- */

/* The designed numbers, but for the right half of the Job properties dialog: 200 + 3 + 228 pixels
 * do not fit into the 428 inside Panel1, so the actions half is 225 wide (its label and list) and
 * its buttons stand at 63, 95 and 127 of that half, as on the left. */
static const Place JobPropPlaces[] = {
    {"Static", 0, 1, 1, 55, 22},             /* Label1, " Job name: " */
    {"Edit", 0, 56, 1, 373, 22},             /* NameEdit */
    {"Static", 1, 1, 25, 200, 13},           /* Label2, "Conditions" */
    {"SysListView32", 0, 1, 38, 200, 132},   /* ConditionList */
    {"Button", 0, 64, 174, 25, 25},          /* AddBtn1, DelBtn1, ModifyBtn1 */
    {"Button", 1, 96, 174, 25, 25},
    {"Button", 2, 128, 174, 25, 25},
    {"Static", 2, 204, 25, 225, 13},         /* Label3, "Actions": designed 228 wide */
    {"SysListView32", 1, 204, 38, 225, 132}, /* ActionList, the same */
    {"Button", 3, 267, 174, 25, 25},         /* AddBtn2, DelBtn2, ModifyBtn2 */
    {"Button", 4, 299, 174, 25, 25},
    {"Button", 5, 331, 174, 25, 25},
    {"Button", 6, 2, 216, 95, 13},           /* EnabledCB */
    {"Button", 7, 2, 232, 95, 13},           /* OneTimeCB */
    {"Button", 8, 18, 248, 119, 13},         /* RemoveCB */
    {"Button", 9, 146, 232, 75, 25},         /* OkBtn */
    {"Button", 10, 226, 232, 75, 25},        /* CancelBtn */
};

static const Place ChooserPlaces[] = {
    {"Static", 0, 8, 8, 0, 0},      /* Label1, the prompt */
    {"ComboBox", 0, 8, 24, 201, 0}, /* CondCombo */
    {"Button", 0, 29, 54, 75, 25},  /* OkBtn */
    {"Button", 1, 109, 54, 75, 25}, /* CancelBtn */
};

/* What the condition boxes showed when OK was pressed. */
static int ShownMarks[4];

static DWORD WINAPI DriveMarks(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, chooser, conditions, actions;
    POINT onText;
    int i;
    (void)unused;
    SelectLine(NthChild(window, "SysListView32", 0), 0);
    Settle(window);
    Press(Button(window, "Modify"));
    dialog = WaitWindow("Job properties");
    Settle(dialog);
    CheckClientSize(dialog, 430, 263);
    CheckPlaces(dialog, JobPropPlaces, sizeof JobPropPlaces / sizeof *JobPropPlaces);
    conditions = NthChild(dialog, "SysListView32", 0);
    actions = NthChild(dialog, "SysListView32", 1);

    /* As loaded from the job: mandatory, optional, mandatory. The actions list has no boxes. */
    CHECK_EQ_INT(Mark(conditions, 0), 2);
    CHECK_EQ_INT(Mark(conditions, 1), 1);
    CHECK_EQ_INT(Mark(conditions, 2), 2);
    CHECK_EQ_INT(SendMessageA(actions, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES, 0);
    CHECK(SendMessageA(actions, LVM_GETIMAGELIST, LVSIL_STATE, 0) == 0);
    CHECK_EQ_INT(Mark(actions, 0), 0);

    /* A click on the second box sets its mark; a click on a line's text selects it, and no line
     * carries a focus mark. */
    ClickAt(conditions, BoxOf(conditions, 1));
    Settle(dialog);
    CHECK_EQ_INT(Mark(conditions, 1), 2);
    onText = BoxOf(conditions, 0);
    onText.x += 40;
    ClickAt(conditions, onText);
    Settle(dialog);
    CHECK_EQ_INT(NextLine(conditions, LVNI_SELECTED), 0);
    CHECK_EQ_INT(NextLine(conditions, LVNI_FOCUSED), -1);
    CHECK(IsWindowEnabled(NthChild(dialog, "Button", 1)));

    /* The arrow keys move the selection, Space works the box of the line selected. */
    Type(VK_DOWN);
    Type(VK_DOWN);
    Type(VK_UP);
    Settle(dialog);
    CHECK_EQ_INT(NextLine(conditions, LVNI_SELECTED), 1);
    Type(VK_SPACE);
    Settle(dialog);
    CHECK_EQ_INT(Mark(conditions, 1), 1);
    CHECK_EQ_INT(Mark(conditions, 0), 2);

    /* Reconfiguring the selected line changes its text, not its box. */
    Press(NthChild(dialog, "Button", 2));
    Settle(dialog);
    CHECK_EQ_STR(LineText(conditions, 1), "Daily at HH:MM (every 5 s)");
    CHECK_EQ_INT(Mark(conditions, 1), 1);
    CHECK_EQ_INT(NextLine(conditions, LVNI_SELECTED), 1);

    /* A line added through the chooser is mandatory. */
    Press(NthChild(dialog, "Button", 0));
    chooser = WaitWindow("Available conditions");
    Settle(chooser);
    CheckClientSize(chooser, 214, 83);
    CheckPlaces(chooser, ChooserPlaces, sizeof ChooserPlaces / sizeof *ChooserPlaces);
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 4);
    CHECK_EQ_INT(Mark(conditions, 3), 2);

    for (i = 0; i < 4; ++i)
        ShownMarks[i] = Mark(conditions, i);
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    Key(NthChild(window, "SysListView32", 0), VK_RETURN);
    WaitGone(window);
    return 0;
}

static void AddPart(IJob *job, int condition, uint16_t plugin, uint16_t index, BvBool mandatory)
{
    IJobPart *part = NULL;
    if (condition)
        job->lpVtbl->AddCondition(&part, job);
    else
        job->lpVtbl->AddAction(&part, job);
    part->lpVtbl->SetPluginId(part, plugin);
    part->lpVtbl->SetFunctionIndex(part, index);
    part->lpVtbl->SetMandatory(part, mandatory);
    part->lpVtbl->Release(part);
}

/* The boxes show each condition's mark, as loaded, clicked, typed, reconfigured and added, and
 * OK stores what they showed. */
static void MarksShownAreTheMarksStored(void)
{
    IJob *job;
    HANDLE driver;
    int i;
    Start();
    job = VisibleJob("Heartbeat");
    AddPart(job, 1, 7, 2, 1);
    AddPart(job, 1, 7, 3, 0);
    AddPart(job, 1, 7, 2, 1);
    AddPart(job, 0, 9, 1, 0);
    driver = Drive(DriveMarks);
    Dll.InvokeAddon();
    Finish(driver);

    CHECK_EQ_INT(job->lpVtbl->GetConditionCount(job), 4);
    for (i = 0; i < 4; ++i) {
        IJobPart *part = NULL;
        job->lpVtbl->GetCondition(&part, job, i);
        if (!part)
            continue;
        CHECK_EQ_INT(part->lpVtbl->GetMandatory(part) != 0, ShownMarks[i] == 2);
        part->lpVtbl->Release(part);
    }
    CHECK_EQ_INT(ShownMarks[0] * 1000 + ShownMarks[1] * 100 + ShownMarks[2] * 10 + ShownMarks[3], 2122);
    job->lpVtbl->Release(job);
    Stop();
}

/* ---- the Jobs window: places, keys, focus marks and resizing ---- */

static const Place JobsPlaces[] = {
    {"SysListView32", 0, 0, 0, 208, 204}, /* JobBox */
    {"Button", 0, 210, 2, 79, 25},        /* OkBtn */
    {"Button", 1, 210, 36, 79, 25},       /* AddBtn */
    {"Button", 2, 210, 64, 79, 25},       /* DelBtn */
    {"Button", 3, 210, 92, 79, 25},       /* ModifyBtn */
    {"Button", 4, 210, 120, 79, 25},      /* RunNowBtn */
    {"Button", 5, 210, 148, 79, 25},      /* CloneBtn */
    {"Button", 6, 211, 176, 79, 25},      /* SaveBtn: one to the right, as designed */
};

/* The column of buttons right of the list, as the screen shows it. */
static Picture ButtonColumn(HWND window)
{
    RECT column;
    GetClientRect(window, &column);
    MapWindowPoints(window, NULL, (POINT *)&column, 2);
    column.left = column.right - 82;
    column.bottom = column.top + 204;
    return TakePicture(column);
}

/* Waits until the button column looks as `expected` again; false after a few seconds. */
static int ColumnRepainted(HWND window, const Picture *expected, const char *after)
{
    int tries, same = 0;
    for (tries = 0; tries < 50 && !same; ++tries) {
        Picture now;
        Settle(window);
        now = ButtonColumn(window);
        same = SamePicture(&now, expected);
        if (!same && tries == 49) {
            char path[64];
            snprintf(path, sizeof path, "column-%s.bmp", after);
            SavePicture(&now, path);
            SavePicture(expected, "column-expected.bmp");
        }
        FreePicture(&now);
    }
    if (!same)
        printf("the button column did not show its buttons again after %s\n", after);
    return same;
}

static void DragCorner(HWND window, int dx, int dy)
{
    RECT frame;
    int step;
    GetWindowRect(window, &frame);
    SetCursorPos(frame.right - 2, frame.bottom - 2);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    for (step = 1; step <= 10; ++step) {
        Sleep(20);
        SetCursorPos(frame.right - 2 + dx * step / 10, frame.bottom - 2 + dy * step / 10);
        mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    }
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

static DWORD WINAPI DriveJobsWindowLooks(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list;
    RECT frame, line;
    Picture designed;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    SetCursorPos(0, 0);
    Settle(window);
    GetWindowRect(window, &frame);
    CHECK_EQ_INT(frame.right - frame.left, 298);
    CHECK_EQ_INT(frame.bottom - frame.top, 231);
    CheckClientSize(window, 290, 204);
    CheckPlaces(window, JobsPlaces, sizeof JobsPlaces / sizeof *JobsPlaces);

    /* A letter looks nothing up: no line is selected and Remove stays disabled. */
    Type('R');
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_SELECTED), -1);
    CHECK(!IsWindowEnabled(Button(window, "Remove")));

    /* The arrow keys select; the selected line is the one the buttons work on, with no focus
     * rectangle around it. */
    Type(VK_DOWN);
    Type(VK_DOWN);
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_SELECTED), 1);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), -1);
    CHECK(IsWindowEnabled(Button(window, "Remove")));
    Sleep(200);
    line.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 1, (LPARAM)&line);
    CHECK(!DottedAt(list, line, 0));

    /* Every button shows again at every size. */
    designed = ButtonColumn(window);
    PostMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Settle(window);
    CHECK(IsZoomed(window));
    CHECK(ColumnRepainted(window, &designed, "maximising"));
    PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    Settle(window);
    CHECK(ColumnRepainted(window, &designed, "restoring"));
    DragCorner(window, 120, 60);
    Settle(window);
    GetWindowRect(window, &frame);
    CHECK_EQ_INT(frame.right - frame.left, 298 + 120);
    SetCursorPos(0, 0);
    CHECK(ColumnRepainted(window, &designed, "dragging"));
    FreePicture(&designed);

    Key(list, VK_RETURN);
    WaitGone(window);
    return 0;
}

static void JobsWindowLooksAsDesignedAtEverySize(void)
{
    IJob *backup, *reminder;
    HANDLE driver;
    Start();
    backup = VisibleJob("Backup");
    reminder = VisibleJob("Reminder");
    backup->lpVtbl->Release(backup);
    reminder->lpVtbl->Release(reminder);
    driver = Drive(DriveJobsWindowLooks);
    Dll.InvokeAddon();
    Finish(driver);
    Stop();
}

/* ---- the About box ---- */

/* Inside the lowered panel at 8, 8. */
static const Place AboutPlaces[] = {
    {"Button", 0, 112, 192, 75, 25},  /* OK */
    {"Edit", 0, 24, 144, 257, 33},    /* the description */
    {"Static", 0, 24, 24, 32, 32},    /* the icon */
    {"Static", 1, 71, 24, 194, 19},   /* the product's name */
    {"Static", 2, 96, 44, 119, 26},   /* the copyright notice */
    {"Static", 3, 80, 72, 142, 13},   /* the home page */
    {"Static", 4, 144, 88, 9, 13},    /* "or" */
    {"Static", 5, 88, 104, 123, 13},  /* the letter */
    {"Static", 6, 88, 120, 60, 16},   /* "Made with" */
    {"Static", 7, 160, 120, 50, 16},  /* the window library */
};

static DWORD WINAPI DriveAbout(LPVOID unused)
{
    HWND box = WaitWindow("About"), ok;
    RECT face;
    int inset;
    (void)unused;
    CHECK(FindWindowExA(box, NULL, "Static", "Pelmora scheduler plugin") != NULL);
    CHECK(FindWindowExA(box, NULL, "Static", "Write a letter to the author") != NULL);
    Settle(box);
    CheckClientSize(box, 298, 219);
    CheckPlaces(box, AboutPlaces, sizeof AboutPlaces / sizeof *AboutPlaces);
    Shot(box, "about");

    /* After the keyboard's Tab and back, OK has the focus and shows no sign of it. */
    ok = Button(box, "OK");
    Type(VK_TAB);
    keybd_event(VK_SHIFT, 0, 0, 0);
    Type(VK_TAB);
    keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    Settle(box);
    CHECK(Focused() == ok);
    Sleep(200);
    GetClientRect(ok, &face);
    for (inset = 2; inset <= 5; ++inset)
        CHECK(!DottedAt(ok, face, inset));
    Key(ok, VK_RETURN);
    WaitGone(box);
    return 0;
}

static void AboutShowsAndCloses(void)
{
    TestDriver *driver;
    Dll = BrisvelLoad();
    driver = Drive(DriveAbout);
    Dll.About();
    Finish(driver);
    BrisvelFree(&Dll);
}

int main(int argc, char **argv)
{
    if (!getenv("DISPLAY")) {
        printf("no display: skipped\n");
        return 77;
    }
    Shots = argc > 1 && strcmp(argv[1], "shots") == 0;
    GuiThread = GetCurrentThreadId();
    RUN(JobsWindowEditsTheJobList);
    RUN(SaveNowThatFailsSaysSoOverTheJobsWindow);
    if (!Shots) {
        RUN(FaultInAConfigureRoutineIsShownAndTheDialogGoesOn);
        RUN(SampleConditionIsConfiguredFromJobProperties);
        RUN(MarksShownAreTheMarksStored);
        RUN(JobsWindowLooksAsDesignedAtEverySize);
    }
    RUN(AboutShowsAndCloses);
    return CheckSummary();
}
