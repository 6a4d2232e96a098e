/* A sample provider's own configure dialog, opened from the Job properties dialog. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* Adds a job whose one condition is set up in the plug-in's own dialog, then checks the bytes
   stored for it. The driver waits for each window in turn and works it while the test's thread is
   inside InvokeAddon; once that returns and the driver has finished, the test reads the job back
   through Jobs. */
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
    /* Posted, not sent, so the driver does not wait inside the dialog's own handling of OK. */
    PostMessageA(settings, WM_COMMAND, IDOK, 0);
    WaitGone(settings);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 1);
    CHECK_EQ_STR(LineText(conditions, 0), "Every N seconds (every 5 s)");
    SetWindowTextA(NthChild(dialog, "Edit", 0), "Sample timer");
    Press(Button(dialog, "OK"));
    WaitGone(dialog);
    Settle(window);
    CloseWithEnter(window);
    return 0;
}

/* The host hands the dialog the provider's ConfigureFunction export as the configure routine. */
void SampleConditionIsConfiguredFromJobProperties(void)
{
    static const unsigned char everyFive[] = {'E', 'V', 'R', 'Y', 1, 0, 0, 0, 5, 0, 0, 0};
    HMODULE clock = LoadLibraryA("SampleClock.dll");
    FakePlugin *plugin;
    TestDriver *driver;
    IJob *job = NULL;
    IJobPart *part = NULL;
    if (!clock)
        Fail("SampleClock.dll");
    BeginHost();
    plugin = FakeHostAddPlugin(&Host, 3);
    /* The cast goes through a plain function pointer because GetProcAddress returns a generic
       type. */
    FakePluginAddFunction(plugin, 0, BV_KIND_CONDITION, "Every N seconds")->Configure =
        (BvConfigureRoutine)(void (*)(void))GetProcAddress(clock, "ConfigureFunction");
    StartDll();

    /* Started first, since InvokeAddon returns only once the driver has closed the window. */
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
        /* The id the fake plug-in was added under. */
        CHECK_EQ_INT(part->lpVtbl->GetPluginId(part), 3);
        part->lpVtbl->Release(part);
    }
    if (job)
        job->lpVtbl->Release(job);
    Stop();
    /* Freed last: the fake host's function entry points into this library. */
    FreeLibrary(clock);
}
