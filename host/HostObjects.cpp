#include "host/HostObjects.h"

#include "host/HostApp.h"

#include <cstddef>

namespace {

// The object that holds `face` as its member at `offset`.
template <class Object, class Face> Object *OwnerOf(Face *face, size_t offset)
{
    // With a member at offset 4, a face at 0x1004 belongs to the object at 0x1000. The offset has
    // to be that of the very member the pointer came from.
    return reinterpret_cast<Object *>(reinterpret_cast<char *>(face) - offset);
}

// No C++ exception may unwind into a plug-in: a host operation that fails ends quietly.
template <class F> auto Guarded(F body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        // The value-initialized result: 0 for a number, null for a pointer, nothing for void.
        return decltype(body())();
    }
}

// Puts a result in the caller's slot and gives back the reference the slot held before. The slot
// must therefore be null or hold a live interface on entry. The value comes with its reference
// already counted, so none is added here.
template <class Result> void StoreResult(Result **slot, Result *value)
{
    if (Result *old = *slot) {
        *slot = nullptr;
        // The slot is already null, so it does not show the old pointer while this release runs.
        old->Release();
    }
    *slot = value;
}

// ---- The host object: IPluginHost, IHostControl, IPluginDirectory -------------------------

THostObject *HostOf(IPluginHost *face) { return OwnerOf<THostObject>(face, offsetof(THostObject, Host)); }
THostObject *HostOf(IHostControl *face) { return OwnerOf<THostObject>(face, offsetof(THostObject, Control)); }
THostObject *HostOf(IPluginDirectory *face) { return OwnerOf<THostObject>(face, offsetof(THostObject, Directory)); }

// Serves all three faces of the host object, so a query for IID_BvUnknown yields the same
// IPluginHost pointer whichever face was asked. The reference is counted under the interface
// handed out, not the one queried. The directory is not available this way, only through
// GetPluginDirectory.
HRESULT HostQuery(THostObject *host, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_BvUnknown)) {
        *result = &host->Host;
        host->Hold(HeldHost);
    } else if (BvSameGuid(iid, &IID_IHostControl)) {
        *result = &host->Control;
        host->Hold(HeldControl);
    } else {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    return BV_S_OK;
}

// Only the pointer's type matters: overload resolution picks the count, which lets one AddRef or
// Release template serve several faces.
constexpr THeldKind KindOf(IPluginHost *) { return HeldHost; }
constexpr THeldKind KindOf(IHostControl *) { return HeldControl; }
constexpr THeldKind KindOf(IPluginDirectory *) { return HeldDirectory; }
constexpr THeldKind KindOf(IPluginEntry *) { return HeldEntry; }
constexpr THeldKind KindOf(IPluginStatus *) { return HeldStatus; }

template <class Face> HRESULT BV_CALL HostQueryInterface(Face *self, const GUID *iid, void **result)
{
    return HostQuery(HostOf(self), iid, result);
}
template <class Face> uint32_t BV_CALL HostAddRef(Face *self) { return HostOf(self)->Hold(KindOf(self)); }
// Reaching 0 deletes nothing, as the module record owns the object. The number returned covers
// everything the plug-in holds of the host, entries and functions included.
template <class Face> uint32_t BV_CALL HostRelease(Face *self) { return HostOf(self)->Let(KindOf(self)); }

void BV_CALL GetPluginDirectory(IPluginDirectory **result, IPluginHost *self)
{
    THostObject *host = HostOf(self);
    // The directory is a part of the host object, so nothing is created. If the slot already held
    // it, the count goes from 1 to 2 here and back to 1 when StoreResult releases the old
    // reference.
    host->Hold(HeldDirectory);
    StoreResult(result, &host->Directory);
}
void BV_CALL AnnounceLoad(IPluginHost *self, int32_t pluginKind, int32_t version)
{
    Guarded([&] { HostOf(self)->App->Announce("AnnounceLoad", pluginKind, version); });
}
void BV_CALL AnnounceUnload(IPluginHost *self, int32_t pluginKind, int32_t version)
{
    Guarded([&] { HostOf(self)->App->Announce("AnnounceUnload", pluginKind, version); });
}
// Only the title counts here; the other arguments carry nothing this host acts on.
int32_t BV_CALL AddAddonEntry(IPluginHost *self, int32_t, char *title, int32_t, int32_t, int32_t, int32_t)
{
    THostObject *host = HostOf(self);
    // The owner is the plug-in this host object was made for, not something the caller passes.
    return Guarded([&] { return host->App->AddAddonEntry(title, *host->Module); });
}
void BV_CALL RemoveAddonEntry(IPluginHost *self, int32_t handle)
{
    Guarded([&] { HostOf(self)->App->RemoveAddonEntry(handle); });
}

