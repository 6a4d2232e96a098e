/*
 * A client of the scheduler: a plug-in that keeps one hidden job of its own in the scheduler's
 * job list and follows it as a watcher. It uses nothing but the SDK header and Win32.
 *
 * The host loads plug-ins in an order of its own, so the job list may not exist yet when this
 * plug-in's LoadPlugin runs: then it asks again once a second until the scheduler answers.
 * It holds the job list only while its job lives; the job's end (a user's Remove, DeleteJob by
 * anyone, or the scheduler's own unload) is told to the watcher, which lets go of both.
 */
#include "brisvel.h"

#include <stdio.h>
#include <string.h>

#define JOB_NAME "Sample client job"

static IJobList *JobList;
static IJob *OwnJob;
static UINT_PTR RetryTimer;
static LONG WatcherRefs;

static void Say(const char *text)
{
    printf("sample client: %s\n", text);
    fflush(stdout);
}

/* A zero-terminated text in a new fixed global block, as the interfaces pass text. */
static char *NewText(const char *text)
{
    size_t size = strlen(text) + 1;
    char *block = (char *)GlobalAlloc(GMEM_FIXED, size);
    if (block)
        memcpy(block, text, size);
    return block;
}

/* A configuration block; only the plug-in that provides the function reads its content. */
static void GiveBlock(IJobPart *part, const char *content)
{
    int32_t oldSize = 0;
    void *old = NULL;
    part->lpVtbl->GetData(part, &oldSize, &old);
    part->lpVtbl->SetData(part, (int32_t)strlen(content), NewText(content)); /* the part adopts it */
    if (old)
        GlobalFree(old); /* a replaced block is the replacer's to free */
}

/* ---- The watcher ---------------------------------------------------------------------- */

static void LetGo(void);

static HRESULT BV_CALL WatcherQueryInterface(IJobWatcher *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IJobWatcher) || BvSameGuid(iid, &IID_BvUnknown)) {
        self->lpVtbl->AddRef(self);
        *result = self;
        return BV_S_OK;
    }
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL WatcherAddRef(IJobWatcher *self)
{
    (void)self;
    return (uint32_t)InterlockedIncrement(&WatcherRefs);
}
static uint32_t BV_CALL WatcherRelease(IJobWatcher *self)
{
    (void)self;
    return (uint32_t)InterlockedDecrement(&WatcherRefs); /* a static object: nothing to free */
}
static BvBool BV_CALL WatcherCanDeleteJob(IJobWatcher *self, IJob *job)
{
    (void)self;
    (void)job;
    Say("asked whether its job may go: yes");
    return 1;
}
static void BV_CALL WatcherJobDeleted(IJobWatcher *self, IJob *job)
{
    char line[200];
    char *name = job->lpVtbl->GetName(job); /* the job is still whole during this call */
    (void)self;
    sprintf(line, "job %ld \"%.100s\" is being destroyed; letting go of it and of the job list",
            (long)job->lpVtbl->GetId(job), name ? name : "");
    GlobalFree(name);
    Say(line);
    if (job == OwnJob) {
        /* Its registration ends with the job: the scheduler releases it, we must not remove it. */
        OwnJob->lpVtbl->Release(OwnJob);
        OwnJob = NULL;
        LetGo();
    }
}

static const IJobWatcherVtbl WatcherVtbl = {WatcherQueryInterface, WatcherAddRef, WatcherRelease, WatcherCanDeleteJob,
                                            WatcherJobDeleted};
static IJobWatcher Watcher = {&WatcherVtbl};

/* ---- Using the job list ----------------------------------------------------------------- */

/* The job list from the scheduler's ControlGate export, or NULL while there is none. */
static IJobList *OpenJobList(void)
{
    IJobList *list = NULL;
    HMODULE scheduler = GetModuleHandleA("Brisvel.dll");
    BvControlGateProc gate =
        scheduler ? (BvControlGateProc)(void (*)(void))GetProcAddress(scheduler, "ControlGate") : NULL;
    if (gate)
        gate(&list);
    return list;
}

