// An in-process plug-in directory for tests: plug-ins with functions, an active switch and optional
// status, scriptable check and action routines, a log of routine calls, and counted references.
//
// Routines are plain function pointers without context, so each plug-in gets routines of its own
// slot, which find the directory through the one live instance.
#pragma once

#include "brisvel.h"

#include <cassert>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

struct TFakeCall {
    uint16_t PluginId;
    uint32_t FunctionIndex;
    bool Check; // a check routine; else an action routine
    SYSTEMTIME *LastSignaled;
    void *Data;
    int32_t DataSize;
};

class TFakeDirectory {
public:
    static constexpr int MaxPlugins = 8;

    struct TPlugin;

    // One COM object of the fake: its interface first, then its plug-in.
    template <class I> struct TObject : I {
        TPlugin *Plugin = nullptr;
        int Refs = 0;
    };

    struct TPlugin {
        uint16_t Id = 0;
        bool Active = true;
        bool HasStatus = true;
        bool NullRoutines = false;
        std::set<uint16_t> Functions;
        // Answers a check; without a script the result byte stays as it was handed in.
        std::function<bool(const TFakeCall &)> Check;
        std::function<void(const TFakeCall &)> Act;

        TFakeDirectory *Owner = nullptr;
        int Slot = 0;
        TObject<IPluginEntry> Entry;
        TObject<IPluginStatus> Status;
        std::map<uint16_t, TObject<IPluginFunction>> FunctionObjects;
    };

    bool LogCalls = true;
    std::vector<TFakeCall> Calls;

    TFakeDirectory() : DirectoryIntf{{&DirectoryVtbl}, this}
    {
        assert(!Live());
        Live() = this;
    }
    ~TFakeDirectory() { Live() = nullptr; }
    TFakeDirectory(const TFakeDirectory &) = delete;
    TFakeDirectory &operator=(const TFakeDirectory &) = delete;

    IPluginDirectory *Intf() { return &DirectoryIntf; }

    TPlugin &AddPlugin(uint16_t id, std::set<uint16_t> functions)
    {
        assert(Slots.size() < MaxPlugins);
        auto plugin = std::make_unique<TPlugin>();
        plugin->Id = id;
        plugin->Functions = std::move(functions);
        plugin->Owner = this;
        plugin->Slot = static_cast<int>(Slots.size());
        plugin->Entry.lpVtbl = &EntryVtbl;
        plugin->Entry.Plugin = plugin.get();
        plugin->Status.lpVtbl = &StatusVtbl;
        plugin->Status.Plugin = plugin.get();
        Slots.push_back(plugin.get());
        TPlugin &added = *plugin;
        ById[id] = std::move(plugin);
        return added;
    }

    // References handed out and not given back, over every object of the directory.
    int Outstanding() const { return Handed; }
    // True when some object was released more often than it was referenced.
    bool OverReleased() const { return Underflow; }

    size_t CheckCalls() const { return Count(true); }
    size_t ActionCalls() const { return Count(false); }
    // Calls of the action routine for one function index.
    size_t ActionCalls(uint32_t function) const
    {
        size_t n = 0;
        for (const TFakeCall &call : Calls)
            n += !call.Check && call.FunctionIndex == function;
        return n;
    }

private:
    static TFakeDirectory *&Live()
    {
        static TFakeDirectory *live = nullptr;
        return live;
    }

    size_t Count(bool check) const
    {
        size_t n = 0;
        for (const TFakeCall &call : Calls)
            n += call.Check == check;
        return n;
    }

    template <class I> void Hand(TObject<I> &object, I **slot)
    {
        ++object.Refs;
        ++Handed;
        *slot = &object;
    }
    template <class I> static uint32_t BV_CALL AddRefOf(I *self)
    {
        auto &object = *static_cast<TObject<I> *>(self);
        ++object.Plugin->Owner->Handed;
        return static_cast<uint32_t>(++object.Refs);
    }
    template <class I> static uint32_t BV_CALL ReleaseOf(I *self)
    {
        auto &object = *static_cast<TObject<I> *>(self);
        TFakeDirectory &owner = *object.Plugin->Owner;
        --owner.Handed;
        if (--object.Refs < 0)
            owner.Underflow = true;
        return static_cast<uint32_t>(object.Refs);
    }
    static HRESULT BV_CALL NoInterface(void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }

