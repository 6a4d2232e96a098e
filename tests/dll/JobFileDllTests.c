/* The job file through the real Brisvel.dll: read at LoadPlugin, written at UnloadPlugin. The test
 * program runs in a folder of its own, so "vintara.job" beside it is this test's alone. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"
#include "tests/support/Waits.h"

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
    long history;
    DeleteFileA(KeptCopyBesideTest());
    WriteJobFile(file.Data, third + 13);    /* into the third job's name */
    history = HistorySize();
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,");
    CHECK_EQ_INT(ReadKeptCopy(&kept), (long)(third + 13)); /* the unload kept what it could not read */
    CHECK(HistorySaysSince(history, "the job file could not be read to its end (reading stopped at byte 152, in job 3, name"));
    CHECK(HistorySaysSince(history, "a copy is kept as "));
    CHECK(HistorySaysSince(history, "vintara.job.unread\n"));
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

/* One run of the plug-in in this process: started, its jobs reached through its list. */
typedef struct Session {
    BrisvelDll Dll;
    FakeHost Host;
    IJobList *List;
} Session;

static void SessionStart(Session *s)
{
    s->Dll = BrisvelLoad();
    FakeHostInit(&s->Host);
    CHECK(BrisvelStart(&s->Dll, &s->Host.Host) == 1);
    s->List = List(&s->Dll);
    CHECK(s->List != NULL);
}

static void SessionAdd(Session *s, const char *name)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    s->List->lpVtbl->NewJob(&job, s->List);
    CHECK(job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK);
    setup->lpVtbl->SetName(setup, strcpy(GlobalAlloc(GMEM_FIXED, strlen(name) + 1), name));
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);
}

static void SessionDelete(Session *s, int32_t index)
{
    IJob *job = NULL;
    s->List->lpVtbl->GetJob(&job, s->List, index);
    CHECK(job != NULL);
    if (!job)
        return;
    s->List->lpVtbl->DeleteJob(s->List, job);
    job->lpVtbl->Release(job);
}

static int SessionCount(void *context)
{
    Session *s = (Session *)context;
    return s->List->lpVtbl->GetCount(s->List);
}

static void SessionEnd(Session *s)
{
    s->List->lpVtbl->Release(s->List);
    s->Dll.UnloadPlugin(0);
    BrisvelFree(&s->Dll);
    FakeHostDone(&s->Host);
}

/* Serves this thread's messages, which carry the scheduler's ticks, until `holds` or `ms` have
 * passed; its last answer. */
static int ServeTicksUntil(int (*holds)(void *), void *context, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (holds(context))
            return 1;
        if (GetTickCount() - start >= ms)
            return holds(context);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
    }
}

/* Whether the job names of the next start are exactly `expected` (comma-separated, in any order):
 * the end of every test here, whatever the file went through. */
static int NextLoadHas(const char *expected)
{
    char names[1024], want[1024], *name, *next;
    int32_t count = LoadedJobs(names, sizeof names), wanted = 0;
    int all = 1;
    snprintf(want, sizeof want, "%s", expected);
    for (name = want; name && *name; name = next) {
        char *at = names;
        size_t length;
        next = strchr(name, ',');
        if (next)
            *next++ = 0;
        length = strlen(name);
        ++wanted;
        for (;;) {
            at = strstr(at, name);
            if (!at || ((at == names || at[-1] == ',') && (at[length] == ',' || at[length] == 0)))
                break;
            at += length;
        }
        if (!at) {
            printf("the next load has no job \"%s\" (it has \"%s\")\n", name, names);
            all = 0;
        }
    }
    if (count != wanted) {
        printf("the next load has %d jobs, not %d (\"%s\")\n", (int)count, (int)wanted, names);
        all = 0;
    }
    return all;
}

/* The files the scheduler keeps beside the job file: kept copies, the jobs of unsaved sessions and
 * what those sessions had seen of the file. */
