// The operation tables of the model's published interfaces.
#include "JobTables.h"
#include "Jobs.h"

#include <utility>

namespace {

// Interface results: the caller's variable is emptied first, releasing what it held; then it
// receives the result with a reference of its own, or stays nil.
template <class I, class F> void ResultOf(I **slot, F produce)
{
    if (I *old = std::exchange(*slot, nullptr))
        old->Release();
    if (I *value = produce()) {
        value->AddRef();
        *slot = value;
    }
}

// Every table entry: no C++ exception leaves through it. An operation that fails (out of memory)
// has done nothing, or for an interface result left the variable nil.
template <auto Op> struct TGuarded;
template <class R, class... A, R(BV_CALL *Op)(A...)> struct TGuarded<Op> {
    static R BV_CALL Call(A... args) noexcept
    {
        try {
            return Op(args...);
        } catch (...) {
            return R();
        }
    }
};
template <auto Op> constexpr auto Guarded = TGuarded<Op>::Call;

template <class I> HRESULT Answer(void **result, I *intf)
{
    intf->AddRef();
    *result = intf;
    return BV_S_OK;
}

HRESULT Refuse(void **result)
{
    *result = nullptr;
    return BV_E_NOINTERFACE;
}

// The job list and its jobs count no references: their lives follow ownership alone.
template <class I> uint32_t BV_CALL UncountedAddRef(I *) { return 1; }
template <class I> uint32_t BV_CALL UncountedRelease(I *) { return 0; }

// ---- IJobPart ----

TPelmoraJobPart &Part(IJobPart *self) { return *TPelmoraJobPart::FromIntf(self); }

HRESULT BV_CALL PartQueryInterface(IJobPart *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IJobPart) || BvSameGuid(iid, &IID_BvUnknown))
        return Answer(result, self);
    return Refuse(result);
}
uint32_t BV_CALL PartAddRef(IJobPart *self) { return static_cast<uint32_t>(++Part(self).RefCount); }
uint32_t BV_CALL PartRelease(IJobPart *self)
{
    --Part(self).RefCount;
    return static_cast<uint32_t>(-1);
}
void BV_CALL PartSetMandatory(IJobPart *self, BvBool value) { Part(self).Mandatory = value != 0; }
BvBool BV_CALL PartGetMandatory(IJobPart *self) { return Part(self).Mandatory; }
void BV_CALL PartGetData(IJobPart *self, int32_t *size, void **data)
{
    *size = Part(self).DataSize;
    *data = Part(self).DataBlock();
}
void BV_CALL PartSetData(IJobPart *self, int32_t size, void *data) { Part(self).SetData(size, data); }
uint16_t BV_CALL PartGetPluginId(IJobPart *self) { return Part(self).PluginId; }
void BV_CALL PartSetPluginId(IJobPart *self, uint16_t value) { Part(self).PluginId = value; }
uint16_t BV_CALL PartGetFunctionIndex(IJobPart *self) { return Part(self).FunctionIndex; }
void BV_CALL PartSetFunctionIndex(IJobPart *self, uint16_t value) { Part(self).FunctionIndex = value; }
void *BV_CALL PartGetPartObject(IJobPart *self) { return &Part(self); }

// ---- IJob and IJobSetup ----

TPelmoraJob &Job(IJob *self) { return *TPelmoraJob::FromIntf(self); }
TPelmoraJob &Job(IJobSetup *self) { return *TPelmoraJob::FromSetupIntf(self); }

HRESULT JobQuery(TPelmoraJob &job, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IJob) || BvSameGuid(iid, &IID_BvUnknown))
        return Answer(result, job.Intf());
    if (BvSameGuid(iid, &IID_IJobSetup))
        return Answer(result, job.SetupIntf());
    return Refuse(result);
}

HRESULT BV_CALL JobQueryInterface(IJob *self, const GUID *iid, void **result)
{
    return JobQuery(Job(self), iid, result);
}
void *BV_CALL JobGetJobObject(IJob *self) { return &Job(self); }
void BV_CALL JobAddWatcher(IJob *self, IJobWatcher *watcher) { Job(self).AddWatcher(watcher); }
void BV_CALL JobRemoveWatcher(IJob *self, IJobWatcher *watcher) { Job(self).RemoveWatcher(watcher); }
char *BV_CALL JobGetName(IJob *self) { return platform::NewTextBlock(Job(self).Name); }
int32_t BV_CALL JobGetId(IJob *self) { return Job(self).Id(); }
SYSTEMTIME *BV_CALL JobGetLastSignaled(IJob *self) { return &Job(self).LastSignaled; }
void BV_CALL JobAddCondition(IJobPart **result, IJob *self)
{
    ResultOf(result, [self] { return Job(self).AddCondition()->Intf(); });
}
void BV_CALL JobAddAction(IJobPart **result, IJob *self)
{
    ResultOf(result, [self] { return Job(self).AddAction()->Intf(); });
}
void BV_CALL JobRemovePart(IJob *self, IJobPart *part) { Job(self).RemovePart(part); }
int32_t BV_CALL JobGetActionCount(IJob *self) { return Job(self).Actions.Count(); }
int32_t BV_CALL JobGetConditionCount(IJob *self) { return Job(self).Conditions.Count(); }
IJobPart *IntfOf(TPelmoraJobPart *part) { return part ? part->Intf() : nullptr; }
void BV_CALL JobGetCondition(IJobPart **result, IJob *self, int32_t index)
{
    ResultOf(result, [=] { return IntfOf(Job(self).Conditions.At(index)); });
}
void BV_CALL JobGetAction(IJobPart **result, IJob *self, int32_t index)
{
    ResultOf(result, [=] { return IntfOf(Job(self).Actions.At(index)); });
}

