/*
 * The real windows of Brisvel.dll, opened through InvokeAddon and About from a fake host and
 * worked from a second thread as a user would: find the window, press its buttons, read its lists.
 *
 * With the argument "shots" the driver also stops at each window and writes NAME.rect (the
 * window's screen rectangle) into the current folder, then waits until that file is gone: the
 * screenshot script takes the picture meanwhile. With "shots" or "scaled" it runs only the tests
 * that hold at any dpi; their places are laid out at 96 dpi and scaled to the screen's.
 */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"
#include "tests/dll/Pictures.h"
#include "tests/support/Waits.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static BrisvelDll Dll;
static FakeHost Host;
static IJobList *Jobs;
static int Shots;
static int Dpi = 96;
static DWORD GuiThread;

/* A test that cannot go on. */
static void Fail(const char *what)
{
    printf("test: %s\n", what);
    fflush(stdout);
    ExitProcess(3);
}

/* ---- the driver's tools ---- */

/* Pixels at 96 dpi, as the windows scale them to the screen's dpi. */
static int Scaled(int pixels) { return MulDiv(pixels, Dpi, 96); }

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
    setup->lpVtbl->SetName(setup, FakeText(name));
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
    FakePluginAddFunction(timers, 2, BV_KIND_CONDITION, "Every N seconds")->Configure = FakeConfigureEvery;
    FakePluginAddFunction(timers, 3, BV_KIND_CONDITION, "Daily at HH:MM")->Configure = FakeConfigureEvery;
    messages = FakeHostAddPlugin(&Host, 9);
    FakePluginAddFunction(messages, 1, BV_KIND_ACTION, "Show message")->Configure = FakeConfigureMessage;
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
        int placed, grows, width, height;
        if (!control) {
            printf("no %s %d\n", p->Class, p->Nth);
            CHECK(control != NULL);
            continue;
        }
        at = PlaceOf(form, control);
        /* A label grows where its text needs the room (a face's sizes do not scale exactly). */
        grows = strcmp(p->Class, "Static") == 0;
        width = at.right - at.left;
        height = at.bottom - at.top;
        placed = at.left == Scaled(p->Left) && at.top == Scaled(p->Top) &&
                 (!p->Width || width == Scaled(p->Width) || (grows && width > Scaled(p->Width))) &&
                 (!p->Height || height == Scaled(p->Height) || (grows && height > Scaled(p->Height)));
        if (!placed)
            printf("%s %d stands at %ld,%ld %ldx%ld, not at %d,%d %dx%d\n", p->Class, p->Nth, at.left, at.top,
                   at.right - at.left, at.bottom - at.top, Scaled(p->Left), Scaled(p->Top), Scaled(p->Width),
                   Scaled(p->Height));
        CHECK(placed);
        CheckTextFits(control, p->Class);
    }
}

static void CheckClientSize(HWND form, int width, int height)
{
    RECT client;
    GetClientRect(form, &client);
    CHECK_EQ_INT(client.right, Scaled(width));
    CHECK_EQ_INT(client.bottom, Scaled(height));
}

/* The control's characters are as tall as `at96` pixels grown with the dpi, to a pixel. */
static void CheckTextScaled(HWND control, int at96)
{
    TEXTMETRICA metrics;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    int height;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    height = metrics.tmHeight - metrics.tmInternalLeading;
    if (abs(height - Scaled(at96)) > 1)
        printf("characters of %d pixels, not %d, at %d dpi\n", height, Scaled(at96), Dpi);
    CHECK(abs(height - Scaled(at96)) <= 1);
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
    CheckTextScaled(list, 11); /* the compact list font shows the face's smallest size at 96 dpi */
    CheckTextScaled(Button(window, "Add"), 11);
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
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 2);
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
    return FakeConfigureEvery(index, data, size, description);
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

/* ---- a sample's message box, shown by Run now ---- */

/* Whether `above` stands over `below` on the screen. */
static int Above(HWND above, HWND below)
{
    HWND next;
    for (next = GetWindow(above, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT))
        if (next == below)
            return 1;
    return 0;
}

