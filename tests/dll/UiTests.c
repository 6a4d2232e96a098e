/*
 * The real windows of Brisvel.dll under Wine; the fixture is UiFixture.h, each behaviour's tests
 * are in a file of their own (UiCases.h).
 *
 * With the argument "shots" the driver also stops at each window and writes NAME.rect (the
 * window's screen rectangle) into the current folder, then waits until that file is gone: the
 * screenshot script takes the picture meanwhile. With "shots" or "scaled" it runs only the tests
 * that hold at any dpi; their places are laid out at 96 dpi and scaled to the screen's.
 */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

#include <stdlib.h>

int main(int argc, char **argv)
{
    const int anyDpi = argc > 1 && (strcmp(argv[1], "shots") == 0 || strcmp(argv[1], "scaled") == 0);
    if (!getenv("DISPLAY")) {
        printf("no display: skipped\n");
        return 77;
    }
    Shots = argc > 1 && strcmp(argv[1], "shots") == 0;
    {
        HDC screen = GetDC(NULL);
        Dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(NULL, screen);
    }
    if (Dpi != 96)
        printf("at %d dpi\n", Dpi);
    GuiThread = GetCurrentThreadId();
    RUN(JobsWindowClonesAndRemovesTheChosenJob);
    RUN(JobsWindowModifiesTheChosenJob);
    RUN(JobsWindowAddCancelledAddsNothing);
    RUN(JobsWindowAddsAJobBuiltInTheChoosers);
    RUN(JobsWindowLosesTheLineOfAJobRemovedAfterItsSignal);
    RUN(SaveNowThatFailsSaysSoOverTheJobsWindow);
    RUN(RemovedByKeyboardTheFocusGoesToTheList);
    RUN(EnterPressesTheFocusedButton);
    RUN(RemovedConditionHandsTheFocusToItsList);
    RUN(LineGoneUnderAFocusedButtonHandsTheFocusToTheList);
    RUN(LinesTooLongForTheirListShowInATip);
    RUN(ChosenLineShowsWithAndWithoutTheFocus);
    if (!anyDpi) {
        RUN(JobsWindowListsTheJobsOfALateLoad);
        RUN(FaultInAConfigureRoutineIsShownAndTheDialogGoesOn);
        RUN(SampleConditionIsConfiguredFromJobProperties);
        RUN(SampleMessageBoxBelongsToTheJobsWindow);
        RUN(MarksShownAreTheMarksStored);
        RUN(JobsWindowLooksAsDesignedAtEverySize);
        RUN(JobsWindowCostGrowsWithTheJobsNoFaster);
    }
    RUN(AboutShowsAndCloses);
    return CheckSummary();
}
