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
    Press(NthChild(dialog, "Button", 0)); /* the add-condition button */
    chooser = WaitWindow("Available conditions");
    CHECK_EQ_INT(SendMessageA(NthChild(chooser, "ComboBox", 0), CB_GETCOUNT, 0, 0), 2);
    CHECK(IsWindowEnabled(Button(chooser, "OK")));
    Shot(chooser, "chooser");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
    Press(NthChild(dialog, "Button", 3)); /* the add-action button */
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
    Press(NthChild(dialog, "Button", 0));
    chooser = WaitWindow("Available conditions");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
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

/* ---- a sample provider's own configure dialog, opened from the Job properties dialog ---- */

static DWORD WINAPI DriveSampleConfiguration(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, chooser, settings, conditions;
    (void)unused;
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    Press(NthChild(dialog, "Button", 0)); /* the add-condition button */
    chooser = WaitWindow("Available conditions");
    Press(Button(chooser, "OK"));         /* the first line: "Every N seconds" */
    WaitGone(chooser);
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

/* ---- the About box ---- */

static DWORD WINAPI DriveAbout(LPVOID unused)
{
    HWND box = WaitWindow("About");
    (void)unused;
    CHECK(FindWindowExA(box, NULL, "Static", "Pelmora scheduler plugin") != NULL);
    CHECK(FindWindowExA(box, NULL, "Static", "Write a letter to the author") != NULL);
    Shot(box, "about");
    Key(Button(box, "OK"), VK_RETURN);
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
    if (!Shots)
        RUN(SampleConditionIsConfiguredFromJobProperties);
    RUN(AboutShowsAndCloses);
    return CheckSummary();
}
