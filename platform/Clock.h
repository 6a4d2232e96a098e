// Local date and time.
#pragma once

#include "sdk/brisvel.h"

#include <cstdint>

namespace platform {

// The current local date and time, day of week included.
SYSTEMTIME LocalNow();
// A fine-grained, monotonically rising count, for seeding generators.
uint64_t FineTicks();

} // namespace platform
