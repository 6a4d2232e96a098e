/* The Jobs window edits the job list: each button's work, one scenario each, over the jobs
 * "Backup" and "Reminder" and a hidden job the window does not list. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* Each scenario pairs a driver, which runs on its own thread and works the windows, with a test
   function that fills the job list, blocks in WorkJobsWindow until the window closes, and then
   checks the list through its interface. The driver must therefore close the window at its end, or
   the modal call does not return. The hidden job makes the two views differ: with the starting
   jobs the window shows 2 lines while GetCount answers 3. */
static IJob *Hidden;

static void StartWithTwoJobs(void)
{
    IJob *backup, *reminder;
    /* The one-time scenario leaves this at 1 and Start does not reset it, so without this line a
       later test's timer conditions would hold from the beginning. */
    SignalNow = 0;
    Start();
    backup = VisibleJob("Backup");
    reminder = VisibleJob("Reminder");
    /* The list keeps the two jobs after these references are released, as the lines read by the
       drivers show. */
    backup->lpVtbl->Release(backup);
    reminder->lpVtbl->Release(reminder);
    Hidden = NULL;
    /* Created last and not passed through SetHidden, the job takes index 2 in the list but gets no
       line in the window. */
    Jobs->lpVtbl->NewJob(&Hidden, Jobs);
}

static void StopWithTwoJobs(void)
{
    /* The reference has to go before Stop, which unloads the DLL that the job comes from. */
    if (Hidden)
        Hidden->lpVtbl->Release(Hidden);
    Stop();
}

static DWORD WINAPI DriveCloneAndRemove(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list;
    BUTTON_IMAGELIST images;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Settle(window);
    CheckTextScaled(list, 11); /* the compact list font shows the face's smallest size at 96 dpi */
    CheckTextScaled(Button(window, "Add"), 11);
    CheckCaptionBold(Button(window, "OK"));
    CHECK(Focused() == list);
    CHECK_EQ_INT(LineCount(list), 2);
    CHECK_EQ_STR(LineText(list, 0), "Backup");
    CHECK_EQ_STR(LineText(list, 1), "Reminder");
    /* No line is selected yet, so the buttons that act on a chosen job must be disabled. */
    CHECK(!IsWindowEnabled(Button(window, "Remove")));
    CHECK(!IsWindowEnabled(Button(window, "Clone")));
    memset(&images, 0, sizeof images);
    CHECK(SendMessageA(Button(window, "Add"), BCM_GETIMAGELIST, 0, (LPARAM)&images) && images.himl != NULL);

    SelectLine(list, 1);
    Settle(window);
    CHECK(IsWindowEnabled(Button(window, "Clone")));
    Shot(window, "jobs");
    /* Click sends the message and returns once the handler is done, so the lines can be counted at
       once without Settle. */
    Click(Button(window, "Clone"));
    CHECK_EQ_INT(LineCount(list), 3);
    CHECK_EQ_STR(LineText(list, 2), "Reminder");
    CHECK_EQ_INT(NextLine(list, LVNI_FOCUSED), 2);
    Click(Button(window, "Remove")); /* the clone is the focused line */
    CHECK_EQ_INT(LineCount(list), 2);
    CloseWithEnter(window);
    return 0;
}

/* The window lists the visible jobs; Clone adds a copy of the chosen one, Remove takes it away. */
void JobsWindowClonesAndRemovesTheChosenJob(void)
{
    StartWithTwoJobs();
    WorkJobsWindow(DriveCloneAndRemove);
    /* Backup, Reminder and the hidden job remain; a clone that lost only its line would make this
       4. */
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 3);
    StopWithTwoJobs();
}

static DWORD WINAPI DriveModify(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    SelectLine(list, 1);
    Settle(window);
    /* Modify opens a modal dialog, so the click is posted; a sent one would hold the driver until
       that dialog closed, and nothing would be left to work it. */
    Press(Button(window, "Modify"));
    dialog = WaitWindow("Job properties");
    CHECK(!IsWindowEnabled(window));
    Settle(dialog);
    CHECK(Focused() == NthChild(dialog, "Edit", 0));
    /* The key is posted to the focused edit, so the dialog's own message loop sees it and moves
       the focus, as it does for a typed Tab. */
    Key(Focused(), VK_TAB);
    Settle(dialog);
    CHECK(Focused() == NthChild(dialog, "SysListView32", 0));
    SetWindowTextA(NthChild(dialog, "Edit", 0), "Renamed");
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    /* The dialog can be gone before the Jobs window has refreshed its line, so its thread is given
       time to catch up before the text is read. */
    Settle(window);
    CHECK_EQ_STR(LineText(list, 1), "Renamed");
    CloseWithEnter(window);
    return 0;
}

