/*
 * Brisvel scheduler plug-in SDK.
 *
 * Declares, for C and C++, the interfaces a host offers to its plug-ins, the job interfaces the
 * scheduler publishes through its ControlGate export, and the plug-in entry points. Provider
 * authors: see Providers.md beside this header; client authors: README.md.
 *
 * Binary form: an interface pointer is the address of a word holding the address of its operation
 * table. Every operation is stdcall. Ordinary operations take the interface pointer first. An
 * operation whose result is an interface ("interface result" below) takes the address of the
 * caller's result variable first and the interface pointer second; it releases what the variable
 * holds, then stores a counted reference or NULL. Booleans are one byte (nonzero is true); 16-bit
 * values travel zero-extended. Text and data blocks are fixed blocks of the Windows global
 * allocator (GlobalAlloc(GMEM_FIXED, n), GlobalFree); a text buffer is zero-terminated 8-bit text
 * in such a block, and a NULL text buffer reads as empty.
 *
 * In C call p->lpVtbl->Op(p, ...); in C++ each interface struct also carries inline wrappers with
 * the same names and parameters, p->Op(...). A wrapper of an interface-result operation returns the
 * reference it received; the caller releases it.
 *
 * Versioning. Everything this header declares is fixed for good: the interface identifiers, the
 * position of every operation, the order, width and meaning of its arguments and result, who owns
 * each block, the export names and their argument bytes. Positions marked reserved stay reserved.
 * A new operation never goes into an existing table: it comes in a new interface with a new
 * identifier, which the object answers through QueryInterface beside the old ones, so an old
 * caller never meets it and a new caller learns from BV_E_NOINTERFACE that the other side is older.
 */
#ifndef BRISVEL_SDK_H
#define BRISVEL_SDK_H

#include <stdint.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define BV_CALL __stdcall
#else
/* Portable stand-ins so that the platform-neutral code builds on other systems. */
#define BV_CALL
typedef int32_t HRESULT;
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} SYSTEMTIME;
typedef void *HICON;
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define BV_S_OK ((HRESULT)0)
#define BV_E_NOINTERFACE ((HRESULT)0x80004002L)
#define BV_E_POINTER ((HRESULT)0x80004003L)

/* Boolean at the boundary: one byte, any nonzero value is true. Never write more than one byte
 * through a BvBool pointer. */
typedef uint8_t BvBool;

/* Plug-in kinds, reported by GetPluginData. The reference host shows the kind and acts on none. */
#define BV_PLUGIN_KIND_PLAIN 1 /* a provider of functions, or a client of the job interfaces */
#define BV_PLUGIN_KIND_ADDON 3 /* a plug-in with an add-on entry: the scheduler */

/* Function kinds, reported by GetFunctionData and IPluginFunction.GetKind. The scheduler offers
 * conditions and actions to the user; other kinds are never offered. */
#define BV_KIND_CONDITION 2
#define BV_KIND_ACTION 3
#define BV_KIND_SCHEDULER 4 /* the scheduler's own single function */

/* Packed function reference: plug-in id in bits 31..16, function index in bits 15..0. */
#define BV_PACK_FUNCTION(pluginId, index) ((((uint32_t)(uint16_t)(pluginId)) << 16) | (uint16_t)(index))
#define BV_PACKED_PLUGIN(v) ((uint16_t)(((uint32_t)(v)) >> 16))
#define BV_PACKED_INDEX(v) ((uint16_t)(((uint32_t)(v)) & 0xFFFFu))

