// The operation tables of the model's published interfaces.
#include "jobs/Jobs.h"

#include "platform/ForeignCall.h"

#include <utility>

namespace {

// Interface results: the caller's variable is emptied first, releasing what it held (whatever
// that is: a fault in its Release is dropped); then it receives the result with a reference of its
// own, or stays nil. Without a variable nothing is done, so nothing is made that the caller could
// not reach.
template <class I, class F> void ResultOf(I **slot, F produce)
{
    if (!slot)
        return;
    if (I *old = std::exchange(*slot, nullptr))
        platform::CallForeignQuietly([old] { old->Release(); });
    if (I *value = produce()) {
        value->AddRef();
        *slot = value;
    }
}

// Every live table entry: no C++ exception leaves through it. An operation that fails (out of
// memory) has done nothing, or for an interface result left the variable nil.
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

// QueryInterface's answers. Without an identifier or a result address it answers E_POINTER, as
// COM does, and still empties the result when there is one.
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

HRESULT NoAddress(void **result)
{
    if (result)
        *result = nullptr;
    return BV_E_POINTER;
}

// GetData's outputs, each written only when the caller gave its address.
void Lend(int32_t *size, void **data, int32_t sizeValue, void *block)
{
    if (size)
        *size = sizeValue;
    if (data)
        *data = block;
}

// The job list and its jobs count no references: their lives follow ownership alone.
template <class I> uint32_t BV_CALL UncountedAddRef(I *) { return 1; }
template <class I> uint32_t BV_CALL UncountedRelease(I *) { return 0; }

// ---- IJobPart ----

TPelmoraJobPart &Part(IJobPart *self) { return *TPelmoraJobPart::FromIntf(self); }

HRESULT BV_CALL PartQueryInterface(IJobPart *self, const GUID *iid, void **result)
{
    if (!iid || !result)
        return NoAddress(result);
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
    Lend(size, data, Part(self).DataSize, Part(self).DataBlock());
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
    if (!iid || !result)
        return NoAddress(result);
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
    if (!iid || !result)
        return NoAddress(result);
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

// ---- Once the object has gone ----

// What an operation of a dead shell does: nothing. Its result is 0, nil or false; an interface
// result empties the caller's variable as every interface result does and leaves it nil.
template <class F> struct TDeadOf;
template <class R, class... A> struct TDeadOf<R(BV_CALL *)(A...)> {
    static R BV_CALL Call(A...) noexcept { return R(); }
};
template <class I, class S, class... A> struct TDeadOf<void(BV_CALL *)(I **, S *, A...)> {
    static void BV_CALL Call(I **slot, S *, A...) noexcept
    {
        ResultOf(slot, [] { return static_cast<I *>(nullptr); });
    }
};
template <class S> struct TDeadOf<HRESULT(BV_CALL *)(S *, const GUID *, void **)> {
    static HRESULT BV_CALL Call(S *, const GUID *iid, void **result) noexcept
    {
        return iid && result ? Refuse(result) : NoAddress(result);
    }
};
template <auto Op> struct TDead : TDeadOf<decltype(Op)> {
};
template <> struct TDead<PartGetData> {
    static void BV_CALL Call(IJobPart *, int32_t *size, void **data) noexcept { Lend(size, data, 0, nullptr); }
};
// The text is the job's to free whatever happens to it, so the caller never frees it.
template <> struct TDead<SetupSetName> {
    static void BV_CALL Call(IJobSetup *, char *text) noexcept { platform::FreeBlock(text); }
};

// ---- The tables, live and dead ----

// Each table is filled slot by slot, by name: two operations of one signature cannot change places
// unnoticed, as they could in a list by position.

template <template <auto> class W> constexpr IJobPartVtbl PartOps()
{
    IJobPartVtbl table{};
    table.QueryInterface = W<PartQueryInterface>::Call;
    table.AddRef = W<PartAddRef>::Call;
    table.Release = W<PartRelease>::Call;
    table.SetMandatory = W<PartSetMandatory>::Call;
    table.GetMandatory = W<PartGetMandatory>::Call;
    table.GetData = W<PartGetData>::Call;
    table.SetData = W<PartSetData>::Call;
    table.GetPluginId = W<PartGetPluginId>::Call;
    table.SetPluginId = W<PartSetPluginId>::Call;
    table.GetFunctionIndex = W<PartGetFunctionIndex>::Call;
    table.SetFunctionIndex = W<PartSetFunctionIndex>::Call;
    table.GetPartObject = W<PartGetPartObject>::Call;
    return table;
}

template <template <auto> class W> constexpr IJobVtbl JobOps()
{
    IJobVtbl table{};
    table.QueryInterface = W<JobQueryInterface>::Call;
    table.AddRef = W<UncountedAddRef<IJob>>::Call;
    table.Release = W<UncountedRelease<IJob>>::Call;
    table.GetJobObject = W<JobGetJobObject>::Call;
    table.AddWatcher = W<JobAddWatcher>::Call;
    table.RemoveWatcher = W<JobRemoveWatcher>::Call;
    table.GetName = W<JobGetName>::Call;
    table.GetId = W<JobGetId>::Call;
    table.GetLastSignaled = W<JobGetLastSignaled>::Call;
    table.AddCondition = W<JobAddCondition>::Call;
    table.AddAction = W<JobAddAction>::Call;
    table.RemovePart = W<JobRemovePart>::Call;
    table.GetActionCount = W<JobGetActionCount>::Call;
    table.GetConditionCount = W<JobGetConditionCount>::Call;
    table.GetCondition = W<JobGetCondition>::Call;
    table.GetAction = W<JobGetAction>::Call;
    return table;
}

template <template <auto> class W> constexpr IJobSetupVtbl SetupOps()
{
    IJobSetupVtbl table{};
    table.QueryInterface = W<SetupQueryInterface>::Call;
    table.AddRef = W<UncountedAddRef<IJobSetup>>::Call;
    table.Release = W<UncountedRelease<IJobSetup>>::Call;
    table.SetName = W<SetupSetName>::Call;
    table.SetHidden = W<SetupSetHidden>::Call;
    table.GetHidden = W<SetupGetHidden>::Call;
    return table;
}

template <template <auto> class W> constexpr IJobListVtbl ListOps()
{
    IJobListVtbl table{};
    table.QueryInterface = W<ListQueryInterface>::Call;
    table.AddRef = W<UncountedAddRef<IJobList>>::Call;
    table.Release = W<UncountedRelease<IJobList>>::Call;
    table.GetCount = W<ListGetCount>::Call;
    table.GetJob = W<ListGetJob>::Call;
    table.GetJobById = W<ListGetJobById>::Call;
    table.NewJob = W<ListNewJob>::Call;
    table.DeleteJob = W<ListDeleteJob>::Call;
    return table;
}

} // namespace

const IJobPartVtbl TOpTables<IJobPart>::Live = PartOps<TGuarded>();
const IJobPartVtbl TOpTables<IJobPart>::Dead = PartOps<TDead>();
const IJobVtbl TOpTables<IJob>::Live = JobOps<TGuarded>();
const IJobVtbl TOpTables<IJob>::Dead = JobOps<TDead>();
const IJobSetupVtbl TOpTables<IJobSetup>::Live = SetupOps<TGuarded>();
const IJobSetupVtbl TOpTables<IJobSetup>::Dead = SetupOps<TDead>();
const IJobListVtbl TOpTables<IJobList>::Live = ListOps<TGuarded>();
const IJobListVtbl TOpTables<IJobList>::Dead = ListOps<TDead>();
