/* A fault in another plug-in's configure routine, met in a button handler: shown, and the dialog
 * goes on. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* The test swaps one function's Configure routine for a wrapper that raises an exception while
   ConfigureFaults is set, then blocks in InvokeAddon while a driver thread works the windows. The
   driver reads the message box, clears the flag and adds the same condition again, so the failing
   and the working call meet the same open dialog. */
#define ROUTINE_FAULT 0xE0001234u
static volatile LONG ConfigureFaults;

static BvBool BV_CALL ConfigureOrFault(uint32_t index, void **data, int32_t *size, char **description)
{
    if (ConfigureFaults)
        RaiseException(ROUTINE_FAULT, 0, 0, NULL);
    return FakeConfigureEvery(index, data, size, description);
}

static DWORD WINAPI DriveFaultingConfigure(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), dialog, conditions;
    Boxes boxes = {NULL, NULL, 0};
    char text[512] = "";
    (void)unused;
    Press(Button(window, "Add"));
    dialog = WaitWindow("Job properties");
    conditions = NthChild(dialog, "SysListView32", 0);
    AddFirstCondition(dialog);
    /* BoxShown counts only boxes owned by this window, so the owner must be set before the wait. */
    boxes.Owner = dialog;
    if (!WaitUntil(BoxShown, &boxes, WAIT_MS))
        DriverGiveUp("no message box over the Job properties dialog after the configure routine's fault");
    Settle(boxes.Last);
    /* 0xFFFF is the control id of a message box's text. */
    GetDlgItemTextA(boxes.Last, 0xFFFF, text, sizeof text);
    CHECK(strstr(text, "Exception 0xE0001234 at 0x") == text);
    CHECK(strstr(text, " in ") != NULL);
    Press(Button(boxes.Last, "OK"));
    WaitGone(boxes.Last);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 0);

    /* The dialog goes on working: the next add is configured as usual. */
    InterlockedExchange(&ConfigureFaults, 0);
    AddFirstCondition(dialog);
    Settle(dialog);
    CHECK_EQ_INT(LineCount(conditions), 1);
    Press(Button(dialog, "Cancel"));
    WaitGone(dialog);
    Press(Button(window, "OK"));
    WaitGone(window);
    return 0;
}

void FaultInAConfigureRoutineIsShownAndTheDialogGoesOn(void)
{
    TestDriver *driver;
    Start();
    /* This must follow Start, which puts FakeConfigureEvery in this slot, "Every N seconds". */
    Host.Plugins[0].Functions[0].Configure = ConfigureOrFault;
    InterlockedExchange(&ConfigureFaults, 1);
    driver = Drive(DriveFaultingConfigure);
    Dll.InvokeAddon();
    Finish(driver);
    CHECK_EQ_INT(Host.LiveObjects, 0);
    CHECK_EQ_INT(Jobs->lpVtbl->GetCount(Jobs), 0);
    Stop();
}