    // ---- the directory ----
    static TFakeDirectory &Of(IPluginDirectory *self) { return *static_cast<TDirectoryObject *>(self)->Owner; }
    static HRESULT BV_CALL DirQueryInterface(IPluginDirectory *, const GUID *, void **result)
    {
        return NoInterface(result);
    }
    static uint32_t BV_CALL DirAddRef(IPluginDirectory *) { return 1; }
    static uint32_t BV_CALL DirRelease(IPluginDirectory *) { return 1; }
    static void BV_CALL DirGetPlugin(IPluginEntry **result, IPluginDirectory *self, int32_t position)
    {
        TFakeDirectory &d = Of(self);
        *result = nullptr;
        if (position >= 0 && position < static_cast<int32_t>(d.Slots.size()))
            d.Hand<IPluginEntry>(d.Slots[static_cast<size_t>(position)]->Entry, result);
    }
    static void BV_CALL DirGetPluginById(IPluginEntry **result, IPluginDirectory *self, uint16_t id)
    {
        TFakeDirectory &d = Of(self);
        *result = nullptr;
        auto found = d.ById.find(id);
        if (found != d.ById.end())
            d.Hand<IPluginEntry>(found->second->Entry, result);
    }
    static int32_t BV_CALL DirGetPluginCount(IPluginDirectory *self)
    {
        return static_cast<int32_t>(Of(self).Slots.size());
    }

    // ---- entries ----
    static TPlugin &PluginOf(IPluginEntry *self) { return *static_cast<TObject<IPluginEntry> *>(self)->Plugin; }
    static HRESULT BV_CALL EntryQueryInterface(IPluginEntry *self, const GUID *iid, void **result)
    {
        TPlugin &p = PluginOf(self);
        if (BvSameGuid(iid, &IID_IPluginStatus) && p.HasStatus) {
            p.Owner->Hand<IPluginStatus>(p.Status, reinterpret_cast<IPluginStatus **>(result));
            return BV_S_OK;
        }
        return NoInterface(result);
    }
    static void BV_CALL EntryGetFunctionByIndex(IPluginFunction **result, IPluginEntry *self, uint16_t index)
    {
        TPlugin &p = PluginOf(self);
        *result = nullptr;
        if (!p.Functions.count(index))
            return;
        TObject<IPluginFunction> &function = p.FunctionObjects[index];
        function.lpVtbl = &FunctionVtbl;
        function.Plugin = &p;
        p.Owner->Hand<IPluginFunction>(function, result);
    }
    static void BV_CALL EntryGetFunction(IPluginFunction **result, IPluginEntry *, int32_t) { *result = nullptr; }
    static int32_t BV_CALL EntryGetFunctionCount(IPluginEntry *self)
    {
        return static_cast<int32_t>(PluginOf(self).Functions.size());
    }
    static uint16_t BV_CALL EntryGetId(IPluginEntry *self) { return PluginOf(self).Id; }

