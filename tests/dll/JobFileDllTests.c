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
    Bytes kept;
    DeleteFileA(KeptCopyBesideTest());
    WriteJobFile(file.Data, third + 13);    /* into the third job's name */
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,");
    CHECK_EQ_INT(ReadKeptCopy(&kept), (long)(third + 13)); /* the unload kept what it could not read */
    CHECK(memcmp(kept.Data, file.Data, third + 13) == 0);
    DeleteFileA(KeptCopyBesideTest());
}

static void DamagedSizesDoNotStopTheStart(void)
{
    Bytes file = ThreeJobs();
    char names[256];
    size_t dataSize = 4 + 4 + 4 + 1 + 4 + 5 + 3 + 16 + 4 + 4; /* the first job's block size field */
    Bytes kept;
    int32_t huge = 0x7FFFFFF0;
    memcpy(file.Data + dataSize, &huge, 4);
    WriteJobFile(file.Data, file.Size);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 1);
    CHECK_EQ_STR(names, "first");
    CHECK_EQ_INT(ReadKeptCopy(&kept), (long)file.Size);
    DeleteFileA(KeptCopyBesideTest());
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
    CHECK_EQ_INT(ReadKeptCopy(&written), -1); /* the save was refused before anything was made */
}

/* Holds the job file open without sharing, from another thread, until released or the time is up. */
typedef struct Holder {
    HANDLE Thread, Holding, Released;
    DWORD Milliseconds;
} Holder;