/* Our job from an earlier run (the job file keeps hidden jobs too), or NULL. */
static IJob *FindOwnJob(IJobList *list)
{
    int32_t i, count = list->lpVtbl->GetCount(list);
    for (i = 0; i < count; ++i) {
        IJob *job = NULL;
        char *name;
        int same;
        list->lpVtbl->GetJob(&job, list, i);
        name = job->lpVtbl->GetName(job); /* a new block each time: ours to free */
        same = name && strcmp(name, JOB_NAME) == 0;
        GlobalFree(name);
        if (same)
            return job;
        job->lpVtbl->Release(job);
    }
    return NULL;
}

static IJob *MakeOwnJob(IJobList *list)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    IJobPart *part = NULL;

    list->lpVtbl->NewJob(&job, list); /* hidden, disabled, unnamed, no parts */
    if (job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK) {
        setup->lpVtbl->SetName(setup, NewText(JOB_NAME)); /* the job takes the block over */
        setup->lpVtbl->Release(setup);
    }
    /* A real client names a provider's function (its plug-in id and function index, found in the
     * host's directory as sdk/README.md shows) and gives the block that provider's configure
     * routine would make. */
    job->lpVtbl->AddCondition(&part, job);
    part->lpVtbl->SetPluginId(part, 0);
    part->lpVtbl->SetFunctionIndex(part, 1);
    GiveBlock(part, "every 60 s");
    job->lpVtbl->AddAction(&part, job); /* releases the condition held in `part` first */
    part->lpVtbl->SetPluginId(part, 0);
    part->lpVtbl->SetFunctionIndex(part, 2);
    GiveBlock(part, "note: sample client was here");
    part->lpVtbl->Release(part);
    return job;
}

/* True once connected: the job exists and the watcher follows it. */
static int Connect(void)
{
    char line[120];
    IJobList *list = OpenJobList();
    if (!list)
        return 0;
    JobList = list;
    OwnJob = FindOwnJob(list);
    if (!OwnJob)
        OwnJob = MakeOwnJob(list);
    OwnJob->lpVtbl->AddWatcher(OwnJob, &Watcher);
    sprintf(line, "following job %ld with %ld condition(s) and %ld action(s)", (long)OwnJob->lpVtbl->GetId(OwnJob),
            (long)OwnJob->lpVtbl->GetConditionCount(OwnJob), (long)OwnJob->lpVtbl->GetActionCount(OwnJob));
    Say(line);
    return 1;
}

static void StopRetrying(void)
{
    if (RetryTimer)
        KillTimer(NULL, RetryTimer);
    RetryTimer = 0;
}

static void CALLBACK RetryTick(HWND window, UINT message, UINT_PTR id, DWORD time)
{
    (void)window;
    (void)message;
    (void)id;
    (void)time;
    if (Connect())
        StopRetrying();
}

static void LetGo(void)
{
    StopRetrying();
    if (OwnJob) {
        OwnJob->lpVtbl->RemoveWatcher(OwnJob, &Watcher);
        OwnJob->lpVtbl->Release(OwnJob);
        OwnJob = NULL;
    }
    if (JobList) {
        JobList->lpVtbl->Release(JobList);
        JobList = NULL;
    }
}

/* ---- Entry points ------------------------------------------------------------------------ */

void __stdcall GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                             int32_t *second, HICON *icon)
{
    (void)host; /* this plug-in needs nothing of the host */
    *kind = 1;
    *shortName = NewText("Sample client");
    *description = NewText("Keeps a hidden job in the scheduler and watches it");
    *first = 0;
    *second = 0;
    *icon = NULL;
}

BvBool __stdcall LoadPlugin(int32_t unused)
{
    (void)unused;
    if (!Connect())
        RetryTimer = SetTimer(NULL, 0, 1000, RetryTick);
    return 1;
}

void __stdcall UnloadPlugin(int32_t unused)
{
    (void)unused;
    LetGo(); /* the scheduler is still there when this plug-in goes first */
    Say("unloaded");
}
