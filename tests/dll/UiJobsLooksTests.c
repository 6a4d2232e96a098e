/* The Jobs window: places, keys, focus marks and resizing. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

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
    POINT empty, below;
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

    /* A press of the mouse ends a tip: the list's hint, over its empty part, goes at a click there
     * (well before the tip would go by itself, after 5 s). */
    GetClientRect(list, &line);
    below.x = 20;
    below.y = line.bottom - 10;
    CHECK_EQ_STR(TipAt(list, below, "List of jobs"), "List of jobs");
    ClickAt(list, below);
    if (!WaitUntil(TipShows, (void *)"", 2000))
        printf("the tip stayed over a click for 2 s\n");
    CHECK_EQ_STR(ShownTipText(), "");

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

    CloseWithEnter(window);
    return 0;
}

void JobsWindowLooksAsDesignedAtEverySize(void)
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
