/* The sample client plug-in beside the real scheduler, in both load orders. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"

#include <string.h>
#include <wchar.h>

typedef struct Client {
    HMODULE Module;
    BvGetPluginDataProc GetPluginData;
    BvLoadPluginProc LoadPlugin;
    BvUnloadPluginProc UnloadPlugin;
} Client;

/* A path beside this program. */
static void PathBeside(const wchar_t *name, wchar_t *path)
{
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (length > 0 && path[length - 1] != L'\\')
        --length;
    wcscpy(path + length, name);
}

/* The client as `name` beside this program (a folder may come first). */
static Client ClientLoadFrom(const wchar_t *name)
{
    Client client;
    wchar_t path[MAX_PATH];
    PathBeside(name, path);
    client.Module = LoadLibraryW(path);
    CHECK(client.Module != NULL);
    client.GetPluginData = (BvGetPluginDataProc)(void (*)(void))GetProcAddress(client.Module, "GetPluginData");
    client.LoadPlugin = (BvLoadPluginProc)(void (*)(void))GetProcAddress(client.Module, "LoadPlugin");
    client.UnloadPlugin = (BvUnloadPluginProc)(void (*)(void))GetProcAddress(client.Module, "UnloadPlugin");
    return client;
}

static Client ClientLoad(void) { return ClientLoadFrom(L"SampleClient.dll"); }

/* A file beside this program. */
static void RemoveBeside(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    PathBeside(name, path);
    DeleteFileW(path);
}

/* The job file, which the scheduler reads at load and writes at unload, and the client's note of
 * its job's id. */
static void RemoveJobFile(void)
{
    RemoveBeside(L"vintara.job");
    RemoveBeside(L"SampleClient.id");
}

/* The functions the client looks for, at ids and positions of their own: it must find them by
 * kind and name. */
static void OfferSampleFunctions(FakeHost *host)
{
    FakePlugin *actions = FakeHostAddPlugin(host, 9), *clock = FakeHostAddPlugin(host, 12);
    FakePluginAddFunction(actions, 0, BV_KIND_ACTION, "Show message");
    FakePluginAddFunction(actions, 2, BV_KIND_ACTION, "Append line to file");
    FakePluginAddFunction(clock, 0, BV_KIND_ACTION, "Every N seconds"); /* of the wrong kind */
    FakePluginAddFunction(clock, 3, BV_KIND_CONDITION, "Every N seconds");
}

static void FakeHostWithSamples(FakeHost *host)
{
    FakeHostInit(host);
    OfferSampleFunctions(host);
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

/* A part names the function (plugin, index) and carries a block with the provider's tag. */
static void CheckPart(IJobPart *part, uint16_t plugin, uint16_t index, const char *tag)
{
    int32_t size = 0;
    void *data = NULL;
    if (!part)
        return;
    CHECK_EQ_INT(part->lpVtbl->GetPluginId(part), plugin);
    CHECK_EQ_INT(part->lpVtbl->GetFunctionIndex(part), index);
    part->lpVtbl->GetData(part, &size, &data);
    CHECK(size > 8 && data != NULL && memcmp(data, tag, 4) == 0 && ((unsigned char *)data)[4] == 1);
}

/* The client's job, the last of `count` jobs: hidden, named, one condition and one action that
 * carry blocks. */
static IJob *CheckClientJob(IJobList *list, int32_t count)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    IJobPart *part = NULL;
    char *name;
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), count);
    list->lpVtbl->GetJob(&job, list, count - 1);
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
    CheckPart(part, 12, 3, "EVRY");
    job->lpVtbl->GetAction(&part, job, 0);
    CheckPart(part, 9, 2, "APND");
    if (part)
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
    FakeHostWithSamples(&host);
    StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
    StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
    list = JobListOf(&dll);
    CheckClientJob(list, 1);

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
    FakeHostWithSamples(&host);
    StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
    StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
    list = JobListOf(&dll);
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), 0);
    PumpUntilAJobExists(list);
    job = CheckClientJob(list, 1);

    client.UnloadPlugin(0);
    FreeLibrary(client.Module);
    if (job)
        list->lpVtbl->DeleteJob(list, job); /* a watcher left behind would be called here */
    CHECK_EQ_INT(list->lpVtbl->GetCount(list), 0);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
}

/* A job of someone else's with the client's job name, ahead of it in the list. */
static void MakeDecoy(IJobList *list)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    char *name = (char *)GlobalAlloc(GMEM_FIXED, 32);
    strcpy(name, "Sample client job");
    list->lpVtbl->NewJob(&job, list);
    job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup);
    setup->lpVtbl->SetName(setup, name);
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);
}

/* Both start and stop twice, the client loaded from `folder` (beside this program when empty): the
 * client makes its own job beside another one of the same name, and the second time finds it
 * again by its id in the list that the job file gave back, and makes no other. */
static void JobOfAnEarlierRunIsReused(const wchar_t *folder)
{
    int run;
    int32_t ids[2] = {0, 0};
    wchar_t name[MAX_PATH], source[MAX_PATH], copy[MAX_PATH];
    swprintf(name, MAX_PATH, L"%ls%lsSampleClient.dll", folder, *folder ? L"\\" : L"");
    if (*folder) {
        PathBeside(folder, copy);
        CreateDirectoryW(copy, NULL);
        PathBeside(L"SampleClient.dll", source);
        PathBeside(name, copy);
        CHECK(CopyFileW(source, copy, FALSE));
    }
    RemoveJobFile();
    for (run = 0; run < 2; ++run) {
        FakeHost host;
        BrisvelDll dll = BrisvelLoad();
        Client client = ClientLoadFrom(name);
        IJob *job;
        FakeHostWithSamples(&host);
        StartPlugin(dll.GetPluginData, dll.LoadPlugin, &host);
        if (run == 0)
            MakeDecoy(JobListOf(&dll));
        StartPlugin(client.GetPluginData, client.LoadPlugin, &host);
        job = CheckClientJob(JobListOf(&dll), 2);
        ids[run] = job ? job->lpVtbl->GetId(job) : -1;
        client.UnloadPlugin(0);
        FreeLibrary(client.Module);
        dll.UnloadPlugin(0);
        BrisvelFree(&dll);
        FakeHostDone(&host);
    }
    CHECK_EQ_INT(ids[1], ids[0]);
    RemoveJobFile();
    if (*folder) {
        DeleteFileW(copy);
        wcscpy(wcsrchr(copy, L'.'), L".id");
        CHECK(DeleteFileW(copy)); /* beside the DLL */
        PathBeside(folder, copy);
        RemoveDirectoryW(copy);
    }
}

static void TheJobOfAnEarlierRunIsReused(void) { JobOfAnEarlierRunIsReused(L""); }

/* The id is kept beside the DLL whatever characters its folder's name has. */
static void TheJobIsReusedFromAFolderOfAnyName(void)
{
    JobOfAnEarlierRunIsReused(L"Пётр Иванов");
    JobOfAnEarlierRunIsReused(L"用户 文件");
}

int main(void)
{
    RUN(SchedulerFirst);
    RUN(ClientFirst);
    RUN(TheJobOfAnEarlierRunIsReused);
    RUN(TheJobIsReusedFromAFolderOfAnyName);
    return CheckSummary();
}
