/* Check boxes, selection and places in the Job properties dialog and the chooser. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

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
    CloseWithEnter(window);
    return 0;
}

/* The boxes show each condition's mark, as loaded, clicked, typed, reconfigured and added, and
 * OK stores what they showed. */
void MarksShownAreTheMarksStored(void)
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
