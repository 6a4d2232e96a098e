/* A job file held by another program at the start is read on a later tick; a Jobs window open
 * meanwhile lists the jobs it brought. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* The job file, held without sharing until the driver lets it go. */
static HANDLE HeldFile;

static int ListsOneLine(void *list) { return LineCount((HWND)list) == 1; }

static DWORD WINAPI DriveLateLoad(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    Settle(window);
    CHECK_EQ_INT(LineCount(list), 0);
    CloseHandle(HeldFile);
    if (!WaitUntil(ListsOneLine, list, WAIT_MS))
        printf("the open Jobs window did not list the job the late load brought\n");
    CHECK_EQ_INT(LineCount(list), 1);
    CHECK_EQ_STR(LineText(list, 0), "Backup");
    CloseWithEnter(window);
    return 0;
}

void JobsWindowListsTheJobsOfALateLoad(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);
    Unload();
    HeldFile = CreateFileA(JobFileBesideTest(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (HeldFile == INVALID_HANDLE_VALUE)
        Fail("the job file the unload wrote");
    LoadHost();
    StartDll();
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 0); /* the load waits for the file */
    WorkJobsWindow(DriveLateLoad);
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 1);
    Stop();
}