static DWORD WINAPI DriveRunNowMessage(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, box;
    POINT corner = {5, 5};
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    SelectLine(list, 0);
    Settle(window);
    Press(Button(window, "Run now"));
    box = WaitClassWindow("#32770", "Scheduled message");
    Settle(box);
    CHECK(GetWindow(box, GW_OWNER) == window);
    CHECK(!IsWindowEnabled(window));
    /* A click on the Jobs window, where the user may look for it, leaves the box in front. */
    ClickAt(list, corner);
    Settle(box);
    CHECK(Above(box, window));
    Press(Button(box, "OK"));
    WaitGone(box);
    Settle(window);
    CHECK(IsWindowEnabled(window));
    Key(list, VK_RETURN);
    WaitGone(window);
    return 0;
}

/* "Show message" of the sample actions, run from the Jobs window: the box keeps the window waiting
 * until it is closed. */
static void SampleMessageBoxBelongsToTheJobsWindow(void)
{
    static const char block[] = "SMSG\1\0\0\0Hello from Run now";
    HMODULE actions = LoadLibraryA("SampleActions.dll");
    FakePlugin *plugin;
    TestDriver *driver;
    IJob *job;
    IJobPart *part = NULL;
    void *data;
    if (!actions)
        Fail("SampleActions.dll");
    RemoveJobFile();
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
    plugin = FakeHostAddPlugin(&Host, 9);
    plugin->Action = (BvPerformActionRoutine)(void (*)(void))GetProcAddress(actions, "PerformActionFunction");
    FakePluginAddFunction(plugin, 0, BV_KIND_ACTION, "Show message");
    if (!BrisvelStart(&Dll, &Host.Host))
        Fail("LoadPlugin");
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    job = VisibleJob("Greeting");
    job->lpVtbl->AddAction(&part, job);
    part->lpVtbl->SetPluginId(part, 9);
    data = GlobalAlloc(GMEM_FIXED, sizeof block);
    memcpy(data, block, sizeof block);
    part->lpVtbl->SetData(part, sizeof block, data);
    part->lpVtbl->Release(part);
    job->lpVtbl->Release(job);

    driver = Drive(DriveRunNowMessage);
    Dll.InvokeAddon();
    Finish(driver);
    Stop();
    FreeLibrary(actions);
}

/* ---- whole texts: tips for lines that do not fit, a drop-down as wide as its lines ---- */

#define LONG_JOB "Copy the reports of the month to the archive folder on the file server"
#define LONG_CONDITION "Only between HH:MM and HH:MM on chosen days"
#define LONG_WINDOW "from 08:00 to 17:30 on Monday, Tuesday, Wednesday, Thursday and Friday"
#define LONG_APPEND "append \"done\" to C:\\Reports\\2026\\December\\archive.log"
#define CONDITION_LINE LONG_CONDITION " (" LONG_WINDOW ")"
#define ACTION_LINE "Append line to file (" LONG_APPEND ")"

static BvBool BV_CALL ConfigureWindow(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    (void)data;
    (void)size;
    *description = FakeText(LONG_WINDOW);
    return 1;
}

static BvBool BV_CALL ConfigureAppend(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    (void)data;
    (void)size;
    *description = FakeText(LONG_APPEND);
    return 1;
}

/* The text of the tip the GUI thread shows, "" while none shows. */
static char ShownTip[512];

static BOOL CALLBACK FindShownTip(HWND window, LPARAM unused)
{
    char name[32];
    (void)unused;
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, TOOLTIPS_CLASSA) != 0 || !IsWindowVisible(window))
        return TRUE;
    GetWindowTextA(window, ShownTip, sizeof ShownTip);
    return FALSE;
}

static int TipShows(void *text)
{
    ShownTip[0] = 0;
    EnumThreadWindows(GuiThread, FindShownTip, 0);
    return strcmp(ShownTip, (const char *)text) == 0;
}

/* Rests the pointer at a point of the control until the tip shows `expected`; answers the tip
 * last seen. */