static DWORD WINAPI Hold(LPVOID context)
{
    Holder *holder = (Holder *)context;
    HANDLE file = CreateFileA(JobFileBesideTest(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    SetEvent(holder->Holding);
    WaitForSingleObject(holder->Released, holder->Milliseconds);
    CloseHandle(file);
    return 0;
}

static void HoldStart(Holder *holder, DWORD milliseconds)
{
    holder->Holding = CreateEventA(NULL, TRUE, FALSE, NULL);
    holder->Released = CreateEventA(NULL, TRUE, FALSE, NULL);
    holder->Milliseconds = milliseconds;
    holder->Thread = CreateThread(NULL, 0, Hold, holder, 0, NULL);
    if (WaitForSingleObject(holder->Holding, 5000) != WAIT_OBJECT_0)
        printf("the holder thread did not open the job file within 5 s\n");
}

static void HoldEnd(Holder *holder)
{
    SetEvent(holder->Released);
    if (WaitForSingleObject(holder->Thread, 5000) != WAIT_OBJECT_0)
        printf("the holder thread did not end within 5 s\n");
    CloseHandle(holder->Thread);
    CloseHandle(holder->Holding);
    CloseHandle(holder->Released);
}

static void AFileHeldForAMomentIsWaitedFor(void)
{
    Bytes file = ThreeJobs();
    char names[256];
    Holder holder;
    WriteJobFile(file.Data, file.Size);
    HoldStart(&holder, 1000);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,third");
    HoldEnd(&holder);
}

/* Held past the wait at the start, released before the end: the unload saves the empty list, but
 * only after it has kept the file it could not read. */
static void AFileHeldPastTheWaitIsKeptBeforeTheUnloadReplacesIt(void)
{
    Bytes file = ThreeJobs(), written, kept;
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    Holder holder;
    DeleteFileA(KeptCopyBesideTest());
    WriteJobFile(file.Data, file.Size);
    FakeHostInit(&host);
    HoldStart(&holder, 60000);
    CHECK(BrisvelStart(&dll, &host.Host) == 1);
    HoldEnd(&holder);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    CHECK_EQ_INT(ReadJobFile(&written), 4);
    CHECK_EQ_INT(ReadKeptCopy(&kept), (long)file.Size);
    CHECK(memcmp(kept.Data, file.Data, file.Size) == 0);
    DeleteFileA(KeptCopyBesideTest());
}

static int Contains(const Bytes *b, const unsigned char *part, size_t size)
{
    size_t at;
    for (at = 0; at + size <= b->Size; ++at)
        if (memcmp(b->Data + at, part, size) == 0)
            return 1;
    return 0;
}

/* Every single-byte change of a small file, through a start and an unload of the plug-in: each job
 * intact on disk is in the saved file, or the copy kept of the damaged one holds it. */
static void NoSingleByteFlipLosesAnIntactJob(void)
{
    static const char *const names[] = {"a", "b", "c"};
    static const unsigned char flips[] = {0x01, 0xFF};
    Bytes file = {{0}, 0};
    size_t ends[4], at, f;
    int j, losses = 0;
    char loaded[256];
    PutI32(&file, 3);
    ends[0] = file.Size;
    for (j = 0; j < 3; ++j) {
        PutJob(&file, 100 + j, names[j], 0);
        ends[j + 1] = file.Size;
    }
    DeleteFileA(KeptCopyBesideTest());
    for (at = 0; at < file.Size; ++at)
        for (f = 0; f < sizeof flips; ++f) {
            Bytes damaged = file, written, kept;
            damaged.Data[at] ^= flips[f];
            WriteJobFile(damaged.Data, damaged.Size);
            LoadedJobs(loaded, sizeof loaded);
            if (ReadKeptCopy(&kept) >= 0) {
                losses += kept.Size != damaged.Size || memcmp(kept.Data, damaged.Data, damaged.Size) != 0;
                DeleteFileA(KeptCopyBesideTest());
                continue;
            }
            ReadJobFile(&written);
            for (j = 0; j < 3; ++j)
                if ((at < ends[j] || at >= ends[j + 1]) &&
                    !Contains(&written, file.Data + ends[j], ends[j + 1] - ends[j])) {
                    printf("job %d lost by flip %02x at %u\n", j + 1, flips[f], (unsigned)at);
                    ++losses;
                }
        }
    CHECK_EQ_INT(losses, 0);
}

/* Another plug-in's claim beyond its block is cut to the block: the file holds the block's bytes. */
static void ClaimedSizesAreCutToTheirBlocks(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list;
    IJob *job = NULL;
    IJobPart *part = NULL;
    unsigned char *block = (unsigned char *)GlobalAlloc(GMEM_FIXED, 16);
    int32_t size = 0;
    void *data = NULL;
    Bytes written;
    int32_t saved;
    DeleteFileA(JobFileBesideTest());
    FakeHostInit(&host);
    CHECK(BrisvelStart(&dll, &host.Host) == 1);
    list = List(&dll);
    list->lpVtbl->NewJob(&job, list);
    job->lpVtbl->AddAction(&part, job);
    memset(block, 'b', 16);
    part->lpVtbl->SetData(part, 4096, block);
    part->lpVtbl->GetData(part, &size, &data);
    CHECK_EQ_INT(size, 16);
    CHECK(data == block);
    part->lpVtbl->Release(part);
    job->lpVtbl->Release(job);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    /* count, the job up to its action count (40 bytes), then the action: ids, size, block, text, flag */
    CHECK_EQ_INT(ReadJobFile(&written), 4 + 40 + 8 + 16 + 4 + 1);
    memcpy(&saved, written.Data + 4 + 40 + 4, 4);
    CHECK_EQ_INT(saved, 16);
    CHECK(memcmp(written.Data + 4 + 40 + 8, "bbbbbbbbbbbbbbbb", 16) == 0);
}

/* A client frees the block that GetData only lent it: the save writes the part without a block,
 * not the freed heap, and the part is read back as unconfigured. */
static void ABlockFreedByAClientIsNotSaved(void)
{
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    IJobList *list;
    IJob *job = NULL;
    IJobPart *part = NULL;
    unsigned char *block = (unsigned char *)GlobalAlloc(GMEM_FIXED, 64);
    int32_t size = 0, saved;
    void *data = NULL;
    Bytes written;
    DeleteFileA(JobFileBesideTest());
    FakeHostInit(&host);
    CHECK(BrisvelStart(&dll, &host.Host) == 1);
    list = List(&dll);
    list->lpVtbl->NewJob(&job, list);
    job->lpVtbl->AddCondition(&part, job);
    memset(block, 'k', 64);
    part->lpVtbl->SetData(part, 64, block);
    part->lpVtbl->GetData(part, &size, &data);
    GlobalFree(data); /* the mistake */
    part->lpVtbl->Release(part);
    job->lpVtbl->Release(job);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    /* count, the job up to its condition count (36 bytes), the condition without a block (ids,
     * size, text, flag), the action count */
    CHECK_EQ_INT(ReadJobFile(&written), 4 + 36 + 8 + 4 + 1 + 4);
    memcpy(&saved, written.Data + 4 + 36 + 4, 4);
    CHECK_EQ_INT(saved, 0);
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
    RUN(AFileHeldForAMomentIsWaitedFor);
    RUN(AFileHeldPastTheWaitIsKeptBeforeTheUnloadReplacesIt);
    RUN(NoSingleByteFlipLosesAnIntactJob);
    RUN(ClaimedSizesAreCutToTheirBlocks);
    RUN(ABlockFreedByAClientIsNotSaved);
    RUN(UnloadAfterAFailedLoadLeavesTheFile);
    RUN(JobsMadeThroughTheListAreSaved);
    DeleteFileA(JobFileBesideTest());
    DeleteFileA(KeptCopyBesideTest());
    return CheckSummary();
}
