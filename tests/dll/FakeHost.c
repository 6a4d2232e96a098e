/*
 * Plays the plug-in host in memory, so a test can script what a DLL sees and then check what it
 * did. The test runs FakeHostInit first, adds plug-ins and functions, and passes on the Host
 * interface; from there calls lead to the control and the directory, then to entries, statuses and
 * functions. Host, control and directory are parts of one FakeHost and are counted but not freed,
 * while the other objects live on the heap until their last Release. They point back into the
 * FakeHost, which must therefore outlive them. Reference counts, LiveObjects and the log hold what
 * happened.
 */
#include "tests/dll/FakeHost.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Appends behind the text already in the log. vsnprintf gets only the room that is left, so a full
   log cuts off further text instead of overrunning: with 8191 characters used, one byte remains
   and only the terminator is written. */
static void Log(FakeHost *host, const char *format, ...)
{
    size_t used = strlen(host->Log);
    va_list args;
    va_start(args, format);
    vsnprintf(host->Log + used, sizeof host->Log - used, format, args);
    va_end(args);
}

/* Gets from an interface pointer back to the FakeHost that contains it by subtracting the member's
   offset. The member named must be the one p points at; Host, Control and Directory have different
   offsets. */
#define HOST_OF(member, p) ((FakeHost *)((char *)(p)-offsetof(FakeHost, member)))

/* Any interface: what the callee of an interface-result operation releases. */
typedef struct AnyUnknownVtbl {
    /* Release can be called through this type on whatever interface the variable holds, because
       the vtables in use all begin with the same three slots. */
    BV_UNKNOWN_SLOTS(void);
} AnyUnknownVtbl;
typedef struct AnyUnknown {
    const AnyUnknownVtbl *lpVtbl;
} AnyUnknown;

/* Hands an interface result to the caller's variable. The variable must hold NULL or a live
   reference on entry, since a non-null value is released as an old one. The new value brings its
   own reference, so none is added here. */
static void StoreResult(void *slot, void *value)
{
    AnyUnknown **variable = (AnyUnknown **)slot;
    if (*variable) {
        /* The variable is emptied before Release runs, so it does not point at an object that may
           already be freed. */
        AnyUnknown *old = *variable;
        *variable = NULL;
        old->lpVtbl->Release(old);
    }
    *variable = (AnyUnknown *)value;
}

/* ---- handed-out objects: each counted, freed at its last Release ---- */

typedef struct FakeEntry {
    /* Must stay the first member: the methods cast the interface pointer straight to the
       containing struct. The same holds for FakeStatus and FakeFn. */
    IPluginEntry Intf;
    long Refs;
    FakeHost *Host;
    FakePlugin *Plugin;
} FakeEntry;

typedef struct FakeStatus {
    IPluginStatus Intf;
    long Refs;
    FakeHost *Host;
    FakePlugin *Plugin;
} FakeStatus;

typedef struct FakeFn {
    IPluginFunction Intf;
    long Refs;
    FakeHost *Host;
    FakeFunction *Function;
} FakeFn;

/* Declared ahead because the constructors need the tables' addresses, while the filled tables can
   only follow the methods they list. */
static const IPluginEntryVtbl EntryVtbl;
static const IPluginStatusVtbl StatusVtbl;
static const IPluginFunctionVtbl FunctionVtbl;

/* Makes a new object per call, so two lookups of one plug-in give different pointers with separate
   counts. The first reference belongs to the receiver. */
static FakeEntry *NewEntry(FakeHost *host, FakePlugin *plugin)
{
    FakeEntry *entry = (FakeEntry *)calloc(1, sizeof *entry);
    entry->Intf.lpVtbl = &EntryVtbl;
    entry->Refs = 1;
    entry->Host = host;
    entry->Plugin = plugin;
    ++host->LiveObjects;
    return entry;
}

static FakeFn *NewFunction(FakeHost *host, FakeFunction *function)
{
    FakeFn *fn = (FakeFn *)calloc(1, sizeof *fn);
    fn->Intf.lpVtbl = &FunctionVtbl;
    fn->Refs = 1;
    fn->Host = host;
    fn->Function = function;
    ++host->LiveObjects;
    return fn;
}

