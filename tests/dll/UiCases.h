/* The window tests, each in the file of its behaviour; UiTests.c runs them. */
#ifndef UI_CASES_H
#define UI_CASES_H

/* UiJobListTests.c */
void JobsWindowClonesAndRemovesTheChosenJob(void);
void JobsWindowModifiesTheChosenJob(void);
void JobsWindowAddCancelledAddsNothing(void);
void JobsWindowAddsAJobBuiltInTheChoosers(void);
void JobsWindowLosesTheLineOfAJobRemovedAfterItsSignal(void);
/* UiKeyboardTests.c */
void RemovedByKeyboardTheFocusGoesToTheList(void);
void EnterPressesTheFocusedButton(void);
void RemovedConditionHandsTheFocusToItsList(void);
void LineGoneUnderAFocusedButtonHandsTheFocusToTheList(void);
/* UiSelectionTests.c */
void ChosenLineShowsWithAndWithoutTheFocus(void);
/* UiLateLoadTests.c */
void JobsWindowListsTheJobsOfALateLoad(void);
/* UiSaveNowTests.c */
void SaveNowThatFailsSaysSoOverTheJobsWindow(void);
/* UiConfigureFaultTests.c */
void FaultInAConfigureRoutineIsShownAndTheDialogGoesOn(void);
/* UiSampleConfigureTests.c */
void SampleConditionIsConfiguredFromJobProperties(void);
/* UiSampleMessageTests.c */
void SampleMessageBoxBelongsToTheJobsWindow(void);
/* UiWholeTextTests.c */
void LinesTooLongForTheirListShowInATip(void);
/* UiMarksTests.c */
void MarksShownAreTheMarksStored(void);
/* UiJobsLooksTests.c */
void JobsWindowLooksAsDesignedAtEverySize(void);
/* UiJobsCostTests.c */
void JobsWindowCostGrowsWithTheJobsNoFaster(void);
/* UiAboutTests.c */
void AboutShowsAndCloses(void);

#endif
