/* The job file through the real Brisvel.dll: read at LoadPlugin, written at UnloadPlugin. The test
 * program runs in a folder of its own, so "vintara.job" beside it is this test's alone. */
#include "BrisvelDll.h"
#include "Check.h"
#include "FakeHost.h"
#include "JobBytes.h"

#include <stdio.h>
#include <string.h>


/* A job with one condition holding a two-byte block; `hidden` as given. */
static void PutJob(Bytes *b, int32_t id, const char *name, uint8_t hidden)
{
    static const unsigned char stamp[16] = {0xEA, 0x07, 12, 0, 2, 0, 22, 0, 17, 0, 30, 0, 0, 0, 0, 0};
    PutI32(b, 1);
    PutI32(b, id);
    PutU8(b, 1);
    PutText(b, name);
    PutU8(b, 0);
    PutU8(b, 0);
    PutU8(b, hidden);
    Put(b, stamp, sizeof stamp);
    PutI32(b, 1);
    PutU16(b, 7);
    PutU16(b, 2);
    PutI32(b, 2);
    Put(b, "ab", 2);
    PutText(b, "Every 5 s");
    PutU8(b, 1);
    PutI32(b, 0);
}

static Bytes ThreeJobs(void)
{
    Bytes b = {{0}, 0};
    PutI32(&b, 3);
    PutJob(&b, 11, "first", 0);
    PutJob(&b, 22, "second", 1);
    PutJob(&b, 33, "third", 0);
    return b;
}

static IJobList *List(BrisvelDll *dll)
{
    IJobList *list = NULL;
    dll->ControlGate(&list);
    return list;
}

/* The name of the job at `index`, or "" when there is none. */
static void NameAt(IJobList *list, int32_t index, char *name, size_t size)
{
    IJob *job = NULL;
    char *text;
    name[0] = 0;
    list->lpVtbl->GetJob(&job, list, index);
    if (!job)
        return;
    text = job->lpVtbl->GetName(job);
    snprintf(name, size, "%s", text ? text : "");
    GlobalFree(text);
    job->lpVtbl->Release(job);
}

/* Starts the plug-in on the current file, answers the job count and the names joined, stops it. */
static int32_t LoadedJobs(char *names, size_t size)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list;
    int32_t count = -1, i;
    FakeHostInit(&host);
    names[0] = 0;
    CHECK(BrisvelStart(&dll, &host.Host) == 1);
    list = List(&dll);
    CHECK(list != NULL);
    if (list) {
        count = list->lpVtbl->GetCount(list);
        for (i = 0; i < count; ++i) {
            char name[64];
            NameAt(list, i, name, sizeof name);
            strncat(names, i ? "," : "", size - strlen(names) - 1);
            strncat(names, name, size - strlen(names) - 1);
        }
    }
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    return count;
}

static void MissingFileStartsEmptyAndUnloadWritesIt(void)
{
    char names[256];
    Bytes written;
    DeleteFileA(JobFileBesideTest());
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 0);
    CHECK_EQ_INT(ReadJobFile(&written), 4);
    CHECK_EQ_INT(written.Data[0] | written.Data[1] | written.Data[2] | written.Data[3], 0);
}

static void FileIsReadAndWrittenBackUnchanged(void)
{
    Bytes file = ThreeJobs(), written;
    char names[256];
    WriteJobFile(file.Data, file.Size);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,third");
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK(memcmp(written.Data, file.Data, file.Size) == 0); /* the hidden job included */
}

static void CutFileKeepsWhatWasRead(void)
{
    Bytes file = ThreeJobs();
    char names[256];
    size_t third = 4 + (64 + 5) + (64 + 6); /* a job record takes 64 bytes and its name */
    WriteJobFile(file.Data, third + 13);    /* into the third job's name */
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,");
}

static void DamagedSizesDoNotStopTheStart(void)
{
    Bytes file = ThreeJobs();
    char names[256];
    size_t dataSize = 4 + 4 + 4 + 1 + 4 + 5 + 3 + 16 + 4 + 4; /* the first job's block size field */
    int32_t huge = 0x7FFFFFF0;
    memcpy(file.Data + dataSize, &huge, 4);
    WriteJobFile(file.Data, file.Size);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 1);
    CHECK_EQ_STR(names, "first");
}

static void LockedFileIsNeitherReadNorReplaced(void)
{
    Bytes file = ThreeJobs(), written;
    char names[256];
    HANDLE holder;
    WriteJobFile(file.Data, file.Size);
    holder = CreateFileA(JobFileBesideTest(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(holder != INVALID_HANDLE_VALUE);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 0);
    CloseHandle(holder);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK(memcmp(written.Data, file.Data, file.Size) == 0);
}

static void UnloadAfterAFailedLoadLeavesTheFile(void)
{
    Bytes file = ThreeJobs(), written;
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    WriteJobFile(file.Data, file.Size);
    FakeHostInit(&host);
    host.RefuseControl = 1;
    CHECK(BrisvelStart(&dll, &host.Host) == 0);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK(memcmp(written.Data, file.Data, file.Size) == 0);
}

static void JobsMadeThroughTheListAreSaved(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list;
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    char names[256];
    DeleteFileA(JobFileBesideTest());
    FakeHostInit(&host);
    CHECK(BrisvelStart(&dll, &host.Host) == 1);
    list = List(&dll);
    list->lpVtbl->NewJob(&job, list);
    CHECK(job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK);
    setup->lpVtbl->SetName(setup, strcpy(GlobalAlloc(GMEM_FIXED, 5), "made"));
    setup->lpVtbl->SetHidden(setup, 1);
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 1);
    CHECK_EQ_STR(names, "made");
}

int main(void)
{

    RUN(MissingFileStartsEmptyAndUnloadWritesIt);
    RUN(FileIsReadAndWrittenBackUnchanged);
    RUN(CutFileKeepsWhatWasRead);
    RUN(DamagedSizesDoNotStopTheStart);
    RUN(LockedFileIsNeitherReadNorReplaced);
    RUN(UnloadAfterAFailedLoadLeavesTheFile);
    RUN(JobsMadeThroughTheListAreSaved);
    DeleteFileA(JobFileBesideTest());
    return CheckSummary();
}