static const GUID IID_BvUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_IHostControl = {0x6FCA5670, 0xF7AF, 0x11D2, {0xA8, 0x82, 0x00, 0x60, 0x08, 0x0F, 0x09, 0x4D}};
static const GUID IID_IPluginStatus = {0xF3785F10, 0xF3F2, 0x11D2, {0xA8, 0x82, 0x00, 0x60, 0x08, 0x0F, 0x09, 0x4D}};
static const GUID IID_IJobList = {0xF78AC401, 0xC69B, 0x11D2, {0xB3, 0x22, 0xC7, 0xCE, 0x2B, 0x6F, 0x7D, 0x33}};
static const GUID IID_IJob = {0xF78AC400, 0xC69B, 0x11D2, {0xB3, 0x22, 0xC7, 0xCE, 0x2B, 0x6F, 0x7D, 0x33}};
static const GUID IID_IJobSetup = {0x52ADE3B0, 0x15F8, 0x11D3, {0xB3, 0xBA, 0xD9, 0x56, 0x2B, 0xCB, 0xAE, 0x53}};
static const GUID IID_IJobPart = {0x81C6CC71, 0xC8B9, 0x11D2, {0xB3, 0x26, 0xA1, 0xF5, 0x4A, 0x54, 0x7A, 0x33}};
static const GUID IID_IJobWatcher = {0x81C6CC70, 0xC8B9, 0x11D2, {0xB3, 0x26, 0xA1, 0xF5, 0x4A, 0x54, 0x7A, 0x33}};

/* Nonzero when two interface identifiers are equal. */
#define BvSameGuid(a, b) (memcmp((a), (b), sizeof(GUID)) == 0)

/* Routines of provider plug-ins, shaped like the exports of the same names (Providers.md). */

/* Does condition `functionIndex` hold now? *result comes preset to 0: write nonzero for "holds";
 * left alone it does not hold. `lastSignaled` is the job's own record: the local time of its last
 * signal, all zeros when it never was. `data`/`dataSize` is the condition's block, lent for the
 * call (NULL and 0 when it has none). */
typedef void(BV_CALL *BvCheckConditionRoutine)(uint32_t functionIndex, SYSTEMTIME *lastSignaled,
                                                BvBool *result, void *data, int32_t dataSize);
/* Carries out action `functionIndex` with its block, lent for the call. *result is ignored. */
typedef void(BV_CALL *BvPerformActionRoutine)(uint32_t functionIndex, BvBool *result, void *data,
                                               int32_t dataSize);
/* Lets the user set up function `functionIndex`, usually in a modal dialog. In: the current block
 * and size (NULL and 0 for a new part) and *description NULL. Nonzero: the caller keeps the block
 * and size left in *data and *dataSize (a routine that hands back a new block frees the old one) and
 * frees *description after copying it (NULL: no description). Zero: nothing changes; leave the
 * block as it came. */
typedef BvBool(BV_CALL *BvConfigureRoutine)(uint32_t functionIndex, void **data, int32_t *dataSize,
                                             char **description);

typedef struct IPluginHost IPluginHost;
typedef struct IHostControl IHostControl;
typedef struct IPluginDirectory IPluginDirectory;
typedef struct IPluginEntry IPluginEntry;
typedef struct IPluginStatus IPluginStatus;
typedef struct IPluginFunction IPluginFunction;
typedef struct IJobList IJobList;
typedef struct IJob IJob;
typedef struct IJobSetup IJobSetup;
typedef struct IJobPart IJobPart;
typedef struct IJobWatcher IJobWatcher;

/* The three operations every table begins with. */
#define BV_UNKNOWN_SLOTS(T)                                                                        \
    HRESULT(BV_CALL *QueryInterface)(T * self, const GUID *iid, void **result);                   \
    uint32_t(BV_CALL *AddRef)(T * self);                                                           \
    uint32_t(BV_CALL *Release)(T * self)

/* A reserved position: never called; present so that later positions line up. */
typedef void(BV_CALL *BvReservedSlot)(void);

