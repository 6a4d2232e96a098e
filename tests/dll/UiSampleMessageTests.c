/* A sample's message box, shown by Run now, belongs to the Jobs window. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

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
    CloseWithEnter(window);
    return 0;
}

/* "Show message" of the sample actions, run from the Jobs window: the box keeps the window waiting
 * until it is closed. */
void SampleMessageBoxBelongsToTheJobsWindow(void)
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
    BeginHost();
    plugin = FakeHostAddPlugin(&Host, 9);
    plugin->Action = (BvPerformActionRoutine)(void (*)(void))GetProcAddress(actions, "PerformActionFunction");
    FakePluginAddFunction(plugin, 0, BV_KIND_ACTION, "Show message");
    StartDll();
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
