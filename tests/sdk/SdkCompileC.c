/* The SDK header on its own in C: every table has its operations at the published positions. */
#include "brisvel.h"

#include <stddef.h>

/* Checks the C view of the header in two ways. While compiling, it compares table sizes and
   operation offsets with fixed slot numbers; after that, SdkCompileC calls the interfaces through
   lpVtbl, passing the object explicitly as C requires. A layout that does not match stops the
   build, so the function compiles only against tables that passed. */
#define SLOT(n) ((n) * sizeof(void (*)(void)))
/* A false condition gives the array type a size of -1, which C rejects, so the build stops at the
   check. A true one leaves an unused typedef and no code. */
#define CHECK(name, condition) typedef char name[(condition) ? 1 : -1]

/* Slots count from 0, so DeleteJob in slot 7 as the last one makes 8 slots: 64 bytes with 8-byte
   pointers, 32 with 4-byte ones. */
CHECK(JobListSize, sizeof(IJobListVtbl) == SLOT(8));
CHECK(JobListNewJob, offsetof(IJobListVtbl, NewJob) == SLOT(6));
CHECK(JobListDeleteJob, offsetof(IJobListVtbl, DeleteJob) == SLOT(7));
CHECK(JobSize, sizeof(IJobVtbl) == SLOT(16));
CHECK(JobGetName, offsetof(IJobVtbl, GetName) == SLOT(6));
CHECK(JobRemovePart, offsetof(IJobVtbl, RemovePart) == SLOT(11));
CHECK(JobActionCount, offsetof(IJobVtbl, GetActionCount) == SLOT(12));
CHECK(JobConditionCount, offsetof(IJobVtbl, GetConditionCount) == SLOT(13));
CHECK(JobGetAction, offsetof(IJobVtbl, GetAction) == SLOT(15));
CHECK(JobSetupSize, sizeof(IJobSetupVtbl) == SLOT(6));
CHECK(JobSetupSetName, offsetof(IJobSetupVtbl, SetName) == SLOT(3));
CHECK(JobPartSize, sizeof(IJobPartVtbl) == SLOT(12));
CHECK(JobPartGetData, offsetof(IJobPartVtbl, GetData) == SLOT(5));
CHECK(JobPartGetPartObject, offsetof(IJobPartVtbl, GetPartObject) == SLOT(11));
CHECK(JobWatcherSize, sizeof(IJobWatcherVtbl) == SLOT(5));
CHECK(PluginHostRemoveAddon, offsetof(IPluginHostVtbl, RemoveAddonEntry) == SLOT(18));
CHECK(PluginEntryGetId, offsetof(IPluginEntryVtbl, GetId) == SLOT(11));
CHECK(PluginFunctionConfigure, offsetof(IPluginFunctionVtbl, GetConfigureRoutine) == SLOT(8));
CHECK(SystemTimeSize, sizeof(SYSTEMTIME) == 16);
CHECK(GuidSize, sizeof(GUID) == 16);

/* A client's use of each published interface, as C code writes it. */
int SdkCompileC(IJobList *list)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    IJobPart *part = NULL;
    int32_t size = 0;
    void *data = NULL;
    int count;

    list->lpVtbl->NewJob(&job, list);
    if (!job)
        return -1;
    if (job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK) {
        setup->lpVtbl->SetHidden(setup, 1);
        setup->lpVtbl->Release(setup);
    }
    job->lpVtbl->AddCondition(&part, job);
    part->lpVtbl->GetData(part, &size, &data);
    part->lpVtbl->SetPluginId(part, BV_PACKED_PLUGIN(BV_PACK_FUNCTION(7, 2)));
    part->lpVtbl->Release(part);
    count = job->lpVtbl->GetConditionCount(job) + job->lpVtbl->GetActionCount(job);
    /* The counts are read before this, as the job is not to be used once the list has deleted it. */
    list->lpVtbl->DeleteJob(list, job);
    return count + (BvSameGuid(&IID_IJob, &IID_IJobList) ? 1 : 0);
}
