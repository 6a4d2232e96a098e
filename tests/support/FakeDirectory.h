// An in-process host plug-in directory for tests: plug-ins by position, each with an id, an active
// switch, an optional status and functions of any kind; check, action and configure routines that
// run what the test scripts and log their calls; and counted references on every object.
//
// Routines are plain function pointers without context, so each position gets routines of its
// own, which find the directory through the one live instance.
#pragma once

#include "platform/GlobalMem.h"
#include "sdk/brisvel.h"

#include <cassert>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Tells which kind of routine a logged call came through; the counting methods filter the log by
// it.
enum class TFakeRoutine { Check, Action, Configure };

// One routine call as it arrived, stored by value in the log. The pointers are the caller's own
// and nothing here keeps them alive, so a test that reads the log later can compare the addresses
// but can follow them only while the caller's memory still exists.
struct TFakeCall {
    uint16_t PluginId;
    uint32_t FunctionIndex;
    TFakeRoutine Routine;
    SYSTEMTIME *LastSignaled; // check routines only
    void *Data;               // for a configure routine: the block handed in
    int32_t DataSize;
};

class TFakeDirectory {
public:
    // Sets how many routine sets the templates below produce, one for each position from 0 to 7.
    // Raising it is enough to allow more plug-ins, since the routine table is built from this
    // number.
    static constexpr int MaxPlugins = 8;

    // Declared ahead because TObject holds a pointer to it, while TPlugin itself contains TObject
    // members.
    struct TPlugin;

    // One COM object of the fake: its interface first, then what it belongs to.
    template <class I> struct TObject : I {
        // Leads back to the directory, whose totals the reference counting updates along with the
        // object's own count.
        TFakeDirectory *Owner;
        TPlugin *Plugin; // none for the directory itself
        // Starts at zero because the directory owns the object's memory and holds no reference of
        // its own. The count only measures balance: reaching zero destroys nothing.
        int Refs = 0;
        TObject(decltype(I::lpVtbl) vtbl, TFakeDirectory *owner, TPlugin *plugin)
            : I{vtbl}, Owner(owner), Plugin(plugin)
        {
        }
    };

    struct TFunction : TObject<IPluginFunction> {
        // The number the host looks a function up by, separate from its position. A function added
        // first with index 5 is found by GetFunction at 0 and by GetFunctionByIndex at 5.
        uint16_t Index;
        int32_t Kind;
        std::optional<std::string> Name; // none: GetName answers a null buffer
        bool Hidden = false;
        TFunction(TPlugin &plugin, uint16_t index, int32_t kind, std::optional<std::string> name)
            : TObject(&FunctionVtbl, plugin.Entry.Owner, &plugin), Index(index), Kind(kind), Name(std::move(name))
        {
        }
    };

    struct TPlugin {
        uint16_t Id;
        // The position this plug-in was added at, which also picks its routine set. The routines
        // read Plugins[Slot], so an entry must stay at that position once added; moving it would
        // make its routines run another plug-in's scripts.
        int Slot;
        // Read afresh on each IsActive call, so a test can switch a plug-in off between two calls.
        bool Active = true;
        // When false, the entry refuses the status interface, as a plug-in without a status would.
        bool HasStatus = true;
        // When true, the check, action and configure getters all answer a null pointer.
        bool NullRoutines = false;
        // Held through pointers so that a function's address, which the caller may keep as an
        // interface, survives growth of the vector.
        std::vector<std::unique_ptr<TFunction>> Functions; // by position
        // Answers a check; without a script the result byte stays as it was handed in.
        std::function<bool(const TFakeCall &)> Check;
        std::function<void(const TFakeCall &)> Act;
        // Answers a configure call; without a script the call is accepted and changes nothing.
        std::function<BvBool(const TFakeCall &, void **block, int32_t *size, char **description)> Configure;

        TObject<IPluginEntry> Entry;
        TObject<IPluginStatus> Status;

        // Both interface objects point back to this plug-in, so it must not be copied or moved;
        // AddPlugin therefore builds it in place on the heap.
        TPlugin(TFakeDirectory &owner, uint16_t id, int slot)
            : Id(id), Slot(slot), Entry(&EntryVtbl, &owner, this), Status(&StatusVtbl, &owner, this)
        {
        }
        TFunction &AddFunction(uint16_t index, int32_t kind = BV_KIND_CONDITION, std::optional<std::string> name = {})
        {
            // Duplicate indexes are accepted; a lookup by index then finds the one added first.
            // The returned reference stays valid when more functions follow.
            Functions.push_back(std::make_unique<TFunction>(*this, index, kind, std::move(name)));
            return *Functions.back();
        }
    };

