/* Whole texts: tips for lines that do not fit, each tip as large as its text, a drop-down as wide as
 * its lines. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* Long texts are put in a job's name and in the descriptions that two fake configure routines hand
   out. The test registers those routines in a fake plug-in, adds two jobs and opens the Jobs
   window. The driver thread reads the tips there, adds a condition and an action through the
   choosers of Job properties, and reads the tips of their lines too. On the way it measures one
   chooser's drop-down against its longest line. The expected lines are built from the same macros
   as the input, so both change together. */
#define LONG_JOB "Copy the reports of the month to the archive folder on the file server"
#define LONG_CONDITION "Only between HH:MM and HH:MM on chosen days"
#define LONG_WINDOW "from 08:00 to 17:30 on Monday, Tuesday, Wednesday, Thursday and Friday"
#define LONG_APPEND "append \"done\" to C:\\Reports\\2026\\December\\archive.log"
/* A list line is the function's name, then the configured description in brackets: "Only between
   HH:MM and HH:MM on chosen days (from 08:00 to 17:30 on ...)". */
#define CONDITION_LINE LONG_CONDITION " (" LONG_WINDOW ")"
#define ACTION_LINE "Append line to file (" LONG_APPEND ")"
#define CONDITIONS_HINT "Checkbox defines the mandatory conditions"
#define ONE_TIME_HINT "If checked, the job will be set to disabled after it is signaled"

/* The description handed out here becomes the bracketed part of CONDITION_LINE; data and size stay
   as the caller set them. */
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

/* The drop-down of a chooser, opened: its lines fit in it. */
static void CheckDropDownFits(HWND combo)
{
    COMBOBOXINFO info;
    RECT room;
    int i, count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0), longest = 0;
    HDC dc = GetDC(combo);
    /* A fresh device context has the system font, so without the combo box's own font the widths
       would not be those of the drawn lines. */
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(combo, WM_GETFONT, 0, 0));
    for (i = 0; i < count; ++i) {
        char text[256] = "";
        SIZE extent;
        /* CB_GETLBTEXT is given no buffer size, so a line must be shorter than the 256 bytes of
           text. */
        SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &extent);
        if (extent.cx > longest)
            longest = extent.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    memset(&info, 0, sizeof info);
    /* GetComboBoxInfo fails unless cbSize is set. */
    info.cbSize = sizeof info;
    CHECK(GetComboBoxInfo(combo, &info));
    CHECK(IsWindowVisible(info.hwndList));
    GetClientRect(info.hwndList, &room);
    if (room.right < longest)
        printf("the drop-down has %ld pixels for a line of %d\n", room.right, longest);
    /* A client rectangle starts at 0, so right is the width: a room of 300 pixels fails for a line
       of 301. */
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
    Settle(dialog);
    CHECK_EQ_STR(TipOf(NthChild(dialog, "SysListView32", 0), CONDITIONS_HINT), CONDITIONS_HINT);
    CHECK_EQ_STR(TipOf(Button(dialog, "Job is one-time"), ONE_TIME_HINT), ONE_TIME_HINT); /* two lines */
    Press(NthChild(dialog, "Button", 0)); /* the add-condition button */
    chooser = WaitWindow("Available conditions");
    Settle(chooser);
    CheckDropDownFits(NthChild(chooser, "ComboBox", 0));
    /* Nothing is picked first: the check of CONDITION_LINE below holds only if the chooser opens
       on LONG_CONDITION, the first condition registered. */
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
    CloseWithEnter(window);
    return 0;
}

void LinesTooLongForTheirListShowInATip(void)
{
    FakePlugin *plugin;
    IJob *job;
    TestDriver *driver;
    BeginHost();
    plugin = FakeHostAddPlugin(&Host, 11);
    FakePluginAddFunction(plugin, 0, BV_KIND_CONDITION, LONG_CONDITION)->Configure = ConfigureWindow;
    FakePluginAddFunction(plugin, 1, BV_KIND_CONDITION, "Every N seconds")->Configure = FakeConfigureEvery;
    FakePluginAddFunction(plugin, 2, BV_KIND_ACTION, "Append line to file")->Configure = ConfigureAppend;
    StartDll();
    job = VisibleJob(LONG_JOB);
    job->lpVtbl->Release(job);
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);

    /* Started before InvokeAddon, because the driver is what closes the window. */
    driver = Drive(DriveWholeTexts);
    Dll.InvokeAddon();
    Finish(driver);
    Stop();
}
