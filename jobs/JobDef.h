// The job interfaces the scheduler publishes: identifiers, operation tables and their positions are
// those of the SDK header, the one declaration every binary shares.
#pragma once

#include "sdk/brisvel.h"
