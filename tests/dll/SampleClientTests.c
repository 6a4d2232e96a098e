/* The sample client plug-in beside the real scheduler, in both load orders. */
#include "BrisvelDll.h"
#include "Check.h"
#include "FakeHost.h"

#include <string.h>

typedef struct Client {
    HMODULE Module;
    BvGetPluginDataProc GetPluginData;
    BvLoadPluginProc LoadPlugin;
    BvUnloadPluginProc UnloadPlugin;
} Client;

static Client ClientLoad(void)
{
    Client client;
    client.Module = LoadLibraryA("SampleClient.dll");
    CHECK(client.Module != NULL);
    client.GetPluginData = (BvGetPluginDataProc)(void (*)(void))GetProcAddress(client.Module, "GetPluginData");
    client.LoadPlugin = (BvLoadPluginProc)(void (*)(void))GetProcAddress(client.Module, "LoadPlugin");
    client.UnloadPlugin = (BvUnloadPluginProc)(void (*)(void))GetProcAddress(client.Module, "UnloadPlugin");
    return client;
}

/* The job file beside this program, which the scheduler reads at load and writes at unload. */
static void RemoveJobFile(void)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\')
        --length;
    strcpy(path + length, "vintara.job");
    DeleteFileA(path);
}

/* GetPluginData, then LoadPlugin, as a host starts any plug-in. */
static void StartPlugin(BvGetPluginDataProc getPluginData, BvLoadPluginProc loadPlugin, FakeHost *host)
{
    uint16_t kind;
    char *shortName, *description;
    int32_t first, second;
    HICON icon;
    getPluginData(&host->Host, &kind, &shortName, &description, &first, &second, &icon);
    GlobalFree(shortName);
    GlobalFree(description);
    CHECK(loadPlugin(0) != 0);
}

static IJobList *JobListOf(BrisvelDll *dll)
{
    IJobList *list = NULL;
    dll->ControlGate(&list);
    CHECK(list != NULL);
    return list;
}

/* Runs the thread's messages until the list holds a job, for at most three seconds. */
static void PumpUntilAJobExists(IJobList *list)
{
    DWORD start = GetTickCount();
    MSG message;
    while (list->lpVtbl->GetCount(list) == 0 && GetTickCount() - start < 3000) {
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(20);
    }
}

/* The client's job: hidden, named, one condition and one action that carry blocks. */
static IJob *CheckClientJob(IJobList *list)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    IJobPart *part = NULL;
    int32_t size = 0;
    void *data = NULL;
    char *name;
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), 1);
    list->lpVtbl->GetJob(&job, list, 0);
    if (!job)
        return NULL;
    name = job->lpVtbl->GetName(job);
    CHECK_EQ_STR(name, "Sample client job");
    GlobalFree(name);
    CHECK(job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK);
    CHECK(setup->lpVtbl->GetHidden(setup) != 0);
    CHECK_EQ_INT(job->lpVtbl->GetConditionCount(job), 1);
    CHECK_EQ_INT(job->lpVtbl->GetActionCount(job), 1);
    job->lpVtbl->GetCondition(&part, job, 0);
    part->lpVtbl->GetData(part, &size, &data);
    CHECK(size > 0 && data != NULL);
    part->lpVtbl->Release(part);
    return job;
}

/* The scheduler loads and unloads first: the client connects at once and, told of its job's end
 * when the scheduler's list goes, lets go of everything before the scheduler's code is gone. */
static void SchedulerFirst(void)
{
    FakeHost host;
    BrisvelDll dll = BrisvelLoad();
    Client client = ClientLoad();
    IJobList *list;
    RemoveJobFile();
    FakeHostInit(&host);
    StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
    StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
    list = JobListOf(&dll);
    CheckClientJob(list);

    dll.UnloadPlugin(0);
    BrisvelFree(&dll); /* a client still holding the list would now call into nothing */
    client.UnloadPlugin(0);
    FreeLibrary(client.Module);
    FakeHostDone(&host);
}

/* The client loads first (no job list yet, so it waits for its timer) and unloads first: its
 * registration is gone before its code is. */
static void ClientFirst(void)
{
    FakeHost host;
    BrisvelDll dll = BrisvelLoad();
    Client client = ClientLoad();
    IJobList *list;
    IJob *job;
    RemoveJobFile();
    FakeHostInit(&host);
    StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
    StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
    list = JobListOf(&dll);
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), 0);
    PumpUntilAJobExists(list);
    job = CheckClientJob(list);

    client.UnloadPlugin(0);
    FreeLibrary(client.Module);
    if (job)
        list->lpVtbl->DeleteJob(list, job); /* a watcher left behind would be called here */
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), 0);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
}

/* Both start and stop twice: the second time the client finds its job in the list that the job
 * file gave back and makes no other. */
static void TheJobOfAnEarlierRunIsReused(void)
{
    int run;
    int32_t ids[2] = {0, 0};
    RemoveJobFile();
    for (run = 0; run < 2; ++run) {
        FakeHost host;
        BrisvelDll dll = BrisvelLoad();
        Client client = ClientLoad();
        IJob *job;
        FakeHostInit(&host);
        StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
        StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
        job = CheckClientJob(JobListOf(&dll));
        ids[run] = job ? job->lpVtbl->GetId(job) : -1;
        client.UnloadPlugin(0);
        FreeLibrary(client.Module);
        dll.UnloadPlugin(0);
        BrisvelFree(&dll);
        FakeHostDone(&host);
    }
    CHECK_EQ_INT(ids[1], ids[0]);
    RemoveJobFile();
}

int main(void)
{
    RUN(SchedulerFirst);
    RUN(ClientFirst);
    RUN(TheJobOfAnEarlierRunIsReused);
    return CheckSummary();
}
