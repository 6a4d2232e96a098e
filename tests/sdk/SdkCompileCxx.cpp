// The SDK header on its own in C++: the inline wrappers over the same tables.
#include "brisvel.h"

int SdkCompileCxx(IJobList *list)
{
    IJob *job = list->NewJob();
    if (!job)
        return -1;
    void *out = 0;
    if (job->QueryInterface(IID_IJobSetup, &out) == BV_S_OK) {
        IJobSetup *setup = static_cast<IJobSetup *>(out);
        setup->SetHidden(true);
        setup->Release();
    }
    IJobPart *part = job->AddAction();
    part->SetFunctionIndex(3);
    part->Release();
    int count = job->GetActionCount();
    list->DeleteJob(job);
    return count;
}