static const char *TipAt(HWND control, POINT at, const char *expected)
{
    ClientToScreen(control, &at);
    SetCursorPos(at.x, at.y);
    mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    WaitUntil(TipShows, (void *)expected, 3000);
    return ShownTip;
}

static const char *TipOf(HWND control, const char *expected)
{
    POINT inside = {4, 4};
    return TipAt(control, inside, expected);
}

static const char *TipOfLine(HWND list, int line, const char *expected)
{
    RECT bounds;
    POINT at;
    bounds.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&bounds);
    at.x = bounds.left + 20;
    at.y = (bounds.top + bounds.bottom) / 2;
    return TipAt(list, at, expected);
}

/* The drop-down of a chooser, opened: its lines fit in it. */
static void CheckDropDownFits(HWND combo)
{
    COMBOBOXINFO info;
    RECT room;
    int i, count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0), longest = 0;
    HDC dc = GetDC(combo);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(combo, WM_GETFONT, 0, 0));
    for (i = 0; i < count; ++i) {
        char text[256] = "";
        SIZE extent;
        SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &extent);
        if (extent.cx > longest)
            longest = extent.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    CHECK(GetComboBoxInfo(combo, &info));
    CHECK(IsWindowVisible(info.hwndList));
    GetClientRect(info.hwndList, &room);
    if (room.right < longest)
        printf("the drop-down has %ld pixels for a line of %d\n", room.right, longest);
    CHECK(room.right >= longest);
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

static DWORD WINAPI DriveWholeTexts(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog, chooser;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Settle(window);
    CHECK_EQ_STR(TipOfLine(list, 0, LONG_JOB), LONG_JOB);
    CHECK_EQ_STR(TipOfLine(list, 1, "List of jobs"), "List of jobs"); /* a line that fits shows the hint */
    CHECK_EQ_STR(TipOfLine(list, 0, LONG_JOB), LONG_JOB);
    CHECK_EQ_STR(TipOf(Button(window, "Add"), "Add job"), "Add job");

    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    Press(NthChild(dialog, "Button", 0)); /* the add-condition button */
    chooser = WaitWindow("Available conditions");
    Settle(chooser);
    CheckDropDownFits(NthChild(chooser, "ComboBox", 0));
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Press(NthChild(dialog, "Button", 3)); /* the add-action button */
    chooser = WaitWindow("Available actions");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Settle(dialog);
    CHECK_EQ_STR(TipOfLine(NthChild(dialog, "SysListView32", 0), 0, CONDITION_LINE), CONDITION_LINE);
    CHECK_EQ_STR(TipOfLine(NthChild(dialog, "SysListView32", 1), 0, ACTION_LINE), ACTION_LINE);
    Press(Button(dialog, "Cancel"));
    WaitGone(dialog);
    Key(list, VK_RETURN);
    WaitGone(window);
    return 0;
}

