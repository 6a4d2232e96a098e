/* A Save now that cannot replace the job file says so in a message box over the Jobs window. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* The test leaves a small read-only job file in place and opens the Jobs window, while a driver
   thread presses Save now in it. The driver waits for a message box owned by that window, checks
   its text, then closes the box and the window. Afterwards the file must still be read-only and
   hold its old bytes. */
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
    /* Counted afresh, since the wait may already have counted the box. */
    boxes.Count = 0;
    EnumThreadWindows(GuiThread, CountBox, (LPARAM)&boxes);
    CHECK_EQ_INT(boxes.Count, 1);
    GetDlgItemTextA(boxes.Last, 0xFFFF, text, sizeof text);
    /* Equal to text only when the message begins with this sentence; more may follow. */
    CHECK(strstr(text, "The jobs could not be saved: the file is read-only.") == text);
    Press(Button(boxes.Last, "OK"));
    WaitGone(boxes.Last);
    Press(Button(window, "OK"));
    WaitGone(window);
    return 0;
}

void SaveNowThatFailsSaysSoOverTheJobsWindow(void)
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
    /* A read-only file could not be overwritten or deleted later. */
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL);
    Stop();
}
