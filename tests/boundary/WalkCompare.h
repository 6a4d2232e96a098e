// The walk's comparison: after each call, what the scheduler holds and hands out against the
// model's jobs, and after each stop the job file and the copies beside it against the file model.
#pragma once

#include "tests/boundary/Walk.h"
#include "tests/boundary/WalkFile.h"
#include "tests/boundary/WalkModel.h"

#include <string>
#include <vector>

namespace walk {

// What the comparison reads of the scheduler's side.
struct TSchedulerSide {
    TSession &Session;
    const TFakeDirectory &Directory;
    const std::vector<TTestWatcher> &Pool;
    const THostControl &Control;
};

IJobSetup *SetupOf(IJob *job);
// The calls, one line under a title.
std::string Calls(const char *title, const std::vector<std::string> &calls);

// The stamps of the jobs the last call signaled: set, and one per tick.
void LearnStamps(TModel &model);
// The first place where the scheduler parts from the model; "" where they agree.
std::string Difference(const TModel &model, const TSchedulerSide &side);
// After a stop: the job file and its copies as the file model says, and every reference to the
// host's objects given back.
void CheckFileAfterUnload(TModel &model, const TFileModel &file, const TSchedulerSide &side);

} // namespace walk
