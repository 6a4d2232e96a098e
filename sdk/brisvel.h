/*
 * Brisvel scheduler plug-in SDK.
 *
 * Declares, for C and C++, the interfaces a host offers to its plug-ins, the job interfaces the
 * scheduler publishes through its ControlGate export, and the plug-in entry points.
 *
 * Binary form: an interface pointer is the address of a word holding the address of its operation
 * table. Every operation is stdcall. Ordinary operations take the interface pointer first. An
 * operation whose result is an interface takes the address of the caller's result variable first
 * and the interface pointer second; it releases what the variable holds, then stores a counted
 * reference or null. Booleans are one byte (nonzero is true); 16-bit values travel zero-extended.
 * Text and data blocks are fixed blocks of the Windows global allocator.
 *
 * In C++ each interface struct also carries inline wrappers that call through its table.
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

/* Boolean at the boundary: one byte, any nonzero value is true. */
typedef uint8_t BvBool;

/* Function kinds reported by IPluginFunction.GetKind. */
#define BV_KIND_CONDITION 2
#define BV_KIND_ACTION 3
#define BV_KIND_SCHEDULER 4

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

/* Routines of provider plug-ins, shaped like the exports of the same names. */
typedef void(BV_CALL *BvCheckConditionRoutine)(uint32_t functionIndex, SYSTEMTIME *lastSignaled,
                                                BvBool *result, void *data, int32_t dataSize);
typedef void(BV_CALL *BvPerformActionRoutine)(uint32_t functionIndex, BvBool *result, void *data,
                                               int32_t dataSize);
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

/* A position the scheduler never calls; present so that later positions line up. */
typedef void(BV_CALL *BvReservedSlot)(void);

/* ---- Host interfaces -------------------------------------------------------------------- */

typedef struct IPluginHostVtbl {
    BV_UNKNOWN_SLOTS(IPluginHost);
    void(BV_CALL *GetPluginDirectory)(IPluginDirectory **result, IPluginHost *self); /* 3 */
    BvReservedSlot Reserved4, Reserved5, Reserved6, Reserved7;
    void(BV_CALL *AnnounceLoad)(IPluginHost *self, int32_t a, int32_t b);   /* 8 */
    void(BV_CALL *AnnounceUnload)(IPluginHost *self, int32_t a, int32_t b); /* 9 */
    BvReservedSlot Reserved10, Reserved11, Reserved12, Reserved13, Reserved14, Reserved15;
    int32_t(BV_CALL *AddAddonEntry)(IPluginHost *self, int32_t a, char *title, int32_t b, int32_t c,
                                    int32_t d, int32_t e); /* 16; the title block passes to the host */
    BvReservedSlot Reserved17;
    void(BV_CALL *RemoveAddonEntry)(IPluginHost *self, int32_t handle); /* 18 */
} IPluginHostVtbl;

typedef struct IHostControlVtbl {
    BV_UNKNOWN_SLOTS(IHostControl);
    BvReservedSlot Reserved3;
    BvBool(BV_CALL *IsPaused)(IHostControl *self); /* 4 */
} IHostControlVtbl;

typedef struct IPluginDirectoryVtbl {
    BV_UNKNOWN_SLOTS(IPluginDirectory);
    void(BV_CALL *GetPlugin)(IPluginEntry **result, IPluginDirectory *self, int32_t position); /* 3 */
    void(BV_CALL *GetPluginById)(IPluginEntry **result, IPluginDirectory *self, uint16_t id);  /* 4 */
    BvReservedSlot Reserved5;
    int32_t(BV_CALL *GetPluginCount)(IPluginDirectory *self); /* 6 */
} IPluginDirectoryVtbl;

typedef struct IPluginEntryVtbl {
    BV_UNKNOWN_SLOTS(IPluginEntry);
    void(BV_CALL *GetFunctionByIndex)(IPluginFunction **result, IPluginEntry *self, uint16_t index); /* 3 */
    void(BV_CALL *GetFunction)(IPluginFunction **result, IPluginEntry *self, int32_t position);    /* 4 */
    int32_t(BV_CALL *GetFunctionCount)(IPluginEntry *self);                                         /* 5 */
    BvReservedSlot Reserved6, Reserved7, Reserved8;
    BvPerformActionRoutine(BV_CALL *GetPerformActionRoutine)(IPluginEntry *self);   /* 9 */
    BvCheckConditionRoutine(BV_CALL *GetCheckConditionRoutine)(IPluginEntry *self); /* 10 */
    uint16_t(BV_CALL *GetId)(IPluginEntry *self);                                   /* 11 */
} IPluginEntryVtbl;

typedef struct IPluginStatusVtbl {
    BV_UNKNOWN_SLOTS(IPluginStatus);
    BvBool(BV_CALL *IsActive)(IPluginStatus *self); /* 3 */
} IPluginStatusVtbl;