/* entry */

static HRESULT BV_CALL EntryQueryInterface(IPluginEntry *self, const GUID *iid, void **result)
{
    FakeEntry *entry = (FakeEntry *)self;
    /* A status is the one other interface an entry gives out, and the test can withhold it with
       NoStatus. The status gets its own count and does not keep the entry alive. */
    if (BvSameGuid(iid, &IID_IPluginStatus) && !entry->Plugin->NoStatus) {
        FakeStatus *status = (FakeStatus *)calloc(1, sizeof *status);
        status->Intf.lpVtbl = &StatusVtbl;
        status->Refs = 1;
        status->Host = entry->Host;
        status->Plugin = entry->Plugin;
        ++entry->Host->LiveObjects;
        *result = status;
        return BV_S_OK;
    }
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL EntryAddRef(IPluginEntry *self) { return (uint32_t)++((FakeEntry *)self)->Refs; }
static uint32_t BV_CALL EntryRelease(IPluginEntry *self)
{
    FakeEntry *entry = (FakeEntry *)self;
    /* Kept in a local because the entry may be gone by the time the count is returned. */
    long refs = --entry->Refs;
    if (refs == 0) {
        --entry->Host->LiveObjects;
        free(entry);
    }
    return (uint32_t)refs;
}
/* Searches by the Index the test assigned, not by array position; the first match wins if two are
   equal. With functions added as 10 and 20, index 20 finds Functions[1], whereas position 20 in
   EntryGetFunction is out of range and yields NULL. */
static FakeFunction *FunctionByIndex(FakePlugin *plugin, uint16_t index)
{
    int i;
    for (i = 0; i < plugin->FunctionCount; ++i)
        if (plugin->Functions[i].Index == index)
            return &plugin->Functions[i];
    return NULL;
}
static void BV_CALL EntryGetFunctionByIndex(IPluginFunction **result, IPluginEntry *self, uint16_t index)
{
    FakeEntry *entry = (FakeEntry *)self;
    FakeFunction *function = FunctionByIndex(entry->Plugin, index);
    StoreResult(result, function ? &NewFunction(entry->Host, function)->Intf : NULL);
}
static void BV_CALL EntryGetFunction(IPluginFunction **result, IPluginEntry *self, int32_t position)
{
    FakeEntry *entry = (FakeEntry *)self;
    int inside = position >= 0 && position < entry->Plugin->FunctionCount;
    StoreResult(result, inside ? &NewFunction(entry->Host, &entry->Plugin->Functions[position])->Intf : NULL);
}
static int32_t BV_CALL EntryGetFunctionCount(IPluginEntry *self) { return ((FakeEntry *)self)->Plugin->FunctionCount; }
static BvPerformActionRoutine BV_CALL EntryGetPerformActionRoutine(IPluginEntry *self)
{
    return ((FakeEntry *)self)->Plugin->Action;
}
static BvCheckConditionRoutine BV_CALL EntryGetCheckConditionRoutine(IPluginEntry *self)
{
    return ((FakeEntry *)self)->Plugin->Check;
}
static uint16_t BV_CALL EntryGetId(IPluginEntry *self) { return ((FakeEntry *)self)->Plugin->Id; }

/* The order must follow the slots of the interface declaration. Operations left NULL are not
   provided, and calling one would crash the test. */
static const IPluginEntryVtbl EntryVtbl = {
    EntryQueryInterface, EntryAddRef, EntryRelease, EntryGetFunctionByIndex, EntryGetFunction,
    EntryGetFunctionCount, NULL, NULL, NULL, EntryGetPerformActionRoutine, EntryGetCheckConditionRoutine,
    EntryGetId,
};

/* status */

static HRESULT BV_CALL StatusQueryInterface(IPluginStatus *self, const GUID *iid, void **result)
{
    (void)self;
    (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL StatusAddRef(IPluginStatus *self) { return (uint32_t)++((FakeStatus *)self)->Refs; }
static uint32_t BV_CALL StatusRelease(IPluginStatus *self)
{
    FakeStatus *status = (FakeStatus *)self;
    long refs = --status->Refs;
    if (refs == 0) {
        --status->Host->LiveObjects;
        free(status);
    }
    return (uint32_t)refs;
}
/* Reads the plug-in's flag at the time of the call, so a test can change Inactive after the status
   was handed out. */
static BvBool BV_CALL StatusIsActive(IPluginStatus *self) { return !((FakeStatus *)self)->Plugin->Inactive; }

static const IPluginStatusVtbl StatusVtbl = {StatusQueryInterface, StatusAddRef, StatusRelease, StatusIsActive};

/* function */

static HRESULT BV_CALL FunctionQueryInterface(IPluginFunction *self, const GUID *iid, void **result)
{
    (void)self;
    (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL FunctionAddRef(IPluginFunction *self) { return (uint32_t)++((FakeFn *)self)->Refs; }
static uint32_t BV_CALL FunctionRelease(IPluginFunction *self)
{
    FakeFn *fn = (FakeFn *)self;
    long refs = --fn->Refs;
    if (refs == 0) {
        --fn->Host->LiveObjects;
        free(fn);
    }
    return (uint32_t)refs;
}
static BvBool BV_CALL FunctionIsHidden(IPluginFunction *self) { return ((FakeFn *)self)->Function->Hidden; }
static uint16_t BV_CALL FunctionGetIndex(IPluginFunction *self) { return ((FakeFn *)self)->Function->Index; }
static int32_t BV_CALL FunctionGetKind(IPluginFunction *self) { return ((FakeFn *)self)->Function->Kind; }
static char *BV_CALL FunctionGetName(IPluginFunction *self)
{
    const char *name = ((FakeFn *)self)->Function->Name;
    char *block;
    if (!name)
        return NULL;
    /* GMEM_FIXED makes the returned handle the memory pointer itself, so it is written without
       GlobalLock. The receiver frees the block. */
    block = (char *)GlobalAlloc(GMEM_FIXED, strlen(name) + 1);
    strcpy(block, name);
    return block;
}
static BvConfigureRoutine BV_CALL FunctionGetConfigureRoutine(IPluginFunction *self)
{
    return ((FakeFn *)self)->Function->Configure;
}

static const IPluginFunctionVtbl FunctionVtbl = {
    FunctionQueryInterface, FunctionAddRef, FunctionRelease, FunctionIsHidden, NULL, FunctionGetIndex,
    FunctionGetKind, FunctionGetName, FunctionGetConfigureRoutine,
};

/* ---- the host object ---- */

static HRESULT BV_CALL HostQueryInterface(IPluginHost *self, const GUID *iid, void **result)
{
    FakeHost *host = HOST_OF(Host, self);
    if (BvSameGuid(iid, &IID_IHostControl)) {
        /* Logged before the decision, so a refused request shows up too. */
        Log(host, "QueryInterface(IHostControl);");
        if (!host->RefuseControl) {
            ++host->ControlRefs;
            *result = &host->Control;
            return BV_S_OK;
        }
    } else {
        Log(host, "QueryInterface(other);");
    }
    *result = NULL;
    return BV_E_NOINTERFACE;
}
/* HostRefs starts at 0 and counts only references taken through the interface. Balanced use ends
   at 0, and one Release too many leaves -1. */
static uint32_t BV_CALL HostAddRef(IPluginHost *self) { return (uint32_t)++HOST_OF(Host, self)->HostRefs; }
static uint32_t BV_CALL HostRelease(IPluginHost *self)
{
    FakeHost *host = HOST_OF(Host, self);
    Log(host, "Release(Host);");
    return (uint32_t)--host->HostRefs;
}
static void BV_CALL HostGetPluginDirectory(IPluginDirectory **result, IPluginHost *self)
{
    FakeHost *host = HOST_OF(Host, self);
    Log(host, "GetPluginDirectory;");
    /* Counted before the store, since the variable may already hold this directory: the count then
       goes 1, 2, 1 rather than touching 0. */
    ++host->DirectoryRefs;
    StoreResult(result, &host->Directory);
}
static void BV_CALL HostAnnounceLoad(IPluginHost *self, int32_t a, int32_t b)
{
    Log(HOST_OF(Host, self), "AnnounceLoad(%d,%d);", (int)a, (int)b);
}
static void BV_CALL HostAnnounceUnload(IPluginHost *self, int32_t a, int32_t b)
{
    Log(HOST_OF(Host, self), "AnnounceUnload(%d,%d);", (int)a, (int)b);
}
static int32_t BV_CALL HostAddAddonEntry(IPluginHost *self, int32_t a, char *title, int32_t b, int32_t c, int32_t d,
                                         int32_t e)
{
    FakeHost *host = HOST_OF(Host, self);
    /* Logs the title together with the size of its global block, so the title must come from
       GlobalAlloc. A null title is logged as "(null)/0". */
    Log(host, "AddAddonEntry(%d,%s/%lu,%d,%d,%d,%d);", (int)a, title ? title : "(null)",
        title ? (unsigned long)GlobalSize(title) : 0ul, (int)b, (int)c, (int)d, (int)e);
    if (host->AddonTitle)
        GlobalFree(host->AddonTitle);
    /* The host owns the title from here on. Storing it before the fault below lets FakeHostDone
       free it even when the caller survives the exception. */
    host->AddonTitle = title;
    if (host->FaultInAddonEntry)
        *(volatile int *)NULL = 0;
    return host->NextAddonHandle;
}
static void BV_CALL HostRemoveAddonEntry(IPluginHost *self, int32_t handle)
{
    Log(HOST_OF(Host, self), "RemoveAddonEntry(%d);", (int)handle);
}

static const IPluginHostVtbl HostVtbl = {
    HostQueryInterface, HostAddRef, HostRelease, HostGetPluginDirectory, NULL, NULL, NULL, NULL, HostAnnounceLoad,
    HostAnnounceUnload, NULL, NULL, NULL, NULL, NULL, NULL, HostAddAddonEntry, NULL, HostRemoveAddonEntry,
};

/* ---- host control ---- */

static HRESULT BV_CALL ControlQueryInterface(IHostControl *self, const GUID *iid, void **result)
{
    (void)self;
    (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL ControlAddRef(IHostControl *self) { return (uint32_t)++HOST_OF(Control, self)->ControlRefs; }
static uint32_t BV_CALL ControlRelease(IHostControl *self)
{
    FakeHost *host = HOST_OF(Control, self);
    Log(host, "Release(HostControl);");
    return (uint32_t)--host->ControlRefs;
}
static BvBool BV_CALL ControlIsPaused(IHostControl *self) { return HOST_OF(Control, self)->Paused; }

static const IHostControlVtbl ControlVtbl = {ControlQueryInterface, ControlAddRef, ControlRelease, NULL,
                                             ControlIsPaused};

/* ---- plug-in directory ---- */

static HRESULT BV_CALL DirectoryQueryInterface(IPluginDirectory *self, const GUID *iid, void **result)
{
    (void)self;
    (void)iid;
    *result = NULL;
    return BV_E_NOINTERFACE;
}
static uint32_t BV_CALL DirectoryAddRef(IPluginDirectory *self)
{
    return (uint32_t)++HOST_OF(Directory, self)->DirectoryRefs;
}
static uint32_t BV_CALL DirectoryRelease(IPluginDirectory *self)
{
    FakeHost *host = HOST_OF(Directory, self);
    Log(host, "Release(Directory);");
    return (uint32_t)--host->DirectoryRefs;
}
/* Lookups are not logged; of the directory's own methods only Release leaves an entry. A position
   outside 0 to PluginCount - 1 stores NULL. */
static void BV_CALL DirectoryGetPlugin(IPluginEntry **result, IPluginDirectory *self, int32_t position)
{
    FakeHost *host = HOST_OF(Directory, self);
    int inside = position >= 0 && position < host->PluginCount;
    StoreResult(result, inside ? &NewEntry(host, &host->Plugins[position])->Intf : NULL);
}
static void BV_CALL DirectoryGetPluginById(IPluginEntry **result, IPluginDirectory *self, uint16_t id)
{
    FakeHost *host = HOST_OF(Directory, self);
    int i;
    for (i = 0; i < host->PluginCount; ++i)
        if (host->Plugins[i].Id == id) {
            /* Faults before an entry is made or the result touched, so LiveObjects and the
               caller's variable stay as they were. */
            if (host->Plugins[i].FaultInLookup)
                *(volatile int *)NULL = 1;
            StoreResult(result, &NewEntry(host, &host->Plugins[i])->Intf);
            return;
        }
    /* An unknown id still goes through StoreResult, which releases what the variable held before. */
    StoreResult(result, NULL);
}
static int32_t BV_CALL DirectoryGetPluginCount(IPluginDirectory *self) { return HOST_OF(Directory, self)->PluginCount; }

static const IPluginDirectoryVtbl DirectoryVtbl = {
    DirectoryQueryInterface, DirectoryAddRef, DirectoryRelease, DirectoryGetPlugin, DirectoryGetPluginById, NULL,
    DirectoryGetPluginCount,
};

/* ---- setup ---- */

void FakeHostInit(FakeHost *host)
{
    /* Zeroing empties the log, the counts and the plug-in list. It also forgets AddonTitle without
       freeing it, so run FakeHostDone before initialising the same host again. */
    memset(host, 0, sizeof *host);
    host->Host.lpVtbl = &HostVtbl;
    host->Control.lpVtbl = &ControlVtbl;
    host->Directory.lpVtbl = &DirectoryVtbl;
    /* A test may set another value afterwards. With this one, "RemoveAddonEntry(7);" in the log
       shows that the plug-in gave back the handle it received. */
    host->NextAddonHandle = 7;
}

void FakeHostDone(FakeHost *host)
{
    if (host->AddonTitle)
        GlobalFree(host->AddonTitle);
    /* Cleared so that a second call does not free the block again. */
    host->AddonTitle = NULL;
}

/* The pointer goes into the host's fixed array and stays valid as long as the host does; the test
   sets further fields through it. The caller must keep to FAKE_MAX_PLUGINS, as the count is not
   checked. */
FakePlugin *FakeHostAddPlugin(FakeHost *host, uint16_t id)
{
    FakePlugin *plugin = &host->Plugins[host->PluginCount++];
    memset(plugin, 0, sizeof *plugin);
    plugin->Id = id;
    return plugin;
}

/* Keeps the name pointer without copying the text, so the string must outlive the function. The
   caller must keep to FAKE_MAX_FUNCTIONS per plug-in. */
FakeFunction *FakePluginAddFunction(FakePlugin *plugin, uint16_t index, int32_t kind, const char *name)
{
    FakeFunction *function = &plugin->Functions[plugin->FunctionCount++];
    memset(function, 0, sizeof *function);
    function->Index = index;
    function->Kind = kind;
    function->Name = name;
    return function;
}

/* Ending the string at its first byte is enough, because Log finds its place with strlen. */
void FakeHostClearLog(FakeHost *host) { host->Log[0] = 0; }

char *FakeText(const char *text)
{
    char *block = (char *)GlobalAlloc(GMEM_FIXED, strlen(text) + 1);
    strcpy(block, text);
    return block;
}

/* Hands out two global blocks, data and description, both for the receiver to free. The data is
   the single character '5' without a terminator, so its length comes only from size. */
BvBool BV_CALL FakeConfigureEvery(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    *data = GlobalAlloc(GMEM_FIXED, 1);
    *(char *)*data = '5';
    *size = 1;
    *description = FakeText("every 5 s");
    return 1;
}

/* Leaves data and size untouched, so the caller must set them before the call to recognise that no
   block came back. */
BvBool BV_CALL FakeConfigureMessage(uint32_t index, void **data, int32_t *size, char **description)
{
    (void)index;
    (void)data;
    (void)size;
    *description = FakeText("Time for a break");
    return 1;
}