    // By position; a null one is a position without a plug-in.
    std::vector<std::unique_ptr<TPlugin>> Plugins;
    // Turning this off stops only the recording: scripts still run and results are still set, but
    // the call counts no longer grow.
    bool LogCalls = true;
    std::vector<TFakeCall> Calls;

    TFakeDirectory() : DirectoryIntf(&DirectoryVtbl, this, nullptr)
    {
        // The routines have no context argument and find their directory through this single
        // pointer, so a second directory alive at the same time would take over the first one's
        // calls.
        assert(!Live());
        Live() = this;
    }
    // Clears the way for the next test's directory. Routine pointers obtained earlier must not be
    // called after this, as they go through the live pointer.
    ~TFakeDirectory() { Live() = nullptr; }
    // The objects hold raw pointers to their directory, and a copy's objects would still count on
    // the original.
    TFakeDirectory(const TFakeDirectory &) = delete;
    TFakeDirectory &operator=(const TFakeDirectory &) = delete;

    // Hands out the interface without adding a reference, so calling this leaves Outstanding
    // unchanged and the caller owes no release.
    IPluginDirectory *Intf() { return &DirectoryIntf; }

    // A plug-in with condition functions of the given indexes and no names.
    TPlugin &AddPlugin(uint16_t id, std::initializer_list<uint16_t> functions = {})
    {
        // Keeps the position inside the routine table, which is indexed without a further check.
        assert(Plugins.size() < MaxPlugins);
        // The size is read before the push, so it equals the position the new plug-in will have:
        // the third one gets slot 2.
        Plugins.push_back(std::make_unique<TPlugin>(*this, id, static_cast<int>(Plugins.size())));
        for (uint16_t index : functions)
            Plugins.back()->AddFunction(index);
        return *Plugins.back();
    }

    // References handed out and not given back, over every object of the directory.
    int Outstanding() const { return Handed; }
    // True when some object was released more often than it was referenced.
    bool OverReleased() const { return Underflow; }

    size_t CheckCalls() const { return Count(TFakeRoutine::Check); }
    size_t ActionCalls() const { return Count(TFakeRoutine::Action); }
    size_t ConfigureCalls() const { return Count(TFakeRoutine::Configure); }
    // Calls of the action routines for one function index.
    size_t ActionCalls(uint32_t function) const
    {
        // Each comparison adds 0 or 1, so the sum is the number of matching calls. Calls made
        // while LogCalls was off are not in it.
        size_t n = 0;
        for (const TFakeCall &call : Calls)
            n += call.Routine == TFakeRoutine::Action && call.FunctionIndex == function;
        return n;
    }

private:
    // Returns a reference to the pointer itself so that the constructor and destructor can assign
    // through it.
    static TFakeDirectory *&Live()
    {
        static TFakeDirectory *live = nullptr;
        return live;
    }

    size_t Count(TFakeRoutine routine) const
    {
        size_t n = 0;
        for (const TFakeCall &call : Calls)
            n += call.Routine == routine;
        return n;
    }

    // Fills a result slot as the host does: what the slot held is released first.
    template <class I> static void Hand(I **result, I *value)
    {
        // The slot must hold null or a live reference on entry, never an uninitialised value.
        // Replacing A by B takes one from the total and adds one, so it stays level. Handing back
        // the same object is fine too, since a count of zero frees nothing.
        if (I *old = std::exchange(*result, nullptr))
            old->Release();
        if (value)
            value->AddRef();
        *result = value;
    }
    template <class I> static uint32_t BV_CALL AddRefOf(I *self)
    {
        // The cast is valid because the interface is the base of TObject and these tables are
        // installed only in such objects.
        auto &object = *static_cast<TObject<I> *>(self);
        ++object.Owner->Handed;
        return static_cast<uint32_t>(++object.Refs);
    }
    template <class I> static uint32_t BV_CALL ReleaseOf(I *self)
    {
        auto &object = *static_cast<TObject<I> *>(self);
        // The total goes down even for a release too many, so it can hide an error: one object
        // released once too often and another never released sum to 0. The Underflow flag catches
        // that case and stays set, so tests should look at both.
        --object.Owner->Handed;
        if (--object.Refs < 0)
            object.Owner->Underflow = true;
        return static_cast<uint32_t>(object.Refs);
    }
    template <class I> static HRESULT BV_CALL NoInterface(I *, const GUID *, void **result)
    {
        *result = nullptr;
        // Refuses without looking at the id, and the result is nulled first so the caller never
        // sees a stale pointer.
        return BV_E_NOINTERFACE;
    }
    template <class I> static TPlugin &PluginOf(I *self) { return *static_cast<TObject<I> *>(self)->Plugin; }