/* Modify opens Job properties over the disabled window, and OK there renames the line. */
void JobsWindowModifiesTheChosenJob(void)
{
    StartWithTwoJobs();
    WorkJobsWindow(DriveModify);
    StopWithTwoJobs();
}

static DWORD WINAPI DriveAddCancelled(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    Key(NthChild(dialog, "Edit", 0), VK_ESCAPE);
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 2);
    CloseWithEnter(window);
    return 0;
}

/* Add, cancelled with Esc, adds nothing. */
void JobsWindowAddCancelledAddsNothing(void)
{
    StartWithTwoJobs();
    WorkJobsWindow(DriveAddCancelled);
    /* The count covers the hidden job too, so an abandoned job left in the list without a line
       would also be noticed. */
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 3);
    StopWithTwoJobs();
}

static DWORD WINAPI DriveAddWithChoosers(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog, chooser, conditions, actions;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    actions = NthChild(dialog, "SysListView32", 1);
    /* The add buttons are found by their place in tab order, so a change to the order of the
       dialog's buttons breaks the indexes 0 and 3. */
    Press(NthChild(dialog, "Button", 0)); /* AddBtn1 */
    chooser = WaitWindow("Available conditions");
    /* Start registers two conditions and one action; a count of 2 shows that the action is kept
       out of this chooser. */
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
    /* State image 2 is a checked box, so a new condition starts checked; the action's 0 below
       means that its line has no box at all. */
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
    CloseWithEnter(window);
    return 0;
}

/* Add with a condition and an action picked in the choosers stores the job as shown. */
void JobsWindowAddsAJobBuiltInTheChoosers(void)
{
    IJob *added = NULL;
    StartWithTwoJobs();
    WorkJobsWindow(DriveAddWithChoosers);
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 4);
    Jobs->lpVtbl->GetJob(&added, Jobs, 3);
    CHECK(added != NULL);
    if (added) {
        char *name = added->lpVtbl->GetName(added);
        CHECK_EQ_STR(name, "Coffee break");
        /* GetName hands over a global memory block that the caller frees. */
        GlobalFree(name);
        CHECK_EQ_INT(added->lpVtbl->GetConditionCount(added), 1);
        CHECK_EQ_INT(added->lpVtbl->GetActionCount(added), 1);
        added->lpVtbl->Release(added);
    }
    StopWithTwoJobs();
}

/* WaitUntil polls this from the driver's thread, with the list's window handle passed as the
   untyped context. */
static int FewerThanThreeLines(void *list) { return LineCount((HWND)list) < 3; }

static DWORD WINAPI DriveOneTimeJob(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list, dialog;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    /* The first condition belongs to plug-in 7, whose Check answers from SignalNow, so the driver
       decides when the job fires. */
    AddFirstCondition(dialog);
    Click(Button(dialog, "Job is enabled"));
    Click(Button(dialog, "Job is one-time"));
    CHECK(IsWindowEnabled(Button(dialog, "Remove after signal")));
    Click(Button(dialog, "Remove after signal"));
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 3);
    /* The signal is given only after the third line has been counted; set earlier, it could remove
       the job before the line was ever seen. */
    InterlockedExchange(&SignalNow, 1);
    /* A timeout is only printed here: the check below records the failure, and the driver still
       goes on to close the window and release the test's thread. */
    if (!WaitUntil(FewerThanThreeLines, list, WAIT_MS))
        printf("the one-time job's line stayed after its signal\n");
    CHECK_EQ_INT(LineCount(list), 2);
    CHECK_EQ_STR(LineText(list, 1), "Reminder");
    CloseWithEnter(window);
    return 0;
}

/* A one-time job removed after its signal loses its line while the window is open. */
void JobsWindowLosesTheLineOfAJobRemovedAfterItsSignal(void)
{
    StartWithTwoJobs();
    WorkJobsWindow(DriveOneTimeJob);
    /* The job must be gone from the list itself, not just from the window: 4 jobs while it waited,
       3 after its signal. */
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 3);
    StopWithTwoJobs();
}