BvBool BV_CALL IsPaused(IHostControl *self) { return HostOf(self)->App->Paused() ? 1 : 0; }

IPluginEntry *NewPluginEntry(TPluginModule &module, THostObject &holder);

// Here `module` is the plug-in asked about and `holder` the host object of the one asking; the two
// may differ. A null module or a failed creation stores null, and the slot's old reference is
// released all the same.
void StoreEntry(IPluginEntry **result, TPluginModule *module, THostObject &holder)
{
    StoreResult(result, module ? Guarded([&] { return NewPluginEntry(*module, holder); }) : nullptr);
}
// Positions follow the host's current list: with 3 plug-ins, 0 to 2 give an entry, -1 and 3 give
// null. Each call makes a new entry object, so two entries for one plug-in have different
// addresses.
void BV_CALL GetPlugin(IPluginEntry **result, IPluginDirectory *self, int32_t position)
{
    THostObject *host = HostOf(self);
    const auto &plugins = host->App->Plugins();
    StoreEntry(result, position >= 0 && size_t(position) < plugins.size() ? plugins[position].get() : nullptr, *host);
}
void BV_CALL GetPluginById(IPluginEntry **result, IPluginDirectory *self, uint16_t id)
{
    THostObject *host = HostOf(self);
    StoreEntry(result, host->App->PluginById(id), *host);
}
int32_t BV_CALL GetPluginCount(IPluginDirectory *self)
{
    // Plug-ins that are opened but not yet started count too; IsActive tells them apart.
    return static_cast<int32_t>(HostOf(self)->App->Plugins().size());
}

// A plug-in calls by slot position, so the reserved members keep the later operations in place:
// RemoveAddonEntry is slot 18, counted from 0. The null slots cannot be called.
const IPluginHostVtbl HostTable = {
    .QueryInterface = HostQueryInterface<IPluginHost>,
    .AddRef = HostAddRef<IPluginHost>,
    .Release = HostRelease<IPluginHost>,
    .GetPluginDirectory = GetPluginDirectory,
    .Reserved4 = nullptr,
    .Reserved5 = nullptr,
    .Reserved6 = nullptr,
    .Reserved7 = nullptr,
    .AnnounceLoad = AnnounceLoad,
    .AnnounceUnload = AnnounceUnload,
    .Reserved10 = nullptr,
    .Reserved11 = nullptr,
    .Reserved12 = nullptr,
    .Reserved13 = nullptr,
    .Reserved14 = nullptr,
    .Reserved15 = nullptr,
    .AddAddonEntry = AddAddonEntry,
    .Reserved17 = nullptr,
    .RemoveAddonEntry = RemoveAddonEntry,
};
const IHostControlVtbl ControlTable = {
    .QueryInterface = HostQueryInterface<IHostControl>,
    .AddRef = HostAddRef<IHostControl>,
    .Release = HostRelease<IHostControl>,
    .Reserved3 = nullptr,
    .IsPaused = IsPaused,
};
const IPluginDirectoryVtbl DirectoryTable = {
    .QueryInterface = HostQueryInterface<IPluginDirectory>,
    .AddRef = HostAddRef<IPluginDirectory>,
    .Release = HostRelease<IPluginDirectory>,
    .GetPlugin = GetPlugin,
    .GetPluginById = GetPluginById,
    .Reserved5 = nullptr,
    .GetPluginCount = GetPluginCount,
};

// ---- A plug-in's entry: IPluginEntry and IPluginStatus, one count --------------------------

// Every reference to an entry or a function is also one that its holder, the plug-in that asked
// for it, holds of the host.
struct THeldObject {
    // Counts the first reference on the holder, matching the 1 that References starts with. A copy
    // would not count again, so the object is built in place.
    THeldObject(THostObject &holder, THeldKind kind) : Holder(&holder) { Holder->Hold(kind); }
    long AddRef(THeldKind kind)
    {
        Holder->Hold(kind);
        return ++References;
    }
    // The count left; the object is to be deleted at 0.
    long Release(THeldKind kind)
    {
        // Both counts drop together, which is why the kind must be that of the face being
        // released. There is no destructor that gives references back; the owner deletes only
        // after the last one is gone.
        Holder->Let(kind);
        return --References;
    }
    THostObject *Holder;
    long References = 1;
};