    // ---- the directory ----
    static TFakeDirectory &Of(IPluginDirectory *self) { return *static_cast<TObject<IPluginDirectory> *>(self)->Owner; }
    static void BV_CALL GetPlugin(IPluginEntry **result, IPluginDirectory *self, int32_t position)
    {
        auto &plugins = Of(self).Plugins;
        // The lower bound is tested before the cast to an unsigned index. Negative positions,
        // positions past the end and empty positions all end up as null.
        TPlugin *plugin = position >= 0 && position < static_cast<int32_t>(plugins.size())
                              ? plugins[static_cast<size_t>(position)].get()
                              : nullptr;
        Hand<IPluginEntry>(result, plugin ? &plugin->Entry : nullptr);
    }
    static void BV_CALL GetPluginById(IPluginEntry **result, IPluginDirectory *self, uint16_t id)
    {
        IPluginEntry *found = nullptr;
        // Searches in position order and skips empty positions; with duplicate ids the first
        // plug-in wins.
        for (const auto &plugin : Of(self).Plugins)
            if (plugin && plugin->Id == id) {
                found = &plugin->Entry;
                break;
            }
        Hand(result, found);
    }
    static int32_t BV_CALL GetPluginCount(IPluginDirectory *self) { return static_cast<int32_t>(Of(self).Plugins.size()); }

    // ---- entries ----
    static HRESULT BV_CALL EntryQueryInterface(IPluginEntry *self, const GUID *iid, void **result)
    {
        TPlugin &p = PluginOf(self);
        // The status is the one interface an entry gives out; any other id, or a plug-in with
        // HasStatus off, gets the refusal.
        if (!BvSameGuid(iid, &IID_IPluginStatus) || !p.HasStatus)
            return NoInterface(self, iid, result);
        // The reference is counted on the status object, not on the entry, so the caller must
        // release the pointer it received.
        p.Status.AddRef();
        *result = static_cast<IPluginStatus *>(&p.Status);
        return BV_S_OK;
    }
    static void BV_CALL GetFunctionByIndex(IPluginFunction **result, IPluginEntry *self, uint16_t index)
    {
        IPluginFunction *found = nullptr;
        for (const auto &function : PluginOf(self).Functions)
            if (function->Index == index) {
                found = function.get();
                break;
            }
        Hand(result, found);
    }
    static void BV_CALL GetFunction(IPluginFunction **result, IPluginEntry *self, int32_t position)
    {
        auto &functions = PluginOf(self).Functions;
        Hand<IPluginFunction>(result, position >= 0 && position < static_cast<int32_t>(functions.size())
                                          ? functions[static_cast<size_t>(position)].get()
                                          : nullptr);
    }
    static int32_t BV_CALL GetFunctionCount(IPluginEntry *self)
    {
        return static_cast<int32_t>(PluginOf(self).Functions.size());
    }
    static uint16_t BV_CALL GetId(IPluginEntry *self) { return PluginOf(self).Id; }

