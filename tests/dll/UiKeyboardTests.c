/* The windows by keyboard, as a dialog of the system behaves: a button disabled while it has the
 * focus hands it on to the list it works on, and Enter presses the focused push button, or the
 * window's default while the focus is on no push button. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* Tabs on until `target` has the focus; false when it does not get it within a round. */
static int TabTo(HWND form, HWND target)
{
    int tabs;
    for (tabs = 0; tabs < 20 && Focused() != target; ++tabs) {
        Type(VK_TAB);
        Settle(form);
    }
    if (Focused() != target) {
        char caption[64] = "";
        GetWindowTextA(target, caption, sizeof caption);
        printf("Tab did not reach \"%s\"\n", caption);
    }
    return Focused() == target;
}

static void CenterClick(HWND control)
{
    RECT rect;
    POINT centre;
    GetClientRect(control, &rect);
    centre.x = rect.right / 2;
    centre.y = rect.bottom / 2;
    ClickAt(control, centre);
}

/* A point on the line's text, in the list's client area. */
static POINT OnLine(HWND list, int line)
{
    RECT label;
    POINT at;
    label.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&label);
    at.x = label.left + 10;
    at.y = (label.top + label.bottom) / 2;
    return at;
}

static DWORD WINAPI DriveRemoveByKeyboard(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, remove;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    remove = Button(window, "Remove");
    Settle(window);
    CHECK(Focused() == list);
    Type(VK_DOWN);
    Settle(window);
    CHECK(TabTo(window, remove));
    Type(VK_SPACE);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 1);
    CHECK(!IsWindowEnabled(remove));
    CHECK(Focused() == list);
    /* The keyboard goes on: the arrows choose the line left, Tab reaches Remove again. */
    Type(VK_DOWN);
    Settle(window);
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 0);
    CHECK(IsWindowEnabled(remove));
    CHECK(TabTo(window, remove));
    Type(VK_SPACE);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 0);
    CHECK(Focused() == list);
    Type(VK_RETURN); /* the list has the focus: the window's default, OK */
    WaitGone(window);
    return 0;
}

/* Remove pressed with the keyboard until no line is left: the focus stays where keys reach. */
void RemovedByKeyboardTheFocusGoesToTheList(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);
    job = VisibleJob("Reminder");
    job->lpVtbl->Release(job);
    WorkJobsWindow(DriveRemoveByKeyboard);
    Stop();
}

static DWORD WINAPI DriveEnterFollowsTheFocus(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, clone, dialog, chooser;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    clone = Button(window, "Clone");
    Settle(window);
    Type(VK_DOWN);
    Settle(window);
    /* Clicked with the mouse, Clone has the focus: Enter presses it, not OK. */
    CenterClick(clone);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 2);
    CHECK(Focused() == clone);
    Type(VK_RETURN);
    Settle(window);
    CHECK(IsWindowVisible(window));
    CHECK_EQ_INT(LineCount(list), 3);
    /* Reached by Tab, the same. */
    CHECK(TabTo(window, Button(window, "Add")));
    Type(VK_RETURN);
    dialog = WaitWindow("Job properties");
    /* In a chooser, Enter on Cancel cancels. */
    Press(NthChild(dialog, "Button", 0));
    chooser = WaitWindow("Available conditions");
    Settle(chooser);
    CHECK(TabTo(chooser, Button(chooser, "Cancel")));
    Type(VK_RETURN);
    WaitGone(chooser);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(NthChild(dialog, "SysListView32", 0)), 0);
    Key(NthChild(dialog, "Edit", 0), VK_ESCAPE);
    WaitGone(dialog);
    Settle(window);
    CHECK(IsWindowVisible(window));
    CHECK_EQ_INT(LineCount(list), 3);
    /* Back on the list, Enter presses the window's default again. */
    CHECK(TabTo(window, list));
    Type(VK_RETURN);
    WaitGone(window);
    return 0;
}

