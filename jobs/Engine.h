// The scheduling engine: whether a job's conditions hold, carrying out its actions, and the tick.
#pragma once

#include "jobs/Jobs.h"

class THistory;

// True when the job's conditions hold now, as the providing plug-ins' check routines answer.
bool EvaluateConditions(TPelmoraJob &job, IPluginDirectory *directory);
// Calls the action routine of each available action of the job, in order.
void PerformActions(TPelmoraJob &job, IPluginDirectory *directory);
// Signals every enabled job of the list whose conditions hold, unless the host is paused. What
// happens to the jobs is told to `history`, when one is given.
void SchedulerTick(TPelmoraJobList &list, IHostControl *control, IPluginDirectory *directory,
                   THistory *history = nullptr);
