// The scheduler in-process for the boundary walk: the job list, its job file and the tick as the
// entry points use them, in a folder of its own beside the program.
#pragma once

#include "tests/boundary/Walk.h"

namespace walk {

std::unique_ptr<TSession> MakeNativeSession(IHostControl *control, IPluginDirectory *directory);

} // namespace walk