/* Enter presses the push button that shows the focus, and OK once the focus is on the list; the
 * same in the dialogs the window opens. */
void EnterPressesTheFocusedButton(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);
    WorkJobsWindow(DriveEnterFollowsTheFocus);
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 3);
    Stop();
}

static DWORD WINAPI DriveRemoveConditionByKeyboard(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, conditions, add, remove, chooser;
    (void)unused;
    SelectLine(NthChild(window, "SysListView32", 0), 0);
    Settle(window);
    Press(Button(window, "Modify"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    add = NthChild(dialog, "Button", 0);
    remove = NthChild(dialog, "Button", 1);
    Settle(dialog);
    CHECK(TabTo(dialog, conditions));
    Type(VK_DOWN);
    Settle(dialog);
    CHECK(IsWindowEnabled(remove));
    CHECK(TabTo(dialog, remove));
    Type(VK_SPACE);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 0);
    CHECK(!IsWindowEnabled(remove));
    CHECK(Focused() == conditions);
    /* Enter on a part button presses it, not the dialog's OK. */
    CHECK(TabTo(dialog, add));
    Type(VK_RETURN);
    chooser = WaitWindow("Available conditions");
    Type(VK_ESCAPE);
    WaitGone(chooser);
    Settle(dialog);
    CHECK(IsWindowVisible(dialog));
    /* Esc still cancels. */
    Type(VK_ESCAPE);
    WaitGone(dialog);
    Settle(window);
    CloseWithEnter(window);
    return 0;
}

/* In Job properties, "-" pressed with the keyboard on the last condition hands the focus to the
 * conditions list, and the keys go on working there. */
void RemovedConditionHandsTheFocusToItsList(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Heartbeat");
    AddPart(job, 1, 7, 2, 1);
    WorkJobsWindow(DriveRemoveConditionByKeyboard);
    CHECK_EQ_INT(job->lpVtbl->GetConditionCount(job), 1); /* cancelled */
    job->lpVtbl->Release(job);
    Stop();
}

static int FewerThanTwoLines(void *list) { return LineCount((HWND)list) < 2; }

/* The buttons a tick can disable under the focus: their line's one-time job goes after its signal. */
static const char *const ButtonsOfALine[] = {"Modify", "Run now", "Clone"};

static DWORD WINAPI DriveLineGoneUnderTheFocus(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog;
    size_t i;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    for (i = 0; i < sizeof ButtonsOfALine / sizeof *ButtonsOfALine; ++i) {
        HWND button = Button(window, ButtonsOfALine[i]);
        InterlockedExchange(&SignalNow, 0);
        Press(Button(window, "Add"));
        dialog = WaitWindow("Job properties");
        AddFirstCondition(dialog);
        Click(Button(dialog, "Job is enabled"));
        Click(Button(dialog, "Job is one-time"));
        Click(Button(dialog, "Remove after signal"));
        Press(Button(dialog, "OK"));
        WaitGone(dialog);
        Settle(window);
        CHECK_EQ_INT(LineCount(list), 2);
        ClickAt(list, OnLine(list, 1));
        Settle(window);
        CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 1);
        CHECK(TabTo(window, button));
        InterlockedExchange(&SignalNow, 1);
        if (!WaitUntil(FewerThanTwoLines, list, WAIT_MS))
            printf("the one-time job's line stayed after its signal\n");
        Settle(window);
        CHECK(!IsWindowEnabled(button));
        if (Focused() != list)
            printf("the focus did not leave %s for the list\n", ButtonsOfALine[i]);
        CHECK(Focused() == list);
    }
    CloseWithEnter(window);
    return 0;
}

/* A line that goes while one of its buttons has the focus: the focus goes to the list. */
void LineGoneUnderAFocusedButtonHandsTheFocusToTheList(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);
    WorkJobsWindow(DriveLineGoneUnderTheFocus);
    Stop();
}