HRESULT BV_CALL SetupQueryInterface(IJobSetup *self, const GUID *iid, void **result)
{
    return JobQuery(Job(self), iid, result);
}
void BV_CALL SetupSetName(IJobSetup *self, char *text)
{
    platform::TOwnedText taken(text);
    Job(self).Name = platform::TextOf(taken.get());
}
void BV_CALL SetupSetHidden(IJobSetup *self, BvBool value) { Job(self).Hidden = value != 0; }
BvBool BV_CALL SetupGetHidden(IJobSetup *self) { return Job(self).Hidden; }

// ---- IJobList ----

TPelmoraJobList &List(IJobList *self) { return *TPelmoraJobList::FromIntf(self); }
IJob *IntfOf(TPelmoraJob *job) { return job ? job->Intf() : nullptr; }

HRESULT BV_CALL ListQueryInterface(IJobList *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IJobList) || BvSameGuid(iid, &IID_BvUnknown))
        return Answer(result, self);
    return Refuse(result);
}
int32_t BV_CALL ListGetCount(IJobList *self) { return List(self).Count(); }
void BV_CALL ListGetJob(IJob **result, IJobList *self, int32_t index)
{
    ResultOf(result, [=] { return IntfOf(List(self).At(index)); });
}
void BV_CALL ListGetJobById(IJob **result, IJobList *self, int32_t id)
{
    ResultOf(result, [=] { return IntfOf(List(self).FindJobById(id)); });
}
void BV_CALL ListNewJob(IJob **result, IJobList *self)
{
    ResultOf(result, [self] { return List(self).NewJob(true)->Intf(); });
}
void BV_CALL ListDeleteJob(IJobList *self, IJob *job)
{
    // Only this list's own jobs, found by identity; the watchers are told but not asked.
    List(self).Remove(List(self).JobOfIntf(job));
}

// Each table is filled slot by slot, by name: two operations of one signature cannot change places
// unnoticed, as they could in a list by position.

constexpr IJobPartVtbl MakeJobPartVtbl()
{
    IJobPartVtbl table{};
    table.QueryInterface = Guarded<PartQueryInterface>;
    table.AddRef = Guarded<PartAddRef>;
    table.Release = Guarded<PartRelease>;
    table.SetMandatory = Guarded<PartSetMandatory>;
    table.GetMandatory = Guarded<PartGetMandatory>;
    table.GetData = Guarded<PartGetData>;
    table.SetData = Guarded<PartSetData>;
    table.GetPluginId = Guarded<PartGetPluginId>;
    table.SetPluginId = Guarded<PartSetPluginId>;
    table.GetFunctionIndex = Guarded<PartGetFunctionIndex>;
    table.SetFunctionIndex = Guarded<PartSetFunctionIndex>;
    table.GetPartObject = Guarded<PartGetPartObject>;
    return table;
}

constexpr IJobVtbl MakeJobVtbl()
{
    IJobVtbl table{};
    table.QueryInterface = Guarded<JobQueryInterface>;
    table.AddRef = Guarded<UncountedAddRef<IJob>>;
    table.Release = Guarded<UncountedRelease<IJob>>;
    table.GetJobObject = Guarded<JobGetJobObject>;
    table.AddWatcher = Guarded<JobAddWatcher>;
    table.RemoveWatcher = Guarded<JobRemoveWatcher>;
    table.GetName = Guarded<JobGetName>;
    table.GetId = Guarded<JobGetId>;
    table.GetLastSignaled = Guarded<JobGetLastSignaled>;
    table.AddCondition = Guarded<JobAddCondition>;
    table.AddAction = Guarded<JobAddAction>;
    table.RemovePart = Guarded<JobRemovePart>;
    table.GetActionCount = Guarded<JobGetActionCount>;
    table.GetConditionCount = Guarded<JobGetConditionCount>;
    table.GetCondition = Guarded<JobGetCondition>;
    table.GetAction = Guarded<JobGetAction>;
    return table;
}

constexpr IJobSetupVtbl MakeJobSetupVtbl()
{
    IJobSetupVtbl table{};
    table.QueryInterface = Guarded<SetupQueryInterface>;
    table.AddRef = Guarded<UncountedAddRef<IJobSetup>>;
    table.Release = Guarded<UncountedRelease<IJobSetup>>;
    table.SetName = Guarded<SetupSetName>;
    table.SetHidden = Guarded<SetupSetHidden>;
    table.GetHidden = Guarded<SetupGetHidden>;
    return table;
}

constexpr IJobListVtbl MakeJobListVtbl()
{
    IJobListVtbl table{};
    table.QueryInterface = Guarded<ListQueryInterface>;
    table.AddRef = Guarded<UncountedAddRef<IJobList>>;
    table.Release = Guarded<UncountedRelease<IJobList>>;
    table.GetCount = Guarded<ListGetCount>;
    table.GetJob = Guarded<ListGetJob>;
    table.GetJobById = Guarded<ListGetJobById>;
    table.NewJob = Guarded<ListNewJob>;
    table.DeleteJob = Guarded<ListDeleteJob>;
    return table;
}

} // namespace

// Made while compiling: no table is filled at run time.
constexpr IJobPartVtbl JobPartVtbl = MakeJobPartVtbl();
constexpr IJobVtbl JobVtbl = MakeJobVtbl();
constexpr IJobSetupVtbl JobSetupVtbl = MakeJobSetupVtbl();
constexpr IJobListVtbl JobListVtbl = MakeJobListVtbl();