#ifdef __cplusplus
#define BV_INTERFACE_BEGIN(T)                                                                      \
    struct T {                                                                                     \
        const T##Vtbl *lpVtbl;                                                                     \
        HRESULT QueryInterface(const GUID &iid, void **result) { return lpVtbl->QueryInterface(this, &iid, result); } \
        uint32_t AddRef() { return lpVtbl->AddRef(this); }                                         \
        uint32_t Release() { return lpVtbl->Release(this); }
#define BV_INTERFACE_END };
#else
#define BV_INTERFACE_BEGIN(T)                                                                      \
    struct T {                                                                                     \
        const struct T##Vtbl *lpVtbl;
#define BV_INTERFACE_END };
#endif

/* ---- Host interfaces -------------------------------------------------------------------- */

/* The host object, handed to each plug-in by GetPluginData. QueryInterface answers
 * IID_IHostControl. A plug-in that keeps it takes a reference (AddRef) and releases it by the time
 * its library is unloaded. */
typedef struct IPluginHostVtbl {
    BV_UNKNOWN_SLOTS(IPluginHost);
    /* 3, interface result: the host's plug-in directory. */
    void(BV_CALL *GetPluginDirectory)(IPluginDirectory **result, IPluginHost *self);
    BvReservedSlot Reserved4, Reserved5, Reserved6, Reserved7;
    /* 8, 9: the calling plug-in has started / is stopping. The host records the numbers; the
     * scheduler passes its plug-in kind and 1. */
    void(BV_CALL *AnnounceLoad)(IPluginHost *self, int32_t pluginKind, int32_t version);
    void(BV_CALL *AnnounceUnload)(IPluginHost *self, int32_t pluginKind, int32_t version);
    BvReservedSlot Reserved10, Reserved11, Reserved12, Reserved13, Reserved14, Reserved15;
    /* 16: adds an entry titled `title` to the host's Add-ons menu; picking it calls the plug-in's
     * InvokeAddon. The host takes the title buffer over and frees it. Answers a handle, 0 for none.
     * The reference host uses only the title and records the rest; pass 0, title, 1, 0, your
     * plug-in kind, 1, as the scheduler does. */
    int32_t(BV_CALL *AddAddonEntry)(IPluginHost *self, int32_t parent, char *title, int32_t style,
                                    int32_t shortcut, int32_t pluginKind, int32_t version);
    BvReservedSlot Reserved17;
    /* 18: removes the entry of a nonzero handle that AddAddonEntry answered. */
    void(BV_CALL *RemoveAddonEntry)(IPluginHost *self, int32_t handle);
} IPluginHostVtbl;

BV_INTERFACE_BEGIN(IPluginHost)
#ifdef __cplusplus
    IPluginDirectory *GetPluginDirectory()
    {
        IPluginDirectory *result = 0;
        lpVtbl->GetPluginDirectory(&result, this);
        return result;
    }
    void AnnounceLoad(int32_t pluginKind, int32_t version) { lpVtbl->AnnounceLoad(this, pluginKind, version); }
    void AnnounceUnload(int32_t pluginKind, int32_t version) { lpVtbl->AnnounceUnload(this, pluginKind, version); }
    int32_t AddAddonEntry(int32_t parent, char *title, int32_t style, int32_t shortcut, int32_t pluginKind,
                          int32_t version)
    {
        return lpVtbl->AddAddonEntry(this, parent, title, style, shortcut, pluginKind, version);
    }
    void RemoveAddonEntry(int32_t handle) { lpVtbl->RemoveAddonEntry(this, handle); }
#endif
BV_INTERFACE_END

/* Reached by QueryInterface(IID_IHostControl) on the host object. */
typedef struct IHostControlVtbl {
    BV_UNKNOWN_SLOTS(IHostControl);
    BvReservedSlot Reserved3;
    /* 4: nonzero while the user has paused the host; the scheduler then signals nothing. */
    BvBool(BV_CALL *IsPaused)(IHostControl *self);
} IHostControlVtbl;

BV_INTERFACE_BEGIN(IHostControl)
#ifdef __cplusplus
    bool IsPaused() { return lpVtbl->IsPaused(this) != 0; }
#endif
BV_INTERFACE_END

/* The loaded plug-ins. */
typedef struct IPluginDirectoryVtbl {
    BV_UNKNOWN_SLOTS(IPluginDirectory);
    /* 3, interface result: the plug-in at `position` (0 .. GetPluginCount - 1); NULL outside. */
    void(BV_CALL *GetPlugin)(IPluginEntry **result, IPluginDirectory *self, int32_t position);
    /* 4, interface result: the plug-in with plug-in id `id`; NULL when none has it. */
    void(BV_CALL *GetPluginById)(IPluginEntry **result, IPluginDirectory *self, uint16_t id);
    BvReservedSlot Reserved5;
    /* 6: the number of plug-ins. */
    int32_t(BV_CALL *GetPluginCount)(IPluginDirectory *self);
} IPluginDirectoryVtbl;

BV_INTERFACE_BEGIN(IPluginDirectory)
#ifdef __cplusplus
    IPluginEntry *GetPlugin(int32_t position)
    {
        IPluginEntry *result = 0;
        lpVtbl->GetPlugin(&result, this, position);
        return result;
    }
    IPluginEntry *GetPluginById(uint16_t id)
    {
        IPluginEntry *result = 0;
        lpVtbl->GetPluginById(&result, this, id);
        return result;
    }
    int32_t GetPluginCount() { return lpVtbl->GetPluginCount(this); }
#endif
BV_INTERFACE_END

/* One loaded plug-in. QueryInterface answers IID_IPluginStatus. */
typedef struct IPluginEntryVtbl {
    BV_UNKNOWN_SLOTS(IPluginEntry);
    /* 3, interface result: the function whose own index is `index`; NULL when there is none. */
    void(BV_CALL *GetFunctionByIndex)(IPluginFunction **result, IPluginEntry *self, uint16_t index);
    /* 4, interface result: the function at `position` (0 .. GetFunctionCount - 1); NULL outside. */
    void(BV_CALL *GetFunction)(IPluginFunction **result, IPluginEntry *self, int32_t position);
    /* 5: the number of functions. */
    int32_t(BV_CALL *GetFunctionCount)(IPluginEntry *self);
    BvReservedSlot Reserved6, Reserved7, Reserved8;
    /* 9, 10: the plug-in's action and check routines; never NULL. */
    BvPerformActionRoutine(BV_CALL *GetPerformActionRoutine)(IPluginEntry *self);
    BvCheckConditionRoutine(BV_CALL *GetCheckConditionRoutine)(IPluginEntry *self);
    /* 11: the plug-in id that jobs name this plug-in by. */
    uint16_t(BV_CALL *GetId)(IPluginEntry *self);
} IPluginEntryVtbl;

BV_INTERFACE_BEGIN(IPluginEntry)
#ifdef __cplusplus
    IPluginFunction *GetFunctionByIndex(uint16_t index)
    {
        IPluginFunction *result = 0;
        lpVtbl->GetFunctionByIndex(&result, this, index);
        return result;
    }
    IPluginFunction *GetFunction(int32_t position)
    {
        IPluginFunction *result = 0;
        lpVtbl->GetFunction(&result, this, position);
        return result;
    }
    int32_t GetFunctionCount() { return lpVtbl->GetFunctionCount(this); }
    BvPerformActionRoutine GetPerformActionRoutine() { return lpVtbl->GetPerformActionRoutine(this); }
    BvCheckConditionRoutine GetCheckConditionRoutine() { return lpVtbl->GetCheckConditionRoutine(this); }
    uint16_t GetId() { return lpVtbl->GetId(this); }
#endif
BV_INTERFACE_END

/* Reached by QueryInterface(IID_IPluginStatus) on an entry. */
typedef struct IPluginStatusVtbl {
    BV_UNKNOWN_SLOTS(IPluginStatus);
    /* 3: nonzero while the plug-in is started (after its LoadPlugin, before its UnloadPlugin). */
    BvBool(BV_CALL *IsActive)(IPluginStatus *self);
} IPluginStatusVtbl;

BV_INTERFACE_BEGIN(IPluginStatus)
#ifdef __cplusplus
    bool IsActive() { return lpVtbl->IsActive(this) != 0; }
#endif
BV_INTERFACE_END

/* One function of a plug-in, as its GetFunctionData described it. */
typedef struct IPluginFunctionVtbl {
    BV_UNKNOWN_SLOTS(IPluginFunction);
    /* 3: nonzero when the function is not to be offered to the user. */
    BvBool(BV_CALL *IsHidden)(IPluginFunction *self);
    BvReservedSlot Reserved4;
    /* 5: the function's own index, which jobs name it by. */
    uint16_t(BV_CALL *GetIndex)(IPluginFunction *self);
    /* 6: BV_KIND_CONDITION, BV_KIND_ACTION or another kind. */
    int32_t(BV_CALL *GetKind)(IPluginFunction *self);
    /* 7: the name in a new text buffer, the caller's to free; NULL reads as empty. */
    char *(BV_CALL *GetName)(IPluginFunction *self);
    /* 8: the plug-in's configure routine; never NULL. */
    BvConfigureRoutine(BV_CALL *GetConfigureRoutine)(IPluginFunction *self);
} IPluginFunctionVtbl;

BV_INTERFACE_BEGIN(IPluginFunction)
#ifdef __cplusplus
    bool IsHidden() { return lpVtbl->IsHidden(this) != 0; }
    uint16_t GetIndex() { return lpVtbl->GetIndex(this); }
    int32_t GetKind() { return lpVtbl->GetKind(this); }
    char *GetName() { return lpVtbl->GetName(this); }
    BvConfigureRoutine GetConfigureRoutine() { return lpVtbl->GetConfigureRoutine(this); }
#endif
BV_INTERFACE_END

/* ---- Published job interfaces ----------------------------------------------------------- */

/* The scheduler's job list, from its ControlGate export. Valid from the scheduler's LoadPlugin
 * until its UnloadPlugin; AddRef and Release count nothing. */
typedef struct IJobListVtbl {
    BV_UNKNOWN_SLOTS(IJobList);
    /* 3: the number of jobs, hidden ones included. */
    int32_t(BV_CALL *GetCount)(IJobList *self);
    /* 4, interface result: the job at `index` (0 .. GetCount - 1) in list order; NULL outside. */
    void(BV_CALL *GetJob)(IJob **result, IJobList *self, int32_t index);
    /* 5, interface result: the first job whose id is `id`; NULL when none has it. */
    void(BV_CALL *GetJobById)(IJob **result, IJobList *self, int32_t id);
    /* 6, interface result: a new job at the end of the list: hidden, disabled, unnamed, a fresh
     * id, never signaled, no parts, no watchers. */
    void(BV_CALL *NewJob)(IJob **result, IJobList *self);
    /* 7: destroys `job` without asking its watchers (they are told JobDeleted). NULL and jobs not
     * in this list change nothing. `job` is dead afterwards: not even Release it. */
    void(BV_CALL *DeleteJob)(IJobList *self, IJob *job);
} IJobListVtbl;

BV_INTERFACE_BEGIN(IJobList)
#ifdef __cplusplus
    int32_t GetCount() { return lpVtbl->GetCount(this); }
    IJob *GetJob(int32_t index)
    {
        IJob *result = 0;
        lpVtbl->GetJob(&result, this, index);
        return result;
    }
    IJob *GetJobById(int32_t id)
    {
        IJob *result = 0;
        lpVtbl->GetJobById(&result, this, id);
        return result;
    }
    IJob *NewJob()
    {
        IJob *result = 0;
        lpVtbl->NewJob(&result, this);
        return result;
    }
    void DeleteJob(IJob *job) { lpVtbl->DeleteJob(this, job); }
#endif
BV_INTERFACE_END

/* One job. Valid until the job is destroyed (its watchers are told); QueryInterface answers
 * IID_IJobSetup for the same job; AddRef and Release count nothing. */
typedef struct IJobVtbl {
    BV_UNKNOWN_SLOTS(IJob);
    /* 3: the job's identity inside the scheduler, opaque to everyone else. */
    void *(BV_CALL *GetJobObject)(IJob *self);
    /* 4: registers `watcher` (one AddRef per call; twice registers twice). NULL is ignored. */
    void(BV_CALL *AddWatcher)(IJob *self, IJobWatcher *watcher);
    /* 5: ends the first registration of `watcher` and releases it; none: nothing happens. */
    void(BV_CALL *RemoveWatcher)(IJob *self, IJobWatcher *watcher);
    /* 6: the name in a new text buffer (also for an empty name), the caller's to free. */
    char *(BV_CALL *GetName)(IJob *self);
    /* 7: the job's id: the way to find the job again, also in a later run (GetJobById). */
    int32_t(BV_CALL *GetId)(IJob *self);
    /* 8: the job's own LastSignaled (local time; all zeros: never), valid while the job exists. */
    SYSTEMTIME *(BV_CALL *GetLastSignaled)(IJob *self);
    /* 9, interface result: a new condition at the end: mandatory, plug-in id and index 0, no block. */
    void(BV_CALL *AddCondition)(IJobPart **result, IJob *self);
    /* 10, interface result: a new action at the end: plug-in id and index 0, no block. */
    void(BV_CALL *AddAction)(IJobPart **result, IJob *self);
    /* 11: destroys `part` when it is one of this job's; NULL and other parts change nothing.
     * `part` is dead afterwards: not even Release it. */
    void(BV_CALL *RemovePart)(IJob *self, IJobPart *part);
    /* 12, 13: the numbers of actions and of conditions (in this order). */
    int32_t(BV_CALL *GetActionCount)(IJob *self);
    int32_t(BV_CALL *GetConditionCount)(IJob *self);
    /* 14, 15, interface result: the condition / action at `index`; NULL outside 0 .. count - 1. */
    void(BV_CALL *GetCondition)(IJobPart **result, IJob *self, int32_t index);
    void(BV_CALL *GetAction)(IJobPart **result, IJob *self, int32_t index);
} IJobVtbl;

BV_INTERFACE_BEGIN(IJob)
#ifdef __cplusplus
    void *GetJobObject() { return lpVtbl->GetJobObject(this); }
    void AddWatcher(IJobWatcher *watcher) { lpVtbl->AddWatcher(this, watcher); }
    void RemoveWatcher(IJobWatcher *watcher) { lpVtbl->RemoveWatcher(this, watcher); }
    char *GetName() { return lpVtbl->GetName(this); }
    int32_t GetId() { return lpVtbl->GetId(this); }
    SYSTEMTIME *GetLastSignaled() { return lpVtbl->GetLastSignaled(this); }
    IJobPart *AddCondition()
    {
        IJobPart *result = 0;
        lpVtbl->AddCondition(&result, this);
        return result;
    }
    IJobPart *AddAction()
    {
        IJobPart *result = 0;
        lpVtbl->AddAction(&result, this);
        return result;
    }
    void RemovePart(IJobPart *part) { lpVtbl->RemovePart(this, part); }
    int32_t GetActionCount() { return lpVtbl->GetActionCount(this); }
    int32_t GetConditionCount() { return lpVtbl->GetConditionCount(this); }
    IJobPart *GetCondition(int32_t index)
    {
        IJobPart *result = 0;
        lpVtbl->GetCondition(&result, this, index);
        return result;
    }
    IJobPart *GetAction(int32_t index)
    {
        IJobPart *result = 0;
        lpVtbl->GetAction(&result, this, index);
        return result;
    }
#endif
BV_INTERFACE_END

/* The job's settings that clients may change, reached by QueryInterface(IID_IJobSetup) on an IJob.
 * No interface reads or changes Enabled, OneTime, RemoveAfterSignal or a part's description: only
 * the user does, in the Jobs window. */
typedef struct IJobSetupVtbl {
    BV_UNKNOWN_SLOTS(IJobSetup);
    /* 3: sets the name from the text buffer `text` and frees the buffer; NULL: an empty name. */
    void(BV_CALL *SetName)(IJobSetup *self, char *text);
    /* 4, 5: the hidden flag; a hidden job is not listed in the Jobs window. */
    void(BV_CALL *SetHidden)(IJobSetup *self, BvBool hidden);
    BvBool(BV_CALL *GetHidden)(IJobSetup *self);
} IJobSetupVtbl;

BV_INTERFACE_BEGIN(IJobSetup)
#ifdef __cplusplus
    void SetName(char *text) { lpVtbl->SetName(this, text); }
    void SetHidden(bool hidden) { lpVtbl->SetHidden(this, hidden ? 1 : 0); }
    bool GetHidden() { return lpVtbl->GetHidden(this) != 0; }
#endif
BV_INTERFACE_END

/* A condition or an action of a job. Valid until the part is destroyed, without notice: by
 * RemovePart, its job's end, or the user's edit of the job, which replaces every part. Fetch parts
 * when needed rather than keeping them. AddRef counts; Release answers -1 and destroys nothing. */
typedef struct IJobPartVtbl {
    BV_UNKNOWN_SLOTS(IJobPart);
    /* 3, 4: whether a condition must hold; on an action the mark does nothing. */
    void(BV_CALL *SetMandatory)(IJobPart *self, BvBool mandatory);
    BvBool(BV_CALL *GetMandatory)(IJobPart *self);
    /* 5: stores the block's size and address: lent, the part keeps it; NULL and 0 when none. */
    void(BV_CALL *GetData)(IJobPart *self, int32_t *size, void **data);
    /* 6: the part adopts the global block `data` of `size` bytes (or NULL) and frees it when the
     * part is destroyed. It does not free the block it held before: a new part holds none; to
     * replace a block, GetData first and free the old one yourself. */
    void(BV_CALL *SetData)(IJobPart *self, int32_t size, void *data);
    /* 7, 8: the plug-in id of the providing plug-in. */
    uint16_t(BV_CALL *GetPluginId)(IJobPart *self);
    void(BV_CALL *SetPluginId)(IJobPart *self, uint16_t pluginId);
    /* 9, 10: the providing function's own index. */
    uint16_t(BV_CALL *GetFunctionIndex)(IJobPart *self);
    void(BV_CALL *SetFunctionIndex)(IJobPart *self, uint16_t functionIndex);
    /* 11: the part's identity inside the scheduler, opaque to everyone else. */
    void *(BV_CALL *GetPartObject)(IJobPart *self);
} IJobPartVtbl;

BV_INTERFACE_BEGIN(IJobPart)
#ifdef __cplusplus
    void SetMandatory(bool mandatory) { lpVtbl->SetMandatory(this, mandatory ? 1 : 0); }
    bool GetMandatory() { return lpVtbl->GetMandatory(this) != 0; }
    void GetData(int32_t *size, void **data) { lpVtbl->GetData(this, size, data); }
    void SetData(int32_t size, void *data) { lpVtbl->SetData(this, size, data); }
    uint16_t GetPluginId() { return lpVtbl->GetPluginId(this); }
    void SetPluginId(uint16_t pluginId) { lpVtbl->SetPluginId(this, pluginId); }
    uint16_t GetFunctionIndex() { return lpVtbl->GetFunctionIndex(this); }
    void SetFunctionIndex(uint16_t functionIndex) { lpVtbl->SetFunctionIndex(this, functionIndex); }
    void *GetPartObject() { return lpVtbl->GetPartObject(this); }
#endif
BV_INTERFACE_END

/* Implemented by a client and registered with IJob.AddWatcher; the scheduler ignores the answers
 * of its AddRef and Release. Both calls arrive nested in the scheduler's own work, on its thread. */
typedef struct IJobWatcherVtbl {
    BV_UNKNOWN_SLOTS(IJobWatcher);
    /* 3: asked before the user's Remove and before a removal after a signal (never by DeleteJob);
     * zero keeps the job. */
    BvBool(BV_CALL *CanDeleteJob)(IJobWatcher *self, IJob *job);
    /* 4: the job is being destroyed, whatever the cause; it is whole during the call and dead
     * afterwards, and its registrations end with it. */
    void(BV_CALL *JobDeleted)(IJobWatcher *self, IJob *job);
} IJobWatcherVtbl;

BV_INTERFACE_BEGIN(IJobWatcher)
#ifdef __cplusplus
    bool CanDeleteJob(IJob *job) { return lpVtbl->CanDeleteJob(this, job) != 0; }
    void JobDeleted(IJob *job) { lpVtbl->JobDeleted(this, job); }
#endif
BV_INTERFACE_END

/* ---- Plug-in entry points ----------------------------------------------------------------- */

/* Exported by name, undecorated (a .def file: GetPluginData = GetPluginData@28), stdcall. The
 * first three are required; the host calls them all on its one thread. Providers.md has a table
 * for each. */

/* Identity. Keep `host` (AddRef) if you need it later. Write your plug-in kind, two new text
 * buffers (the host frees them), two numbers for the host (0 will do; the reference host ignores
 * them) and an icon or NULL. */
typedef void(BV_CALL *BvGetPluginDataProc)(IPluginHost *host, uint16_t *kind, char **shortName,
                                            char **description, int32_t *first, int32_t *second,
                                            HICON *icon);
/* Start: nonzero when the plug-in runs. `unused` carries nothing. */
typedef BvBool(BV_CALL *BvLoadPluginProc)(int32_t unused);
/* Stop: give back what you hold of the host and of other plug-ins. */
typedef void(BV_CALL *BvUnloadPluginProc)(int32_t unused);
typedef BvBool(BV_CALL *BvRegisterPluginProc)(int32_t unused);
typedef void(BV_CALL *BvUnregisterPluginProc)(int32_t unused);
/* The host's Configure menu item for the plug-in as a whole. */
typedef void(BV_CALL *BvConfigureProc)(int32_t unused);
/* The host's About menu item. */
typedef void(BV_CALL *BvAboutProc)(void);
/* The user picked the plug-in's add-on entry. */
typedef void(BV_CALL *BvInvokeAddonProc)(void);
/* The scheduler's: stores its IJobList in *gate after releasing what *gate held; NULL while the
 * scheduler is not started (also while its job list ends at unload). */
typedef void(BV_CALL *BvControlGateProc)(IJobList **gate);
/* The number of functions; the host then asks GetFunctionData for 0 .. count - 1. */
typedef int32_t(BV_CALL *BvGetFunctionsCountProc)(void);
/* Function `index` (also its index in jobs): its kind, a number for the host (0 will do; the
 * reference host ignores it), its name in a new text buffer (the host frees it) and whether it is
 * hidden from the user. */
typedef void(BV_CALL *BvGetFunctionDataProc)(int32_t index, int32_t *kind, int32_t *value, char **name,
                                              BvBool *hidden);
typedef BvCheckConditionRoutine BvCheckConditionFunctionProc;
typedef BvPerformActionRoutine BvPerformActionFunctionProc;
typedef BvConfigureRoutine BvConfigureFunctionProc;

#ifdef __cplusplus
}
#endif

#endif /* BRISVEL_SDK_H */
