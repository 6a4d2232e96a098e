// The operation tables of the model's published interfaces, defined in JobInterfaces.cpp.
#pragma once

#include "brisvel.h"

extern const IJobPartVtbl JobPartVtbl;
extern const IJobVtbl JobVtbl;
extern const IJobSetupVtbl JobSetupVtbl;
extern const IJobListVtbl JobListVtbl;