typedef struct IPluginFunctionVtbl {
    BV_UNKNOWN_SLOTS(IPluginFunction);
    BvBool(BV_CALL *IsHidden)(IPluginFunction *self); /* 3 */
    BvReservedSlot Reserved4;
    uint16_t(BV_CALL *GetIndex)(IPluginFunction *self);                       /* 5 */
    int32_t(BV_CALL *GetKind)(IPluginFunction *self);                         /* 6 */
    char *(BV_CALL *GetName)(IPluginFunction *self);                          /* 7: new text buffer */
    BvConfigureRoutine(BV_CALL *GetConfigureRoutine)(IPluginFunction *self);  /* 8 */
} IPluginFunctionVtbl;

/* ---- Published job interfaces ----------------------------------------------------------- */

typedef struct IJobListVtbl {
    BV_UNKNOWN_SLOTS(IJobList);
    int32_t(BV_CALL *GetCount)(IJobList *self);                                /* 3 */
    void(BV_CALL *GetJob)(IJob **result, IJobList *self, int32_t index);       /* 4 */
    void(BV_CALL *GetJobById)(IJob **result, IJobList *self, int32_t id);      /* 5 */
    void(BV_CALL *NewJob)(IJob **result, IJobList *self);                      /* 6 */
    void(BV_CALL *DeleteJob)(IJobList *self, IJob *job);                       /* 7 */
} IJobListVtbl;

typedef struct IJobVtbl {
    BV_UNKNOWN_SLOTS(IJob);
    void *(BV_CALL *GetJobObject)(IJob *self);                                 /* 3 */
    void(BV_CALL *AddWatcher)(IJob *self, IJobWatcher *watcher);              /* 4 */
    void(BV_CALL *RemoveWatcher)(IJob *self, IJobWatcher *watcher);           /* 5 */
    char *(BV_CALL *GetName)(IJob *self);                                      /* 6: new block */
    int32_t(BV_CALL *GetId)(IJob *self);                                       /* 7 */
    SYSTEMTIME *(BV_CALL *GetLastSignaled)(IJob *self);                        /* 8 */
    void(BV_CALL *AddCondition)(IJobPart **result, IJob *self);                /* 9 */
    void(BV_CALL *AddAction)(IJobPart **result, IJob *self);                   /* 10 */
    void(BV_CALL *RemovePart)(IJob *self, IJobPart *part);                     /* 11 */
    int32_t(BV_CALL *GetActionCount)(IJob *self);                              /* 12 */
    int32_t(BV_CALL *GetConditionCount)(IJob *self);                           /* 13 */
    void(BV_CALL *GetCondition)(IJobPart **result, IJob *self, int32_t index); /* 14 */
    void(BV_CALL *GetAction)(IJobPart **result, IJob *self, int32_t index);    /* 15 */
} IJobVtbl;

typedef struct IJobSetupVtbl {
    BV_UNKNOWN_SLOTS(IJobSetup);
    void(BV_CALL *SetName)(IJobSetup *self, char *text); /* 3: takes the block over */
    void(BV_CALL *SetHidden)(IJobSetup *self, BvBool value); /* 4 */
    BvBool(BV_CALL *GetHidden)(IJobSetup *self);              /* 5 */
} IJobSetupVtbl;

typedef struct IJobPartVtbl {
    BV_UNKNOWN_SLOTS(IJobPart);
    void(BV_CALL *SetMandatory)(IJobPart *self, BvBool value);                  /* 3 */
    BvBool(BV_CALL *GetMandatory)(IJobPart *self);                              /* 4 */
    void(BV_CALL *GetData)(IJobPart *self, int32_t *size, void **data);         /* 5: lends */
    void(BV_CALL *SetData)(IJobPart *self, int32_t size, void *data);           /* 6: adopts */
    uint16_t(BV_CALL *GetPluginId)(IJobPart *self);                             /* 7 */
    void(BV_CALL *SetPluginId)(IJobPart *self, uint16_t value);                 /* 8 */
    uint16_t(BV_CALL *GetFunctionIndex)(IJobPart *self);                        /* 9 */
    void(BV_CALL *SetFunctionIndex)(IJobPart *self, uint16_t value);            /* 10 */
    void *(BV_CALL *GetPartObject)(IJobPart *self);                             /* 11 */
} IJobPartVtbl;

typedef struct IJobWatcherVtbl {
    BV_UNKNOWN_SLOTS(IJobWatcher);
    BvBool(BV_CALL *CanDeleteJob)(IJobWatcher *self, IJob *job); /* 3 */
    void(BV_CALL *JobDeleted)(IJobWatcher *self, IJob *job);     /* 4 */
} IJobWatcherVtbl;

/* In C++ every struct carries inline wrappers. A wrapper of an interface-result operation returns
 * the reference it received; the caller releases it. */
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