static void LinesTooLongForTheirListShowInATip(void)
{
    FakePlugin *plugin;
    IJob *job;
    TestDriver *driver;
    RemoveJobFile();
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
    plugin = FakeHostAddPlugin(&Host, 11);
    FakePluginAddFunction(plugin, 0, BV_KIND_CONDITION, LONG_CONDITION)->Configure = ConfigureWindow;
    FakePluginAddFunction(plugin, 1, BV_KIND_CONDITION, "Every N seconds")->Configure = FakeConfigureEvery;
    FakePluginAddFunction(plugin, 2, BV_KIND_ACTION, "Append line to file")->Configure = ConfigureAppend;
    if (!BrisvelStart(&Dll, &Host.Host))
        Fail("LoadPlugin");
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    job = VisibleJob(LONG_JOB);
    job->lpVtbl->Release(job);
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);

    driver = Drive(DriveWholeTexts);
    Dll.InvokeAddon();
    Finish(driver);
    Stop();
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

    /* A click on the second box sets its mark; a click on a line's text makes it the focused
     * line, selected. */
    ClickAt(conditions, BoxOf(conditions, 1));
    Settle(dialog);
    CHECK_EQ_INT(Mark(conditions, 1), 2);
    onText = BoxOf(conditions, 0);
    onText.x += 40;
    ClickAt(conditions, onText);
    Settle(dialog);
    CHECK_EQ_INT(NextLine(conditions, LVNI_SELECTED), 0);
    CHECK_EQ_INT(NextLine(conditions, LVNI_FOCUSED), 0);
    CHECK(IsWindowEnabled(NthChild(dialog, "Button", 1)));

    /* The arrow keys move the focused line, Space works its box. */
    Type(VK_DOWN);
    Type(VK_DOWN);
    Type(VK_UP);
    Settle(dialog);
    CHECK_EQ_INT(NextLine(conditions, LVNI_SELECTED), 1);
    CHECK_EQ_INT(NextLine(conditions, LVNI_FOCUSED), 1);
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
    POINT empty;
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

    /* A button's hint shows while the pointer rests on it, and goes when the pointer leaves. */
    CHECK_EQ_STR(TipOf(Button(window, "Add"), "Add job"), "Add job");
    SetCursorPos(0, 0);
    mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    CHECK(WaitUntil(TipShows, (void *)"", WAIT_MS));

    /* Letters look nothing up: no line is focused and Remove stays disabled. */
    Type('R');
    Type('E');
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), -1);
    CHECK_EQ_INT(NextLine(list, LVNI_SELECTED), -1);
    CHECK(!IsWindowEnabled(Button(window, "Remove")));

    /* The arrow keys move the focused line, which is the one the buttons work on: selected, with
     * no focus rectangle around it; letters leave it where it is. */
    Type(VK_DOWN);
    Type(VK_DOWN);
    Type(VK_UP);
    Type('R');
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 0);
    CHECK_EQ_INT(NextLine(list, LVNI_SELECTED), 0);
    CHECK(IsWindowEnabled(Button(window, "Remove")));
    Sleep(200);
    line.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 0, (LPARAM)&line);
    CHECK(!DottedAt(list, line, 0));

    /* A click below the last line leaves no line chosen: none is focused, and the buttons that
     * work on one are disabled. */
    empty.x = 20;
    empty.y = line.bottom + 3 * (line.bottom - line.top);
    ClickAt(list, empty);
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_SELECTED), -1);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), -1);
    CHECK(!IsWindowEnabled(Button(window, "Remove")));
    Type(VK_END);
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 1);
    CHECK(IsWindowEnabled(Button(window, "Remove")));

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

/* ---- what opening the Jobs window costs as the jobs grow ---- */

/* What one timing of the window waits for and measures, on the test's own thread: a timer of the
 * thread fires only once nothing is left to paint. */
static struct Timing {
    LARGE_INTEGER Start;
    int Lines;    /* the list is ready once it shows this many */
    int Deleting; /* jobs another plug-in deletes, last first, once the window is ready */
    double Ms;    /* from Start until the list is ready; negative when it did not get ready */
} Timed;

static double MsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

static void CALLBACK WhenReady(HWND unused, UINT message, UINT_PTR timer, DWORD time)
{
    HWND window = FindWindowA("BrisvelForm", "Quorvane Sheduler");
    HWND list = window ? FindWindowExA(window, NULL, "SysListView32", NULL) : NULL;
    (void)unused;
    (void)message;
    (void)time;
    if (MsSince(Timed.Start) > 60000) {
        printf("the Jobs window did not show its %d lines within 60 s\n", Timed.Lines);
        Timed.Ms = -1;
    } else if (!list || LineCount(list) != Timed.Lines || GetUpdateRect(list, NULL, FALSE)) {
        return; /* the timer fires again */
    } else if (Timed.Deleting > 0) {
        QueryPerformanceCounter(&Timed.Start);
        for (; Timed.Deleting > 0; --Timed.Deleting, --Timed.Lines) {
            IJob *last = NULL;
            Jobs->lpVtbl->GetJob(&last, Jobs, Jobs->lpVtbl->GetCount(Jobs) - 1);
            Jobs->lpVtbl->DeleteJob(Jobs, last);
        }
        return;
    } else {
        Timed.Ms = MsSince(Timed.Start);
    }
    KillTimer(NULL, timer);
    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
}