// Two faces over one count: an entry whose status was also queried has References 2, with
// HeldEntry and HeldStatus up by 1 each on the holder. The members' order is the one
// NewPluginEntry's braces fill.
struct TEntryObject {
    IPluginEntry Entry;
    IPluginStatus Status;
    // The plug-in described, not owned; its state is read at each call, so an old entry shows a
    // later change of Active.
    TPluginModule *Module;
    THeldObject Held;
};

TEntryObject *EntryOf(IPluginEntry *face) { return OwnerOf<TEntryObject>(face, offsetof(TEntryObject, Entry)); }
TEntryObject *EntryOf(IPluginStatus *face) { return OwnerOf<TEntryObject>(face, offsetof(TEntryObject, Status)); }

template <class Face> HRESULT BV_CALL EntryQueryInterface(Face *self, const GUID *iid, void **result)
{
    TEntryObject *entry = EntryOf(self);
    if (BvSameGuid(iid, &IID_BvUnknown)) {
        *result = &entry->Entry;
        entry->Held.AddRef(HeldEntry);
    } else if (BvSameGuid(iid, &IID_IPluginStatus)) {
        *result = &entry->Status;
        entry->Held.AddRef(HeldStatus);
    } else {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    return BV_S_OK;
}
template <class Face> uint32_t BV_CALL EntryAddRef(Face *self) { return EntryOf(self)->Held.AddRef(KindOf(self)); }
template <class Face> uint32_t BV_CALL EntryRelease(Face *self)
{
    TEntryObject *entry = EntryOf(self);
    // The count is kept in a local because the entry may be gone by the time it is returned.
    const long left = entry->Held.Release(KindOf(self));
    if (left == 0)
        delete entry;
    return left;
}

IPluginFunction *NewFunction(const TPluginModule &module, const TFunctionInfo &function, THostObject &holder);

// Selects by the function's own index, whereas GetFunction takes its place in the list. The new
// object is counted for the entry's holder and does not refer to the entry, which may be released
// first.
void BV_CALL GetFunctionByIndex(IPluginFunction **result, IPluginEntry *self, uint16_t index)
{
    TEntryObject *entry = EntryOf(self);
    const TFunctionInfo *function = entry->Module->FunctionByIndex(index);
    StoreResult(result, function ? Guarded([&] { return NewFunction(*entry->Module, *function, *entry->Held.Holder); })
                                 : nullptr);
}
void BV_CALL GetFunction(IPluginFunction **result, IPluginEntry *self, int32_t position)
{
    TEntryObject *entry = EntryOf(self);
    const TPluginModule &module = *entry->Module;
    const bool inRange = position >= 0 && size_t(position) < module.Functions.size();
    StoreResult(result,
                inRange ? Guarded([&] { return NewFunction(module, module.Functions[position], *entry->Held.Holder); })
                        : nullptr);
}
int32_t BV_CALL GetFunctionCount(IPluginEntry *self)
{
    return static_cast<int32_t>(EntryOf(self)->Module->Functions.size());
}
BvPerformActionRoutine BV_CALL GetPerformActionRoutine(IPluginEntry *self)
{
    // The plug-in's own routine: calls to it bypass the host and no reference is counted, so it is
    // good only while that library stays loaded.
    return EntryOf(self)->Module->PerformRoutine();
}
BvCheckConditionRoutine BV_CALL GetCheckConditionRoutine(IPluginEntry *self)
{
    return EntryOf(self)->Module->CheckRoutine();
}
uint16_t BV_CALL GetId(IPluginEntry *self) { return EntryOf(self)->Module->Id; }

BvBool BV_CALL IsActive(IPluginStatus *self) { return EntryOf(self)->Module->Active ? 1 : 0; }

const IPluginEntryVtbl EntryTable = {
    .QueryInterface = EntryQueryInterface<IPluginEntry>,
    .AddRef = EntryAddRef<IPluginEntry>,
    .Release = EntryRelease<IPluginEntry>,
    .GetFunctionByIndex = GetFunctionByIndex,
    .GetFunction = GetFunction,
    .GetFunctionCount = GetFunctionCount,
    .Reserved6 = nullptr,
    .Reserved7 = nullptr,
    .Reserved8 = nullptr,
    .GetPerformActionRoutine = GetPerformActionRoutine,
    .GetCheckConditionRoutine = GetCheckConditionRoutine,
    .GetId = GetId,
};
// Each face needs its own instantiation of the shared three, since Status lies at another offset
// than Entry and counts under another kind.
const IPluginStatusVtbl StatusTable = {
    .QueryInterface = EntryQueryInterface<IPluginStatus>,
    .AddRef = EntryAddRef<IPluginStatus>,
    .Release = EntryRelease<IPluginStatus>,
    .IsActive = IsActive,
};

// ---- One function of a plug-in ---------------------------------------------------------------

struct TFunctionObject {
    IPluginFunction Face;
    const TPluginModule *Module;
    // Points into the module's Functions, so that list must not be resized or reordered while
    // function objects exist.
    const TFunctionInfo *Function;
    THeldObject Held;
};

TFunctionObject *FunctionOf(IPluginFunction *face)
{
    return OwnerOf<TFunctionObject>(face, offsetof(TFunctionObject, Face));
}

HRESULT BV_CALL FunctionQueryInterface(IPluginFunction *self, const GUID *iid, void **result)
{
    // With a single face, only the base interface can be asked for; any other id stores null.
    if (!BvSameGuid(iid, &IID_BvUnknown)) {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    *result = self;
    FunctionOf(self)->Held.AddRef(HeldFunction);
    return BV_S_OK;
}
uint32_t BV_CALL FunctionAddRef(IPluginFunction *self) { return FunctionOf(self)->Held.AddRef(HeldFunction); }
uint32_t BV_CALL FunctionRelease(IPluginFunction *self)
{
    TFunctionObject *function = FunctionOf(self);
    const long left = function->Held.Release(HeldFunction);
    if (left == 0)
        delete function;
    return left;
}
BvBool BV_CALL IsHidden(IPluginFunction *self) { return FunctionOf(self)->Function->Hidden ? 1 : 0; }
uint16_t BV_CALL GetIndex(IPluginFunction *self) { return FunctionOf(self)->Function->Index; }
int32_t BV_CALL GetKind(IPluginFunction *self) { return FunctionOf(self)->Function->Kind; }
char *BV_CALL GetName(IPluginFunction *self) { return NewText(FunctionOf(self)->Function->Name); }
BvConfigureRoutine BV_CALL GetConfigureRoutine(IPluginFunction *self)
{
    // Taken from the module, so all functions of one plug-in give the same routine.
    return FunctionOf(self)->Module->ConfigureRoutine();
}

const IPluginFunctionVtbl FunctionTable = {
    .QueryInterface = FunctionQueryInterface,
    .AddRef = FunctionAddRef,
    .Release = FunctionRelease,
    .IsHidden = IsHidden,
    .Reserved4 = nullptr,
    .GetIndex = GetIndex,
    .GetKind = GetKind,
    .GetName = GetName,
    .GetConfigureRoutine = GetConfigureRoutine,
};

IPluginFunction *NewFunction(const TPluginModule &module, const TFunctionInfo &function, THostObject &holder)
{
    // The memory is allocated before the initializer runs, so a failed allocation leaves the
    // holder's counts untouched.
    auto *object = new TFunctionObject{{&FunctionTable}, &module, &function, THeldObject(holder, HeldFunction)};
    return &object->Face;
}

IPluginEntry *NewPluginEntry(TPluginModule &module, THostObject &holder)
{
    auto *entry = new TEntryObject{{&EntryTable}, {&StatusTable}, &module, THeldObject(holder, HeldEntry)};
    return &entry->Entry;
}

} // namespace

THostObject::THostObject(THostApp &app, TPluginModule &module)
    : Host{&HostTable}, Control{&ControlTable}, Directory{&DirectoryTable}, App(&app), Module(&module)
{
}

std::string THostObject::HeldText() const
{
    // In the order of THeldKind, whose values index this array; a new kind needs its name at the
    // same place.
    static const char *const names[HeldKinds] = {"IPluginHost",  "IHostControl",  "IPluginDirectory",
                                                 "IPluginEntry", "IPluginStatus", "IPluginFunction"};
    std::string text;
    // Counts of 0 or below are left out, so the text need not add up to References: IPluginHost 2
    // and IPluginStatus -1 make a total of 1 but read "IPluginHost 2".
    for (int kind = 0; kind < HeldKinds; ++kind)
        if (Held[kind] > 0)
            text += (text.empty() ? "" : ", ") + std::string(names[kind]) + " " + std::to_string(Held[kind]);
    return text;
}