    // ---- routines, one set per position ----
    template <size_t Slot>
    static void BV_CALL CheckRoutine(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
    {
        // The slot is fixed at compile time, which is how a plain function pointer knows its
        // plug-in.
        TPlugin &p = *Live()->Plugins[Slot];
        const TFakeCall call{p.Id, index, TFakeRoutine::Check, lastSignaled, data, size};
        // Logged before the script runs, so a script that reads CheckCalls already finds its own
        // call included.
        Live()->Log(call);
        // A script that answers false also leaves the byte alone; only true writes to it.
        if (p.Check && p.Check(call))
            *result = 1;
    }
    template <size_t Slot> static void BV_CALL ActionRoutine(uint32_t index, BvBool *result, void *data, int32_t size)
    {
        TPlugin &p = *Live()->Plugins[Slot];
        const TFakeCall call{p.Id, index, TFakeRoutine::Action, nullptr, data, size};
        Live()->Log(call);
        *result = 1;
        // The result is already set and the script gets no access to it, so an action reports 1
        // whatever the script does.
        if (p.Act)
            p.Act(call);
    }
    template <size_t Slot>
    static BvBool BV_CALL ConfigureRoutine(uint32_t index, void **block, int32_t *size, char **description)
    {
        TPlugin &p = *Live()->Plugins[Slot];
        // Reads the block and size before the script can replace them, so the log shows what was
        // handed in. Both pointers must be valid.
        const TFakeCall call{p.Id, index, TFakeRoutine::Configure, nullptr, *block, *size};
        Live()->Log(call);
        return p.Configure ? p.Configure(call, block, size, description) : BvBool(1);
    }
    void Log(const TFakeCall &call)
    {
        if (LogCalls)
            Calls.push_back(call);
    }

    // The three routines of one position, kept together so that one lookup serves all the getters.
    struct TRoutines {
        BvCheckConditionRoutine Check;
        BvPerformActionRoutine Act;
        BvConfigureRoutine Configure;
    };
    template <size_t... Slot> static const TRoutines &RoutinesOf(int slot, std::index_sequence<Slot...>)
    {
        // The pack expands to one row per position, built once. Slot 2 selects the row whose
        // routines read Plugins[2].
        static const TRoutines routines[] = {{&CheckRoutine<Slot>, &ActionRoutine<Slot>, &ConfigureRoutine<Slot>}...};
        return routines[slot];
    }
    // The routines of a plug-in, or none where it has none.
    static const TRoutines &RoutinesOf(const TPlugin &p)
    {
        // Value-initialised, so all three pointers are null; static because a reference to it is
        // returned.
        static const TRoutines none{};
        return p.NullRoutines ? none : RoutinesOf(p.Slot, std::make_index_sequence<MaxPlugins>());
    }
    static BvPerformActionRoutine BV_CALL GetPerformActionRoutine(IPluginEntry *self)
    {
        return RoutinesOf(PluginOf(self)).Act;
    }
    static BvCheckConditionRoutine BV_CALL GetCheckConditionRoutine(IPluginEntry *self)
    {
        return RoutinesOf(PluginOf(self)).Check;
    }

    // ---- status and functions ----
    static BvBool BV_CALL IsActive(IPluginStatus *self) { return PluginOf(self).Active ? 1 : 0; }
    // Goes one step further down than PluginOf, which is valid because functions are created only
    // as TFunction.
    static TFunction &FunctionOf(IPluginFunction *self) { return *static_cast<TFunction *>(self); }
    static BvBool BV_CALL IsHidden(IPluginFunction *self) { return FunctionOf(self).Hidden ? 1 : 0; }
    static uint16_t BV_CALL GetIndex(IPluginFunction *self) { return FunctionOf(self).Index; }
    static int32_t BV_CALL GetKind(IPluginFunction *self) { return FunctionOf(self).Kind; }
    static char *BV_CALL GetName(IPluginFunction *self)
    {
        const std::optional<std::string> &name = FunctionOf(self).Name;
        // An empty name still yields a text block; only a missing one yields null.
        return name ? platform::NewTextBlock(*name) : nullptr;
    }
    static BvConfigureRoutine BV_CALL GetConfigureRoutine(IPluginFunction *self)
    {
        return RoutinesOf(PluginOf(self)).Configure;
    }

    // The entries are matched to the interface by order alone. The null one is a method the fake
    // does not provide, so code under test must not call it.
    static constexpr IPluginDirectoryVtbl DirectoryVtbl = {NoInterface<IPluginDirectory>,
                                                           AddRefOf<IPluginDirectory>,
                                                           ReleaseOf<IPluginDirectory>,
                                                           GetPlugin,
                                                           GetPluginById,
                                                           nullptr,
                                                           GetPluginCount};
    // Entries are the only objects here with a QueryInterface that can succeed.
    static constexpr IPluginEntryVtbl EntryVtbl = {EntryQueryInterface,
                                                   AddRefOf<IPluginEntry>,
                                                   ReleaseOf<IPluginEntry>,
                                                   GetFunctionByIndex,
                                                   GetFunction,
                                                   GetFunctionCount,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   GetPerformActionRoutine,
                                                   GetCheckConditionRoutine,
                                                   GetId};
    static constexpr IPluginStatusVtbl StatusVtbl = {NoInterface<IPluginStatus>, AddRefOf<IPluginStatus>,
                                                     ReleaseOf<IPluginStatus>, IsActive};
    static constexpr IPluginFunctionVtbl FunctionVtbl = {NoInterface<IPluginFunction>,
                                                         AddRefOf<IPluginFunction>,
                                                         ReleaseOf<IPluginFunction>,
                                                         IsHidden,
                                                         nullptr,
                                                         GetIndex,
                                                         GetKind,
                                                         GetName,
                                                         GetConfigureRoutine};

    // Has no plug-in, so its methods go through Of and never through PluginOf.
    TObject<IPluginDirectory> DirectoryIntf;
    int Handed = 0;
    bool Underflow = false;
};

// A host control whose pause switch the test sets.
struct TFakeHostControl : IHostControl {
    bool Paused = false;
    // Counts the IsPaused calls whatever the answer, so a test can tell that the switch was
    // consulted.
    int Asked = 0;
    TFakeHostControl() : IHostControl{&Vtbl} {}

private:
    static HRESULT BV_CALL QueryInterfaceImpl(IHostControl *, const GUID *, void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    // Nothing is counted for this object; its lifetime is that of the test's own variable, and its
    // references do not show in the directory's totals.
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
