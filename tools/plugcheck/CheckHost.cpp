#include "tools/plugcheck/CheckHost.h"

#include <algorithm>
#include <new>

namespace plugcheck {

namespace {

TCheckHost *Current = nullptr;

template <class Result> void StoreResult(Result **slot, Result *value)
{
    if (Result *old = *slot) {
        *slot = nullptr;
        old->lpVtbl->Release(old);
    }
    *slot = value;
}

// ---- IPluginHost, IHostControl, IPluginDirectory: one object, one count -----------------

constexpr THeldKind KindOf(IPluginHost *) { return HeldHost; }
constexpr THeldKind KindOf(IHostControl *) { return HeldControl; }
constexpr THeldKind KindOf(IPluginDirectory *) { return HeldDirectory; }
constexpr THeldKind KindOf(IPluginEntry *) { return HeldEntry; }
constexpr THeldKind KindOf(IPluginStatus *) { return HeldStatus; }

template <class Face> HRESULT BV_CALL HostQueryInterface(Face *, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_BvUnknown)) {
        *result = Current->Host();
        Current->Hold(HeldHost);
    } else if (BvSameGuid(iid, &IID_IHostControl)) {
        *result = Current->Control();
        Current->Hold(HeldControl);
    } else {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    return BV_S_OK;
}
template <class Face> uint32_t BV_CALL HostAddRef(Face *self) { return Current->Hold(KindOf(self)); }
template <class Face> uint32_t BV_CALL HostRelease(Face *self) { return Current->Let(KindOf(self)); }

void BV_CALL GetPluginDirectory(IPluginDirectory **result, IPluginHost *)
{
    Current->Hold(HeldDirectory);
    StoreResult(result, Current->Directory());
}
void BV_CALL Announce(IPluginHost *, int32_t, int32_t) {}
int32_t BV_CALL AddAddonEntry(IPluginHost *, int32_t, char *title, int32_t, int32_t, int32_t, int32_t)
{
    return Current->AddAddonEntry(title);
}
void BV_CALL RemoveAddonEntry(IPluginHost *, int32_t handle) { Current->RemoveAddonEntry(handle); }
BvBool BV_CALL IsPaused(IHostControl *) { return 0; }

IPluginEntry *NewEntry();

void BV_CALL GetPlugin(IPluginEntry **result, IPluginDirectory *, int32_t position)
{
    StoreResult(result, position == 0 ? NewEntry() : nullptr);
}
void BV_CALL GetPluginById(IPluginEntry **result, IPluginDirectory *, uint16_t id)
{
    StoreResult(result, id == 1 ? NewEntry() : nullptr);
}
int32_t BV_CALL GetPluginCount(IPluginDirectory *) { return 1; }

const IPluginHostVtbl HostTable = {
    HostQueryInterface<IPluginHost>,
    HostAddRef<IPluginHost>,
    HostRelease<IPluginHost>,
    GetPluginDirectory,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    Announce,
    Announce,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    AddAddonEntry,
    nullptr,
    RemoveAddonEntry,
};
const IHostControlVtbl ControlTable = {HostQueryInterface<IHostControl>, HostAddRef<IHostControl>,
                                       HostRelease<IHostControl>, nullptr, IsPaused};
const IPluginDirectoryVtbl DirectoryTable = {HostQueryInterface<IPluginDirectory>,
                                             HostAddRef<IPluginDirectory>,
                                             HostRelease<IPluginDirectory>,
                                             GetPlugin,
                                             GetPluginById,
                                             nullptr,
                                             GetPluginCount};

// ---- The plug-in's entry (IPluginEntry and IPluginStatus, one count) and its functions -------

// Every reference to an entry or a function is also one that the plug-in holds of the host.
struct TCounted {
    long References = 1;
    long AddRef(THeldKind kind)
    {
        Current->Hold(kind);
        return ++References;
    }
    long Release(THeldKind kind)
    {
        Current->Let(kind);
        return --References;
    }
};

struct TEntryObject {
    IPluginEntry Entry;
    IPluginStatus Status;
    TCounted Count;
};

TEntryObject *EntryOf(IPluginEntry *face) { return reinterpret_cast<TEntryObject *>(face); }
TEntryObject *EntryOf(IPluginStatus *face)
{
    return reinterpret_cast<TEntryObject *>(reinterpret_cast<char *>(face) - offsetof(TEntryObject, Status));
}

template <class Face> HRESULT BV_CALL EntryQueryInterface(Face *self, const GUID *iid, void **result)
{
    TEntryObject *entry = EntryOf(self);
    if (BvSameGuid(iid, &IID_BvUnknown)) {
        *result = &entry->Entry;
        entry->Count.AddRef(HeldEntry);
    } else if (BvSameGuid(iid, &IID_IPluginStatus)) {
        *result = &entry->Status;
        entry->Count.AddRef(HeldStatus);
    } else {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    return BV_S_OK;
}
template <class Face> uint32_t BV_CALL EntryAddRef(Face *self) { return EntryOf(self)->Count.AddRef(KindOf(self)); }
template <class Face> uint32_t BV_CALL EntryRelease(Face *self)
{
    TEntryObject *entry = EntryOf(self);
    const long left = entry->Count.Release(KindOf(self));
    if (left == 0)
        delete entry;
    return left;
}

IPluginFunction *NewFunction(const TFunction &function);

void BV_CALL GetFunctionByIndex(IPluginFunction **result, IPluginEntry *, uint16_t index)
{
    const auto &functions = Current->Facts().Functions;
    auto found = std::find_if(functions.begin(), functions.end(), [&](const TFunction &f) { return f.Index == index; });
    StoreResult(result, found != functions.end() ? NewFunction(*found) : nullptr);
}
void BV_CALL GetFunction(IPluginFunction **result, IPluginEntry *, int32_t position)
{
    const auto &functions = Current->Facts().Functions;
    StoreResult(result,
                position >= 0 && size_t(position) < functions.size() ? NewFunction(functions[position]) : nullptr);
}
int32_t BV_CALL GetFunctionCount(IPluginEntry *) { return static_cast<int32_t>(Current->Facts().Functions.size()); }

void BV_CALL CheckNothing(uint32_t, SYSTEMTIME *, BvBool *, void *, int32_t) {}
void BV_CALL PerformNothing(uint32_t, BvBool *, void *, int32_t) {}
BvBool BV_CALL ConfigureNothing(uint32_t, void **, int32_t *, char **) { return 0; }

BvPerformActionRoutine BV_CALL GetPerformActionRoutine(IPluginEntry *)
{
    return Current->Facts().Perform ? Current->Facts().Perform : PerformNothing;
}
BvCheckConditionRoutine BV_CALL GetCheckConditionRoutine(IPluginEntry *)
{
    return Current->Facts().Check ? Current->Facts().Check : CheckNothing;
}
uint16_t BV_CALL GetId(IPluginEntry *) { return 1; }
BvBool BV_CALL IsActive(IPluginStatus *) { return Current->Facts().Active ? 1 : 0; }

const IPluginEntryVtbl EntryTable = {
    EntryQueryInterface<IPluginEntry>,
    EntryAddRef<IPluginEntry>,
    EntryRelease<IPluginEntry>,
    GetFunctionByIndex,
    GetFunction,
    GetFunctionCount,
    nullptr,
    nullptr,
    nullptr,
    GetPerformActionRoutine,
    GetCheckConditionRoutine,
    GetId,
};
const IPluginStatusVtbl StatusTable = {EntryQueryInterface<IPluginStatus>, EntryAddRef<IPluginStatus>,
                                       EntryRelease<IPluginStatus>, IsActive};

IPluginEntry *NewEntry()
{
    Current->Hold(HeldEntry);
    auto *entry = new (std::nothrow) TEntryObject{{&EntryTable}, {&StatusTable}, {}};
    return entry ? &entry->Entry : nullptr;
}

struct TFunctionObject {
    IPluginFunction Face;
    TFunction Function; // a copy: the object may outlive the checker's list
    TCounted Count;
};

TFunctionObject *FunctionOf(IPluginFunction *face) { return reinterpret_cast<TFunctionObject *>(face); }

HRESULT BV_CALL FunctionQueryInterface(IPluginFunction *self, const GUID *iid, void **result)
{
    if (!BvSameGuid(iid, &IID_BvUnknown)) {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    *result = self;
    FunctionOf(self)->Count.AddRef(HeldFunction);
    return BV_S_OK;
}
uint32_t BV_CALL FunctionAddRef(IPluginFunction *self) { return FunctionOf(self)->Count.AddRef(HeldFunction); }
uint32_t BV_CALL FunctionRelease(IPluginFunction *self)
{
    TFunctionObject *function = FunctionOf(self);
    const long left = function->Count.Release(HeldFunction);
    if (left == 0)
        delete function;
    return left;
}
BvBool BV_CALL IsHidden(IPluginFunction *self) { return FunctionOf(self)->Function.Hidden ? 1 : 0; }
uint16_t BV_CALL GetIndex(IPluginFunction *self) { return FunctionOf(self)->Function.Index; }
int32_t BV_CALL GetKind(IPluginFunction *self) { return FunctionOf(self)->Function.Kind; }
char *BV_CALL GetName(IPluginFunction *self)
{
    const std::string &name = FunctionOf(self)->Function.Name;
    char *text = static_cast<char *>(GlobalAlloc(GMEM_FIXED, name.size() + 1));
    if (text)
        memcpy(text, name.c_str(), name.size() + 1);
    return text;
}
BvConfigureRoutine BV_CALL GetConfigureRoutine(IPluginFunction *)
{
    return Current->Facts().Configure ? Current->Facts().Configure : ConfigureNothing;
}

const IPluginFunctionVtbl FunctionTable = {
    FunctionQueryInterface, FunctionAddRef, FunctionRelease, IsHidden, nullptr, GetIndex, GetKind, GetName,
    GetConfigureRoutine,
};

IPluginFunction *NewFunction(const TFunction &function)
{
    Current->Hold(HeldFunction);
    auto *object = new (std::nothrow) TFunctionObject{{&FunctionTable}, function, {}};
    return object ? &object->Face : nullptr;
}

} // namespace

TCheckHost::TCheckHost(TPluginFacts &facts)
    : Host_{&HostTable}, Control_{&ControlTable}, Directory_{&DirectoryTable}, Facts_(facts)
{
    Current = this;
}

TCheckHost::~TCheckHost() { Current = nullptr; }

long TCheckHost::Hold(THeldKind kind)
{
    ++Held_[kind];
    return ++References_;
}

long TCheckHost::Let(THeldKind kind)
{
    --Held_[kind];
    return --References_;
}

std::string TCheckHost::HeldText() const
{
    static const char *const names[HeldKinds] = {"IPluginHost",  "IHostControl",  "IPluginDirectory",
                                                 "IPluginEntry", "IPluginStatus", "IPluginFunction"};
    std::string text;
    for (int kind = 0; kind < HeldKinds; ++kind)
        if (Held_[kind] > 0)
            text += (text.empty() ? "" : ", ") + std::string(names[kind]) + " " + std::to_string(Held_[kind]);
    return text;
}

int32_t TCheckHost::AddAddonEntry(char *title)
{
    if (title && !HeapValidate(GetProcessHeap(), 0, title))
        TitleNoBuffer_ = true;
    else if (title)
        GlobalFree(title);
    Addons_.push_back(NextHandle_);
    return NextHandle_++;
}

void TCheckHost::RemoveAddonEntry(int32_t handle)
{
    auto found = std::find(Addons_.begin(), Addons_.end(), handle);
    if (found == Addons_.end())
        UnknownRemoved_.push_back(handle);
    else
        Addons_.erase(found);
}

std::vector<std::string> TCheckHost::AddonProblems() const
{
    std::vector<std::string> lines;
    if (TitleNoBuffer_)
        lines.push_back("AddAddonEntry's title is not a block of GlobalAlloc(GMEM_FIXED, n): the host frees it with "
                        "GlobalFree");
    for (int32_t handle : UnknownRemoved_)
        lines.push_back("RemoveAddonEntry for unknown handle " + std::to_string(handle));
    for (int32_t handle : Addons_)
        lines.push_back("add-on entry " + std::to_string(handle) +
                        " is still there after the unload: remove it in "
                        "UnloadPlugin");
    return lines;
}

} // namespace plugcheck