BV_INTERFACE_BEGIN(IPluginHost)
#ifdef __cplusplus
    IPluginDirectory *GetPluginDirectory()
    {
        IPluginDirectory *result = 0;
        lpVtbl->GetPluginDirectory(&result, this);
        return result;
    }
    void AnnounceLoad(int32_t a, int32_t b) { lpVtbl->AnnounceLoad(this, a, b); }
    void AnnounceUnload(int32_t a, int32_t b) { lpVtbl->AnnounceUnload(this, a, b); }
    int32_t AddAddonEntry(int32_t a, char *title, int32_t b, int32_t c, int32_t d, int32_t e)
    {
        return lpVtbl->AddAddonEntry(this, a, title, b, c, d, e);
    }
    void RemoveAddonEntry(int32_t handle) { lpVtbl->RemoveAddonEntry(this, handle); }
#endif
BV_INTERFACE_END

BV_INTERFACE_BEGIN(IHostControl)
#ifdef __cplusplus
    bool IsPaused() { return lpVtbl->IsPaused(this) != 0; }
#endif
BV_INTERFACE_END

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

BV_INTERFACE_BEGIN(IPluginStatus)
#ifdef __cplusplus
    bool IsActive() { return lpVtbl->IsActive(this) != 0; }
#endif
BV_INTERFACE_END

BV_INTERFACE_BEGIN(IPluginFunction)
#ifdef __cplusplus
    bool IsHidden() { return lpVtbl->IsHidden(this) != 0; }
    uint16_t GetIndex() { return lpVtbl->GetIndex(this); }
    int32_t GetKind() { return lpVtbl->GetKind(this); }
    char *GetName() { return lpVtbl->GetName(this); }
    BvConfigureRoutine GetConfigureRoutine() { return lpVtbl->GetConfigureRoutine(this); }
#endif
BV_INTERFACE_END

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

BV_INTERFACE_BEGIN(IJobSetup)
#ifdef __cplusplus
    void SetName(char *text) { lpVtbl->SetName(this, text); }
    void SetHidden(bool value) { lpVtbl->SetHidden(this, value ? 1 : 0); }
    bool GetHidden() { return lpVtbl->GetHidden(this) != 0; }
#endif
BV_INTERFACE_END

BV_INTERFACE_BEGIN(IJobPart)
#ifdef __cplusplus
    void SetMandatory(bool value) { lpVtbl->SetMandatory(this, value ? 1 : 0); }
    bool GetMandatory() { return lpVtbl->GetMandatory(this) != 0; }
    void GetData(int32_t *size, void **data) { lpVtbl->GetData(this, size, data); }
    void SetData(int32_t size, void *data) { lpVtbl->SetData(this, size, data); }
    uint16_t GetPluginId() { return lpVtbl->GetPluginId(this); }
    void SetPluginId(uint16_t value) { lpVtbl->SetPluginId(this, value); }
    uint16_t GetFunctionIndex() { return lpVtbl->GetFunctionIndex(this); }
    void SetFunctionIndex(uint16_t value) { lpVtbl->SetFunctionIndex(this, value); }
    void *GetPartObject() { return lpVtbl->GetPartObject(this); }
#endif
BV_INTERFACE_END

BV_INTERFACE_BEGIN(IJobWatcher)
#ifdef __cplusplus
    bool CanDeleteJob(IJob *job) { return lpVtbl->CanDeleteJob(this, job) != 0; }
    void JobDeleted(IJob *job) { lpVtbl->JobDeleted(this, job); }
#endif
BV_INTERFACE_END

/* ---- Plug-in entry points (exported by name, stdcall) ----------------------------------- */

typedef void(BV_CALL *BvGetPluginDataProc)(IPluginHost *host, uint16_t *kind, char **shortName,
                                            char **description, int32_t *first, int32_t *second,
                                            HICON *icon);
typedef BvBool(BV_CALL *BvLoadPluginProc)(int32_t unused);
typedef void(BV_CALL *BvUnloadPluginProc)(int32_t unused);
typedef BvBool(BV_CALL *BvRegisterPluginProc)(int32_t unused);
typedef void(BV_CALL *BvUnregisterPluginProc)(int32_t unused);
typedef void(BV_CALL *BvConfigureProc)(int32_t unused);
typedef void(BV_CALL *BvAboutProc)(void);
typedef void(BV_CALL *BvInvokeAddonProc)(void);
typedef void(BV_CALL *BvControlGateProc)(IJobList **gate);
typedef int32_t(BV_CALL *BvGetFunctionsCountProc)(void);
typedef void(BV_CALL *BvGetFunctionDataProc)(int32_t index, int32_t *kind, int32_t *value, char **name,
                                              BvBool *flag);
typedef BvCheckConditionRoutine BvCheckConditionFunctionProc;
typedef BvPerformActionRoutine BvPerformActionFunctionProc;
typedef BvConfigureRoutine BvConfigureFunctionProc;

#ifdef __cplusplus
}
#endif

#endif /* BRISVEL_SDK_H */
