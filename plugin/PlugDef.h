// The host's interfaces as the scheduler calls them: declared once, in the SDK header.
#pragma once

#include "sdk/brisvel.h"
