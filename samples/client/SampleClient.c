/*
 * A client of the scheduler: a plug-in that keeps one hidden job of its own in the scheduler's
 * job list and follows it as a watcher. It uses nothing but the SDK header and Win32.
 *
 * The job appends a line to sample-client.log every 60 s once a user enables it: a condition of
 * the sample clock and an action of the sample actions, found in the host's plug-in directory by
 * kind and name, with blocks in the layout those providers read. The job's id is kept beside this
 * DLL, so that the next run finds the same job again by its id.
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

static HINSTANCE Module;  /* this DLL */
static IPluginHost *Host; /* from GetPluginData until UnloadPlugin */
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

/* ---- The job's id, kept in SampleClient.id beside SampleClient.dll ---------------------- */

/* The path goes through the wide calls: the DLL's folder may have a name of any characters. */
static FILE *OpenIdFile(const wchar_t *mode)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(Module, path, MAX_PATH);
    wchar_t *dot = wcsrchr(path, L'.');
    if (length == 0 || length >= MAX_PATH || !dot || dot + 4 > path + MAX_PATH)
        return NULL;
    wcscpy(dot, L".id");
    return _wfopen(path, mode);
}

static int LoadJobId(int32_t *id)
{
    long value;
    FILE *file = OpenIdFile(L"r");
    int found = file && fscanf(file, "%ld", &value) == 1;
    if (file)
        fclose(file);
    if (found)
        *id = (int32_t)value;
    return found;
}

/* Keeps `id`; -1 forgets it. */
static void SaveJobId(int32_t id)
{
    FILE *file = OpenIdFile(L"w");
    if (!file)
        return;
    if (id != -1)
        fprintf(file, "%ld\n", (long)id);
    fclose(file);
}

/* ---- Configuration blocks as the sample providers read them ------------------------------ */

/* A block: a four-letter tag, the version 1 and the setting's numbers (32-bit, little-endian),
 * then its texts, each zero-terminated. */
typedef struct Block {
    unsigned char Bytes[256];
    int32_t Size;
} Block;

static void StartBlock(Block *block, const char *tag)
{
    memcpy(block->Bytes, tag, 4);
    memset(block->Bytes + 4, 0, 4);
    block->Bytes[4] = 1;
    block->Size = 8;
}
static void PutNumber(Block *block, uint32_t value)
{
    int i;
    for (i = 0; i < 4; ++i)
        block->Bytes[block->Size++] = (unsigned char)(value >> (8 * i));
}
static void PutText(Block *block, const char *text)
{
    size_t size = strlen(text) + 1;
    memcpy(block->Bytes + block->Size, text, size);
    block->Size += (int32_t)size;
}

/* Names function (pluginId, index) in `part`, with a copy of `block`. A new part holds no block,
 * so there is none to free first; the part adopts the copy. */