/* Opens the Jobs window; the milliseconds until it shows every line, or with `deleting`, until
 * that many of its jobs are deleted and it has painted again. */
static double TimeJobsWindow(int deleting)
{
    Timed.Lines = Jobs->lpVtbl->GetCount(Jobs);
    Timed.Deleting = deleting;
    QueryPerformanceCounter(&Timed.Start);
    SetTimer(NULL, 0, 1, WhenReady);
    Dll.InvokeAddon();
    return Timed.Ms;
}

static void AddVisibleJobs(int count)
{
    while (count-- > 0)
        VisibleJob("A job among many");
}

/* Many, but not so many that the list control's own deletions dominate: each looks the line up
 * among all of them (Wine's does), so deleting a share of the lines grows with their square. */
#define Deleted 1000

typedef struct WindowCosts {
    double Open, Delete;
} WindowCosts;

/* The best of a few openings over `jobs` jobs, and of as many deletions of the last Deleted of
 * them while it is open; negative when the window did not get ready. */
static WindowCosts TimeWindowOver(int jobs, int rounds)
{
    WindowCosts best = {1e9, 1e9};
    AddVisibleJobs(jobs - Jobs->lpVtbl->GetCount(Jobs));
    while (rounds-- > 0) {
        double open = TimeJobsWindow(0), deleted = TimeJobsWindow(Deleted);
        AddVisibleJobs(Deleted);
        if (open < 0 || deleted < 0) {
            best.Open = best.Delete = -1;
            return best;
        }
        best.Open = open < best.Open ? open : best.Open;
        best.Delete = deleted < best.Delete ? deleted : best.Delete;
    }
    return best;
}

/* Ten times the jobs cost at most twelve times as much to list, and to lose many of while listed. */
static void JobsWindowCostGrowsWithTheJobsNoFaster(void)
{
    WindowCosts few, many;
    Start();
    few = TimeWindowOver(10000, 3);
    many = TimeWindowOver(100000, 2);
    printf("opening over 10,000 jobs %.0f ms, over 100,000 %.0f ms; deleting 1,000 of them %.0f ms and %.0f ms\n",
           few.Open, many.Open, few.Delete, many.Delete);
    CHECK(few.Open > 0 && many.Open > 0);
    CHECK(many.Open <= 12 * few.Open);
    CHECK(many.Delete <= 12 * few.Delete);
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
    CheckTextScaled(FindWindowExA(box, NULL, "Static", "Made with"), 13);
    Shot(box, "about");
    /* A link shows its hint, though the box shows no hints. */
    CHECK_EQ_STR(TipOf(FindWindowExA(box, NULL, "Static", "Write a letter to the author"), "Author's e-mail"),
                 "Author's e-mail");
    SetCursorPos(0, 0);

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
    {
        HDC screen = GetDC(NULL);
        Dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(NULL, screen);
    }
    if (Dpi != 96)
        printf("at %d dpi\n", Dpi);
    GuiThread = GetCurrentThreadId();
    RUN(JobsWindowEditsTheJobList);
    RUN(SaveNowThatFailsSaysSoOverTheJobsWindow);
    if (!Shots && !(argc > 1 && strcmp(argv[1], "scaled") == 0)) {
        RUN(FaultInAConfigureRoutineIsShownAndTheDialogGoesOn);
        RUN(SampleConditionIsConfiguredFromJobProperties);
        RUN(SampleMessageBoxBelongsToTheJobsWindow);
        RUN(LinesTooLongForTheirListShowInATip);
        RUN(MarksShownAreTheMarksStored);
        RUN(JobsWindowLooksAsDesignedAtEverySize);
        RUN(JobsWindowCostGrowsWithTheJobsNoFaster);
    }
    RUN(AboutShowsAndCloses);
    return CheckSummary();
}