    template <int Slot>
    static void BV_CALL CheckRoutine(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
    {
        TPlugin &p = *Live()->Slots[Slot];
        TFakeCall call{p.Id, index, true, lastSignaled, data, size};
        if (Live()->LogCalls)
            Live()->Calls.push_back(call);
        if (p.Check && p.Check(call))
            *result = 1;
    }
    template <int Slot> static void BV_CALL ActionRoutine(uint32_t index, BvBool *result, void *data, int32_t size)
    {
        TPlugin &p = *Live()->Slots[Slot];
        TFakeCall call{p.Id, index, false, nullptr, data, size};
        if (Live()->LogCalls)
            Live()->Calls.push_back(call);
        *result = 1;
        if (p.Act)
            p.Act(call);
    }
    template <size_t... Slot> static BvCheckConditionRoutine CheckOf(int slot, std::index_sequence<Slot...>)
    {
        static const BvCheckConditionRoutine routines[] = {&CheckRoutine<Slot>...};
        return routines[slot];
    }
    template <size_t... Slot> static BvPerformActionRoutine ActionOf(int slot, std::index_sequence<Slot...>)
    {
        static const BvPerformActionRoutine routines[] = {&ActionRoutine<Slot>...};
        return routines[slot];
    }
    static BvPerformActionRoutine BV_CALL EntryGetPerformActionRoutine(IPluginEntry *self)
    {
        TPlugin &p = PluginOf(self);
        return p.NullRoutines ? nullptr : ActionOf(p.Slot, std::make_index_sequence<MaxPlugins>());
    }
    static BvCheckConditionRoutine BV_CALL EntryGetCheckConditionRoutine(IPluginEntry *self)
    {
        TPlugin &p = PluginOf(self);
        return p.NullRoutines ? nullptr : CheckOf(p.Slot, std::make_index_sequence<MaxPlugins>());
    }

    // ---- status and functions ----
    static HRESULT BV_CALL StatusQueryInterface(IPluginStatus *, const GUID *, void **result)
    {
        return NoInterface(result);
    }
    static BvBool BV_CALL StatusIsActive(IPluginStatus *self)
    {
        return static_cast<TObject<IPluginStatus> *>(self)->Plugin->Active ? 1 : 0;
    }
    static HRESULT BV_CALL FunctionQueryInterface(IPluginFunction *, const GUID *, void **result)
    {
        return NoInterface(result);
    }
    static BvBool BV_CALL FunctionIsHidden(IPluginFunction *) { return 0; }
    static uint16_t BV_CALL FunctionGetIndex(IPluginFunction *) { return 0; }
    static int32_t BV_CALL FunctionGetKind(IPluginFunction *) { return BV_KIND_CONDITION; }
    static char *BV_CALL FunctionGetName(IPluginFunction *) { return nullptr; }
    static BvConfigureRoutine BV_CALL FunctionGetConfigureRoutine(IPluginFunction *) { return nullptr; }

    struct TDirectoryObject : IPluginDirectory {
        TFakeDirectory *Owner;
    };

    static constexpr IPluginDirectoryVtbl DirectoryVtbl = {DirQueryInterface, DirAddRef, DirRelease,       DirGetPlugin,
                                                           DirGetPluginById,  nullptr,   DirGetPluginCount};
    static constexpr IPluginEntryVtbl EntryVtbl = {EntryQueryInterface,
                                                   AddRefOf<IPluginEntry>,
                                                   ReleaseOf<IPluginEntry>,
                                                   EntryGetFunctionByIndex,
                                                   EntryGetFunction,
                                                   EntryGetFunctionCount,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   EntryGetPerformActionRoutine,
                                                   EntryGetCheckConditionRoutine,
                                                   EntryGetId};
    static constexpr IPluginStatusVtbl StatusVtbl = {StatusQueryInterface, AddRefOf<IPluginStatus>,
                                                     ReleaseOf<IPluginStatus>, StatusIsActive};
    static constexpr IPluginFunctionVtbl FunctionVtbl = {FunctionQueryInterface,
                                                         AddRefOf<IPluginFunction>,
                                                         ReleaseOf<IPluginFunction>,
                                                         FunctionIsHidden,
                                                         nullptr,
                                                         FunctionGetIndex,
                                                         FunctionGetKind,
                                                         FunctionGetName,
                                                         FunctionGetConfigureRoutine};

    TDirectoryObject DirectoryIntf;
    std::vector<TPlugin *> Slots;
    std::map<uint16_t, std::unique_ptr<TPlugin>> ById;
    int Handed = 0;
    bool Underflow = false;
};

// A host control whose pause switch the test sets.
struct TFakeHostControl : IHostControl {
    bool Paused = false;
    int Asked = 0;
    TFakeHostControl() : IHostControl{&Vtbl} {}

private:
    static HRESULT BV_CALL QueryInterfaceImpl(IHostControl *, const GUID *, void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static uint32_t BV_CALL AddRefImpl(IHostControl *) { return 1; }
    static uint32_t BV_CALL ReleaseImpl(IHostControl *) { return 1; }
    static BvBool BV_CALL IsPausedImpl(IHostControl *self)
    {
        auto &control = *static_cast<TFakeHostControl *>(self);
        ++control.Asked;
        return control.Paused ? 1 : 0;
    }
    static constexpr IHostControlVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl, ReleaseImpl, nullptr, IsPausedImpl};
};