static void SetUpPart(IJobPart *part, uint16_t pluginId, uint16_t index, const Block *block)
{
    void *copy = GlobalAlloc(GMEM_FIXED, (SIZE_T)block->Size);
    if (copy)
        memcpy(copy, block->Bytes, (size_t)block->Size);
    part->lpVtbl->SetPluginId(part, pluginId);
    part->lpVtbl->SetFunctionIndex(part, index);
    part->lpVtbl->SetData(part, copy ? block->Size : 0, copy);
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

static IJobList *OpenJobList(void);

static void BV_CALL WatcherJobDeleted(IJobWatcher *self, IJob *job)
{
    char line[200];
    char *name = job->lpVtbl->GetName(job); /* the job is still whole during this call */
    IJobList *list = OpenJobList();         /* NULL: the whole list is ending, not just the job */
    (void)self;
    sprintf(line, "job %ld \"%.100s\" is being destroyed; letting go of it and of the job list",
            (long)job->lpVtbl->GetId(job), name ? name : "");
    GlobalFree(name);
    Say(line);
    if (list) {
        SaveJobId(-1); /* deleted for good: the next run makes a new one */
        list->lpVtbl->Release(list);
    }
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

/* The plug-in id and function index of the first function of `kind` called `name`; 0 when no
 * loaded plug-in offers it. Ids are the host's to give: never write them into the code. */
static int FindFunction(int32_t kind, const char *name, uint16_t *pluginId, uint16_t *index)
{
    IPluginDirectory *directory = NULL;
    int32_t plugin, count;
    int found = 0;
    Host->lpVtbl->GetPluginDirectory(&directory, Host);
    if (!directory)
        return 0;
    count = directory->lpVtbl->GetPluginCount(directory);
    for (plugin = 0; plugin < count && !found; ++plugin) {
        IPluginEntry *entry = NULL;
        IPluginFunction *function = NULL;
        int32_t position, functions;
        directory->lpVtbl->GetPlugin(&entry, directory, plugin);
        if (!entry)
            continue;
        functions = entry->lpVtbl->GetFunctionCount(entry);
        for (position = 0; position < functions && !found; ++position) {
            char *text;
            entry->lpVtbl->GetFunction(&function, entry, position); /* releases the previous one */
            if (!function)
                continue;
            text = function->lpVtbl->GetName(function); /* a new block: ours to free */
            if (function->lpVtbl->GetKind(function) == kind && text && strcmp(text, name) == 0) {
                *pluginId = entry->lpVtbl->GetId(entry);
                *index = function->lpVtbl->GetIndex(function);
                found = 1;
            }
            GlobalFree(text);
        }
        if (function)
            function->lpVtbl->Release(function);
        entry->lpVtbl->Release(entry);
    }
    directory->lpVtbl->Release(directory);
    return found;
}

/* A new hidden job: every 60 s a line in sample-client.log (relative: the host program's folder).
 * NULL when the sample providers' functions are not there. */
static IJob *MakeOwnJob(IJobList *list)
{
    uint16_t clockPlugin, every, actionsPlugin, append;
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    IJobPart *part = NULL;
    Block block;

    if (!FindFunction(BV_KIND_CONDITION, "Every N seconds", &clockPlugin, &every) ||
        !FindFunction(BV_KIND_ACTION, "Append line to file", &actionsPlugin, &append))
        return NULL;
    list->lpVtbl->NewJob(&job, list); /* hidden, disabled, unnamed, no parts */
    if (!job)
        return NULL;
    if (job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK) {
        setup->lpVtbl->SetName(setup, NewText(JOB_NAME)); /* the job takes the block over */
        setup->lpVtbl->Release(setup);
    }
    job->lpVtbl->AddCondition(&part, job);
    StartBlock(&block, "EVRY");
    PutNumber(&block, 60);
    SetUpPart(part, clockPlugin, every, &block);
    job->lpVtbl->AddAction(&part, job); /* releases the condition held in `part` first */
    StartBlock(&block, "APND");
    PutText(&block, "sample-client.log");
    PutText(&block, "sample client was here");
    SetUpPart(part, actionsPlugin, append, &block);
    part->lpVtbl->Release(part);
    return job;
}

/* True once there is nothing more to wait for: the job list answered. */
static int Connect(void)
{
    char line[120];
    int32_t id = -1;
    IJobList *list = OpenJobList();
    if (!list)
        return 0;
    JobList = list;
    if (LoadJobId(&id))
        list->lpVtbl->GetJobById(&OwnJob, list, id); /* our job from an earlier run, or NULL */
    if (!OwnJob) {
        OwnJob = MakeOwnJob(list);
        if (!OwnJob) {
            Say("the sample providers' functions are not there");
            LetGo();
            return 1;
        }
        SaveJobId(OwnJob->lpVtbl->GetId(OwnJob));
    }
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

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        Module = instance;
    return TRUE;
}

void __stdcall GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                             int32_t *second, HICON *icon)
{
    Host = host;
    Host->lpVtbl->AddRef(Host); /* for the directory; released in UnloadPlugin */
    *kind = BV_PLUGIN_KIND_PLAIN;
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
    Host->lpVtbl->Release(Host);
    Host = NULL;
}