static int FilesBeside(const char *pattern)
{
    char path[MAX_PATH + 16];
    WIN32_FIND_DATAA found;
    HANDLE search;
    int count = 0;
    snprintf(path, sizeof path, "%s.%s", JobFileBesideTest(), pattern);
    search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        count += strcmp(found.cFileName, "vintara.job") != 0; /* "NAME.*" takes NAME itself too */
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

static void RemoveFilesBeside(void)
{
    static const char *const patterns[] = {"unread*", "unsaved*", "conflict*"};
    size_t i;
    for (i = 0; i < sizeof patterns / sizeof *patterns; ++i) {
        char path[MAX_PATH + 16], folder[MAX_PATH], *slash;
        WIN32_FIND_DATAA found;
        HANDLE search;
        snprintf(path, sizeof path, "%s.%s", JobFileBesideTest(), patterns[i]);
        snprintf(folder, sizeof folder, "%s", JobFileBesideTest());
        slash = strrchr(folder, '\\');
        search = FindFirstFileA(path, &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            snprintf(slash + 1, sizeof folder - (size_t)(slash + 1 - folder), "%s", found.cFileName);
            DeleteFileA(folder);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

static void AFileHeldForAMomentIsWaitedFor(void)
{
    Bytes file = ThreeJobs();
    char names[256];
    Holder holder;
    WriteJobFile(file.Data, file.Size);
    HoldStart(&holder, 1500);
    CHECK_EQ_INT(LoadedJobs(names, sizeof names), 3);
    CHECK_EQ_STR(names, "first,second,third");
    HoldEnd(&holder);
    CHECK(NextLoadHas("first,second,third"));
}

static int HasFourJobs(void *context) { return SessionCount(context) == 4; }

/* Held past the wait at the start and let go during the session: a tick reads the file, and its
 * jobs join the one made meanwhile. */
static void AFileHeldPastTheStartIsReadAtATick(void)
{
    Bytes file = ThreeJobs(), written;
    Session s;
    Holder holder;
    const long history = HistorySize();
    WriteJobFile(file.Data, file.Size);
    HoldStart(&holder, 2500);
    SessionStart(&s);
    CHECK_EQ_INT(SessionCount(&s), 0);
    SessionAdd(&s, "made meanwhile");
    if (!ServeTicksUntil(HasFourJobs, &s, WAIT_MS))
        printf("no tick read the job file within %d s of its holder letting go\n", WAIT_MS / 1000);
    CHECK_EQ_INT(SessionCount(&s), 4);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size); /* nothing saved over it meanwhile */
    SessionEnd(&s);
    HoldEnd(&holder);
    CHECK_EQ_INT(FilesBeside("*"), 0);
    CHECK(NextLoadHas("first,second,third,made meanwhile"));
    CHECK(HistorySaysSince(history, "started with 0 jobs\n"));
    CHECK(HistorySaysSince(history, "the job file is held by another program; its jobs join the list once it is free\n"));
    CHECK(HistorySaysSince(history, "the job file is free again: its 3 jobs joined the list\n"));
}

static int Never(void *context)
{
    (void)context;
    return 0;
}

/* Held for the whole session: ticks do not wait for it, no save replaces it, and the unload leaves
 * the session's jobs beside it for the next load. The holder would let go after 30 s; it is told
 * to once the unload is done. */
static void AFileHeldOverTheWholeSessionLosesNothing(void)
{
    Bytes file = ThreeJobs(), written;
    Session s;
    Holder holder;
    DWORD started;
    const long history = HistorySize();
    WriteJobFile(file.Data, file.Size);
    HoldStart(&holder, 30000);
    SessionStart(&s);
    SessionAdd(&s, "made");
    started = GetTickCount();
    ServeTicksUntil(Never, NULL, 2200); /* two ticks, each trying the file */
    CHECK(GetTickCount() - started < 2200 + 900); /* no tick waited on the file */
    CHECK_EQ_INT(SessionCount(&s), 1);
    SessionEnd(&s);
    HoldEnd(&holder);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK(memcmp(written.Data, file.Data, file.Size) == 0);
    CHECK_EQ_INT(FilesBeside("unsaved"), 1);
    CHECK_EQ_INT(FilesBeside("unsaved.seen"), 1);
    CHECK(HistorySaysSince(history, "the jobs could not be saved in the job file: "));
    CHECK(HistorySaysSince(history, "the session's 1 job went to "));
    CHECK(NextLoadHas("first,second,third,made"));
    CHECK(HistorySaysSince(history, "1 job that an earlier session left in "));
    CHECK_EQ_INT(FilesBeside("*"), 0); /* taken in by the save of that load */
}

static void AFileHeldOverTheUnloadIsWaitedFor(void)
{
    Bytes file = ThreeJobs();
    Session s;
    Holder holder;
    WriteJobFile(file.Data, file.Size);
    SessionStart(&s);
    SessionAdd(&s, "made");
    HoldStart(&holder, 1000);
    SessionEnd(&s);
    HoldEnd(&holder);
    CHECK_EQ_INT(FilesBeside("*"), 0);
    CHECK(NextLoadHas("first,second,third,made"));
}

static void AReadOnlyFileAtTheUnloadLosesNothing(void)
{
    Bytes file = ThreeJobs(), written;
    Session s;
    const long history = HistorySize();
    WriteJobFile(file.Data, file.Size);
    SessionStart(&s);
    SessionAdd(&s, "made");
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_READONLY);
    SessionEnd(&s);
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK_EQ_INT(FilesBeside("unsaved"), 1);
    CHECK_EQ_INT(FilesBeside("unsaved.seen"), 1);
    CHECK(HistorySaysSince(history, "the jobs could not be saved in the job file: the file is read-only"));
    CHECK(HistorySaysSince(history, "the session's 4 jobs went to "));
    CHECK(NextLoadHas("first,second,third,made"));
    CHECK(HistorySaysSince(history, "4 jobs that an earlier session left in "));
    CHECK_EQ_INT(FilesBeside("*"), 0);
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

/* A host call inside LoadPlugin that faults: the start fails, no list is handed out, and the file
 * is neither read into a list that an unload would save nor touched. */
static void AFaultInTheStartLeavesTheFileAlone(void)
{
    Bytes file = ThreeJobs(), written;
    BrisvelDll dll = BrisvelLoad();
    FakeHost host;
    WriteJobFile(file.Data, file.Size);
    FakeHostInit(&host);
    host.FaultInAddonEntry = 1;
    CHECK(BrisvelStart(&dll, &host.Host) == 0);
    CHECK(List(&dll) == NULL);
    dll.UnloadPlugin(0);
    BrisvelFree(&dll);
    FakeHostDone(&host);
    CHECK_EQ_INT(ReadJobFile(&written), (long)file.Size);
    CHECK(memcmp(written.Data, file.Data, file.Size) == 0);
    CHECK_EQ_INT(FilesBeside("*"), 0);
    CHECK(NextLoadHas("first,second,third"));
}

/* Each session finds the file that the last one saved damaged at its end (cut short in its last
 * job): every one of them saves, and the bytes each could not read are kept. */
static void TenDamagedSessionsInARow(void)
{
    Bytes file = ThreeJobs(), damaged[10];
    char expected[256] = "first,second,third";
    int i;
    WriteJobFile(file.Data, file.Size);
    for (i = 0; i < 10; ++i) {
        Session s;
        char name[16];
        CHECK(ReadJobFile(&damaged[i]) > 2);
        damaged[i].Size -= 2;
        WriteJobFile(damaged[i].Data, damaged[i].Size);
        snprintf(name, sizeof name, "s%d", i + 1);
        SessionStart(&s);
        SessionAdd(&s, name);
        SessionEnd(&s);
        strcat(strcat(expected, ","), name);
    }
    for (i = 0; i < 10; ++i) {
        char path[MAX_PATH + 16];
        Bytes kept = {{0}, 0};
        FILE *copy;
        if (i == 0)
            snprintf(path, sizeof path, "%s.unread", JobFileBesideTest());
        else
            snprintf(path, sizeof path, "%s.unread-%d", JobFileBesideTest(), i + 1);
        copy = fopen(path, "rb");
        CHECK(copy != NULL);
        if (!copy)
            continue;
        kept.Size = fread(kept.Data, 1, sizeof kept.Data, copy);
        fclose(copy);
        CHECK_EQ_INT(kept.Size, damaged[i].Size);
        CHECK(memcmp(kept.Data, damaged[i].Data, kept.Size) == 0);
    }
    CHECK(NextLoadHas(expected));
    RemoveFilesBeside();
}

/* ---- other processes: a second host, and hosts in folders with names outside the code page ---- */

/* This program run again as a host of its own in `folder` (NULL: this one): it starts the
 * plug-in, adds a job named `job` and, with an event name, signals "<event>-started" and waits
 * for "<event>-finish" before it unloads. */
static HANDLE RunSession(const wchar_t *folder, const char *job, const char *event)
{
    wchar_t self[MAX_PATH], exe[MAX_PATH * 2], line[MAX_PATH * 3];
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    const wchar_t *name;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    GetModuleFileNameW(NULL, self, MAX_PATH);
    name = wcsrchr(self, L'\\') + 1;
    if (folder)
        swprintf(exe, sizeof exe / sizeof *exe, L"%ls\\%ls", folder, name);
    else
        wcscpy(exe, self);
    swprintf(line, sizeof line / sizeof *line, L"\"%ls\" session %hs %hs", exe, job, event ? event : "");
    if (!CreateProcessW(exe, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("cannot start a second host (error %lu)\n", (unsigned long)GetLastError());
        return NULL;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

static int SessionEnded(HANDLE process)
{
    DWORD code = 1;
    if (!process)
        return 0;
    if (WaitForSingleObject(process, WAIT_MS) != WAIT_OBJECT_0) {
        printf("a second host did not end within %d s\n", WAIT_MS / 1000);
        TerminateProcess(process, 1);
    }
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code == 0;
}

static int ChildSession(const char *job, const char *event)
{
    Session s;
    SessionStart(&s);
    SessionAdd(&s, job);
    if (event && *event) {
        char name[128];
        HANDLE started, finish;
        snprintf(name, sizeof name, "%s-started", event);
        started = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
        snprintf(name, sizeof name, "%s-finish", event);
        finish = OpenEventA(SYNCHRONIZE, FALSE, name);
        SetEvent(started);
        if (WaitForSingleObject(finish, WAIT_MS) != WAIT_OBJECT_0)
            printf("the first host did not let the second finish within %d s\n", WAIT_MS / 1000);
        CloseHandle(started);
        CloseHandle(finish);
    }
    SessionEnd(&s);
    return CheckFailures ? 1 : 0;
}

/* A session that deletes every job it finds and makes one named `job`: its save is shorter than
 * the file it read. */
static int ChildSessionReplacing(const char *job)
{
    Session s;
    SessionStart(&s);
    while (SessionCount(&s) > 0)
        SessionDelete(&s, 0);
    SessionAdd(&s, job);
    SessionEnd(&s);
    return CheckFailures ? 1 : 0;
}

/* Two hosts on one folder, their sessions nested both ways: the jobs each made are kept, and a job
 * one of them deleted stays deleted. */
static void TwoHostsInterleavingTheirSessions(void)
{
    Bytes file = ThreeJobs();
    Session a;
    HANDLE started, finish, b;
    char event[64];
    WriteJobFile(file.Data, file.Size);
    SessionStart(&a);
    CHECK(SessionEnded(RunSession(NULL, "b1", NULL))); /* a whole session inside this one */
    SessionAdd(&a, "a1");
    SessionDelete(&a, 1); /* "second" */
    SessionEnd(&a);

    snprintf(event, sizeof event, "brisvel-test-%lu", (unsigned long)GetCurrentProcessId());
    {
        char name[96];
        snprintf(name, sizeof name, "%s-started", event);
        started = CreateEventA(NULL, TRUE, FALSE, name);
        snprintf(name, sizeof name, "%s-finish", event);
        finish = CreateEventA(NULL, TRUE, FALSE, name);
    }
    b = RunSession(NULL, "b2", event);
    if (WaitForSingleObject(started, WAIT_MS) != WAIT_OBJECT_0)
        printf("the second host did not start within %d s\n", WAIT_MS / 1000);
    SessionStart(&a); /* this session inside that one */
    SessionAdd(&a, "a2");
    SessionEnd(&a);
    SetEvent(finish);
    CHECK(SessionEnded(b));
    CloseHandle(started);
    CloseHandle(finish);
    CHECK_EQ_INT(FilesBeside("*"), 0);
    CHECK(NextLoadHas("first,third,b1,a1,a2,b2"));
}

/* The jobs of `names` (comma-separated) with the ids of `ids`, in that order, as a file. */
static Bytes JobsNamed(const char *names, const int32_t *ids)
{
    Bytes b = {{0}, 0};
    char copy[256], *name, *next;
    int32_t count = 0;
    PutI32(&b, 0);
    snprintf(copy, sizeof copy, "%s", names);
    for (name = copy; name && *name; name = next, ++count) {
        next = strchr(name, ',');
        if (next)
            *next++ = 0;
        PutJob(&b, ids[count], name, 0);
    }
    memcpy(b.Data, &count, 4);
    return b;
}

static void SessionRename(Session *s, int32_t index, const char *name)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    s->List->lpVtbl->GetJob(&job, s->List, index);
    CHECK(job != NULL);
    if (!job)
        return;
    CHECK(job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup) == BV_S_OK);
    setup->lpVtbl->SetName(setup, strcpy(GlobalAlloc(GMEM_FIXED, strlen(name) + 1), name));
    setup->lpVtbl->Release(setup);
    job->lpVtbl->Release(job);
}

/* Another writer edits the file while a session runs: what it changed and the session did not
 * survives the unload, a job it deleted stays deleted, and where both changed one job the session's
 * version is written and the other's kept aside. */
static void AnotherWritersEditsSurviveTheSession(void)
{
    static const int32_t ids[] = {11, 22, 33, 44};
    Bytes start = JobsNamed("first,second,third", ids), theirs;
    Bytes kept;
    Session s;
    WriteJobFile(start.Data, start.Size);
    SessionStart(&s);
    SessionAdd(&s, "made");
    SessionRename(&s, 0, "first by me");
    theirs = JobsNamed("first by them,second by them,fourth", (const int32_t[]){11, 22, 44});
    WriteJobFile(theirs.Data, theirs.Size); /* "third" deleted */
    SessionEnd(&s);
    CHECK_EQ_INT(FilesBeside("conflict"), 1);
    CHECK(NextLoadHas("first by me,second by them,made,fourth"));
    {
        char path[MAX_PATH + 16];
        HANDLE file;
        DWORD got = 0;
        snprintf(path, sizeof path, "%s.conflict", JobFileBesideTest());
        file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        CHECK(file != INVALID_HANDLE_VALUE);
        ReadFile(file, kept.Data, sizeof kept.Data, &got, NULL);
        CloseHandle(file);
        kept.Size = got;
        CHECK(Contains(&kept, (const unsigned char *)"first by them", 13)); /* theirs, kept for the user */
    }
    RemoveFilesBeside();
}

/* A session that could only leave a side file, then edits made to the file after it: the side file
 * undoes none of them and brings no deleted job back. */
static void ASideFileUndoesNoLaterEdit(void)
{
    static const int32_t ids[] = {11, 22, 33, 44};
    Bytes start = JobsNamed("first,second,third,fourth", ids), later;
    Session s;
    WriteJobFile(start.Data, start.Size);
    SessionStart(&s);
    SessionRename(&s, 0, "first by A");
    SessionDelete(&s, 2); /* "third" */
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_READONLY);
    SessionEnd(&s);
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL);
    CHECK_EQ_INT(FilesBeside("unsaved"), 1);
    later = JobsNamed("first,third,fourth by them", (const int32_t[]){11, 33, 44}); /* "second" deleted */
    WriteJobFile(later.Data, later.Size);
    CHECK(NextLoadHas("first by A,fourth by them"));
    CHECK_EQ_INT(FilesBeside("*"), 0);
}

/* Another writer leaves a damaged file while a session runs: nothing half-read joins the file, the
 * session's jobs are all there, and the damaged bytes are kept. */
static void ADamagedFileOfAnotherWriterBreedsNoJob(void)
{
    static const int32_t ids[] = {11, 22, 33};
    Bytes start = JobsNamed("first,second,third", ids), theirs = JobsNamed("first,second,third,fourth",
                                                                          (const int32_t[]){11, 22, 33, 44});
    const size_t fourth = theirs.Size - (64 + 6);
    int round;
    for (round = 0; round < 2; ++round) {
        Session s;
        Bytes kept;
        WriteJobFile(start.Data, start.Size);
        SessionStart(&s);
        SessionAdd(&s, "made");
        if (round == 0)
            WriteJobFile(theirs.Data, fourth + 13); /* cut inside the fourth job's name */
        else
            WriteJobFile("not a job file", 14);
        SessionEnd(&s);
        CHECK_EQ_INT(ReadKeptCopy(&kept), round == 0 ? (long)(fourth + 13) : 14);
        CHECK(NextLoadHas("first,second,third,made"));
        RemoveFilesBeside();
    }
}

/* A write of the same size whose time of last write is set back, as copy tools do, is still seen. */
static void AWriteWithItsTimePutBackIsSeen(void)
{
    static const int32_t ids[] = {11, 22, 33};
    Bytes start = JobsNamed("first,second,third", ids), theirs = JobsNamed("FIRST,second,third", ids);
    FILETIME written;
    HANDLE file;
    Session s;
    WriteJobFile(start.Data, start.Size);
    SessionStart(&s);
    file = CreateFileA(JobFileBesideTest(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(GetFileTime(file, NULL, NULL, &written));
    CloseHandle(file);
    Sleep(50);
    WriteJobFile(theirs.Data, theirs.Size);
    file = CreateFileA(JobFileBesideTest(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(SetFileTime(file, NULL, NULL, &written));
    CloseHandle(file);
    SessionEnd(&s);
    CHECK(NextLoadHas("FIRST,second,third"));
}

/* Temporary files that killed saves left: those of ended processes go at the next save, a name of
 * another form and a file still open stay. */
static void TemporaryFilesOfKilledSavesAreRemoved(void)
{
    static const char *const names[] = {"2147483640-1.tmp", "2147483640-2.tmp", "2147483640-1.tmp.mine"};
    char path[3][MAX_PATH + 32];
    Bytes start = ThreeJobs();
    HANDLE open;
    Session s;
    int i;
    WriteJobFile(start.Data, start.Size);
    for (i = 0; i < 3; ++i) {
        HANDLE made;
        snprintf(path[i], sizeof path[i], "%s.%s", JobFileBesideTest(), names[i]);
        made = CreateFileA(path[i], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        WriteFile(made, "stale", 5, NULL, NULL);
        CloseHandle(made);
    }
    open = CreateFileA(path[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(open != INVALID_HANDLE_VALUE);
    SessionStart(&s);
    SessionAdd(&s, "made");
    SessionEnd(&s);
    CHECK(GetFileAttributesA(path[0]) == INVALID_FILE_ATTRIBUTES);
    CHECK(GetFileAttributesA(path[1]) != INVALID_FILE_ATTRIBUTES);
    CHECK(GetFileAttributesA(path[2]) != INVALID_FILE_ATTRIBUTES);
    CloseHandle(open);
    for (i = 1; i < 3; ++i)
        DeleteFileA(path[i]);
    CHECK(NextLoadHas("first,second,third,made"));
}

static int Contains(const Bytes *b, const unsigned char *part, size_t size);

/* The host in a folder named in Cyrillic or in Chinese: two sessions there, the second reading
 * what the first saved. */
static void FoldersOutsideTheCodePage(void)
{
    static const wchar_t *const names[] = {L"\x0417\x0430\x0434\x0430\x0447\x0438", L"\x4F5C\x4E1A\x8BA1\x5212"};
    wchar_t self[MAX_PATH], folder[MAX_PATH], from[MAX_PATH], to[MAX_PATH * 2];
    wchar_t *slash;
    size_t i;
    GetModuleFileNameW(NULL, self, MAX_PATH);
    slash = wcsrchr(self, L'\\');
    for (i = 0; i < sizeof names / sizeof *names; ++i) {
        static const wchar_t *const files[] = {NULL, L"Brisvel.dll"};
        HANDLE jobs;
        Bytes written = {{0}, 0};
        DWORD got = 0;
        size_t f;
        swprintf(folder, MAX_PATH, L"%.*ls\\%ls", (int)(slash - self), self, names[i]);
        CreateDirectoryW(folder, NULL);
        for (f = 0; f < 2; ++f) {
            const wchar_t *file = files[f] ? files[f] : slash + 1;
            swprintf(from, MAX_PATH, L"%.*ls\\%ls", (int)(slash - self), self, file);
            swprintf(to, MAX_PATH * 2, L"%ls\\%ls", folder, file);
            CHECK(CopyFileW(from, to, FALSE));
        }
        CHECK(SessionEnded(RunSession(folder, "one", NULL)));
        CHECK(SessionEnded(RunSession(folder, "two", NULL)));
        swprintf(to, MAX_PATH * 2, L"%ls\\vintara.job", folder);
        jobs = CreateFileW(to, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        CHECK(jobs != INVALID_HANDLE_VALUE);
        if (jobs != INVALID_HANDLE_VALUE) {
            ReadFile(jobs, written.Data, sizeof written.Data, &got, NULL);
            CloseHandle(jobs);
        }
        written.Size = got;
        CHECK(written.Size > 4 && written.Data[0] == 2); /* two jobs */
        CHECK(Contains(&written, (const unsigned char *)"\3\0\0\0one", 7));
        CHECK(Contains(&written, (const unsigned char *)"\3\0\0\0two", 7));
        DeleteFileW(to);
        swprintf(to, MAX_PATH * 2, L"%ls\\vintara.log", folder);
        CHECK(DeleteFileW(to)); /* the sessions' history */
        for (f = 0; f < 2; ++f) {
            swprintf(to, MAX_PATH * 2, L"%ls\\%ls", folder, files[f] ? files[f] : slash + 1);
            DeleteFileW(to);
        }
        CHECK(RemoveDirectoryW(folder)); /* nothing else was left there */
    }
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "session") == 0)
        return ChildSession(argv[2], argc > 3 ? argv[3] : NULL);
    if (argc == 3 && strcmp(argv[1], "replace") == 0)
        return ChildSessionReplacing(argv[2]);
    RemoveFilesBeside();
    RUN(MissingFileStartsEmptyAndUnloadWritesIt);
    RUN(FileIsReadAndWrittenBackUnchanged);
    RUN(CutFileKeepsWhatWasRead);
    RUN(DamagedSizesDoNotStopTheStart);
    RUN(AFileHeldForAMomentIsWaitedFor);
    RUN(AFileHeldPastTheStartIsReadAtATick);
    RUN(AFileHeldOverTheWholeSessionLosesNothing);
    RUN(AFileHeldOverTheUnloadIsWaitedFor);
    RUN(AReadOnlyFileAtTheUnloadLosesNothing);
    RUN(NoSingleByteFlipLosesAnIntactJob);
    RUN(ClaimedSizesAreCutToTheirBlocks);
    RUN(ABlockFreedByAClientIsNotSaved);
    RUN(UnloadAfterAFailedLoadLeavesTheFile);
    RUN(AFaultInTheStartLeavesTheFileAlone);
    RUN(JobsMadeThroughTheListAreSaved);
    RUN(TenDamagedSessionsInARow);
    RUN(TwoHostsInterleavingTheirSessions);
    RUN(AnotherWritersEditsSurviveTheSession);
    RUN(ASideFileUndoesNoLaterEdit);
    RUN(ADamagedFileOfAnotherWriterBreedsNoJob);
    RUN(AWriteWithItsTimePutBackIsSeen);
    RUN(TemporaryFilesOfKilledSavesAreRemoved);
    RUN(FoldersOutsideTheCodePage);
    DeleteFileA(JobFileBesideTest());
    RemoveFilesBeside();
    return CheckSummary();
}
