// A scriptable host plug-in directory for the window tests: plug-ins with functions of any kind,
// reference counts on every object, and configure, check and action routines that run whatever
// the test sets for them.
#pragma once

#include "GlobalMem.h"
#include "brisvel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fake {

// Builds a plug-in directory out of plain structs whose fields a test sets directly, each with its
// own function table and a reference count from TCounted. A client gets from the directory to an
// entry and from the entry to its functions and status, with Hand filling the result slots of the
// lookups. Configure calls end in one shared routine unless a function is given another; it logs
// to ConfigureCalls() and runs ConfigureScript(), both common to the whole program.
// OutstandingRefs() then adds up what clients still hold.
struct TConfigureCall {
    uint32_t FunctionIndex;
    void *BlockIn;
    int32_t SizeIn;
};

// What the configure routine of every fake function does; the default accepts and changes nothing.
using TConfigureScript = std::function<BvBool(uint32_t index, void **block, int32_t *size, char **description)>;

// The script outlives any directory: one set by a test stays in force until it is replaced or
// cleared.
inline TConfigureScript &ConfigureScript()
{
    static TConfigureScript script;
    return script;
}
// Grows across directories in the same way, so a test that counts calls has to start by clearing
// it.
inline std::vector<TConfigureCall> &ConfigureCalls()
{
    static std::vector<TConfigureCall> calls;
    return calls;
}

inline BvBool BV_CALL ConfigureRoutine(uint32_t index, void **block, int32_t *size, char **description)
{
    // Stores the block pointer and size before the script can change them. The plug-in is not
    // recorded, so index 2 of two plug-ins looks the same here.
    ConfigureCalls().push_back({index, *block, *size});
    return ConfigureScript() ? ConfigureScript()(index, block, size, description) : BvBool(1);
}

// Counts references and answers QueryInterface for one interface.
template <class I> struct TCounted : I {
    // May go below zero: a release too many after a balanced pair leaves -1.
    int Refs = 0;
    // Decltype of the dereferenced table pointer is a reference, so that is stripped to name the
    // table type itself.
    explicit TCounted(const typename std::remove_reference<decltype(*I::lpVtbl)>::type *vtbl) : I{vtbl} {}
    // The downcast is valid just for an interface that is the base of a TCounted, as with the
    // structs below. QueryInterface is left to those structs.
    static TCounted &Self(I *intf) { return *static_cast<TCounted *>(intf); }
    static uint32_t BV_CALL AddRefImpl(I *self) { return static_cast<uint32_t>(++Self(self).Refs); }
    static uint32_t BV_CALL ReleaseImpl(I *self) { return static_cast<uint32_t>(--Self(self).Refs); }
};

template <class I> void Hand(I **result, I *value)
{
    // The slot must come in null or holding a live reference. It is cleared first, so it does not
    // point at the old object during the release. If old and new are the same object, a count of 1
    // goes to 0 and back to 1, which works because Release does not delete.
    if (I *old = *result) {
        *result = nullptr;
        old->Release();
    }
    if (value)
        value->AddRef();
    *result = value;
}

struct TFakeFunction : TCounted<IPluginFunction> {
    uint16_t Index = 0;
    int32_t Kind = BV_KIND_CONDITION;
    bool Hidden = false;
    std::optional<std::string> Name; // nullopt: GetName answers a null buffer
    // Can be set for each function, also to null, in which case GetConfigureRoutine answers null.
    BvConfigureRoutine Configure = ConfigureRoutine;

    TFakeFunction() : TCounted(&Vtbl) {}

private:
    // Goes down two levels, from the interface to TCounted and on to the struct, so the object
    // must really be a TFakeFunction.
    static TFakeFunction &F(IPluginFunction *self) { return static_cast<TFakeFunction &>(Self(self)); }
    static HRESULT BV_CALL QueryInterfaceImpl(IPluginFunction *, const GUID *, void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static BvBool BV_CALL IsHiddenImpl(IPluginFunction *self) { return F(self).Hidden ? 1 : 0; }
    static uint16_t BV_CALL GetIndexImpl(IPluginFunction *self) { return F(self).Index; }
    static int32_t BV_CALL GetKindImpl(IPluginFunction *self) { return F(self).Kind; }
    static char *BV_CALL GetNameImpl(IPluginFunction *self)
    {
        return F(self).Name ? platform::NewTextBlock(*F(self).Name) : nullptr;
    }
    static BvConfigureRoutine BV_CALL GetConfigureRoutineImpl(IPluginFunction *self) { return F(self).Configure; }
    // The null holds the place of an operation this fake does not implement, so that GetIndex
    // stays in slot 5 and GetConfigureRoutine in slot 8.
    static constexpr IPluginFunctionVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl,    ReleaseImpl, IsHiddenImpl,
                                                 nullptr,            GetIndexImpl,  GetKindImpl, GetNameImpl,
                                                 GetConfigureRoutineImpl};
};

// Held by value in its entry but counted on its own, so status references show up apart from those
// on the entry.
struct TFakeStatus : TCounted<IPluginStatus> {
    bool Active = true;
    TFakeStatus() : TCounted(&Vtbl) {}

private:
    static HRESULT BV_CALL QueryInterfaceImpl(IPluginStatus *, const GUID *, void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static BvBool BV_CALL IsActiveImpl(IPluginStatus *self) { return static_cast<TFakeStatus &>(Self(self)).Active; }
    static constexpr IPluginStatusVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl, ReleaseImpl, IsActiveImpl};
};

struct TFakeEntry : TCounted<IPluginEntry> {
    uint16_t Id = 0;
    std::vector<std::unique_ptr<TFakeFunction>> Functions; // by position
    TFakeStatus Status;
    // Null until a test sets it, as is Perform; there is no shared default as there is for
    // configure.
    BvCheckConditionRoutine Check = nullptr;
    BvPerformActionRoutine Perform = nullptr;

    TFakeEntry() : TCounted(&Vtbl) {}

    TFakeFunction &AddFunction(uint16_t index, int32_t kind, std::optional<std::string> name)
    {
        Functions.push_back(std::make_unique<TFakeFunction>());
        // The function is on the heap, so the returned reference stays valid while more functions
        // are added.
        TFakeFunction &fn = *Functions.back();
        fn.Index = index;
        fn.Kind = kind;
        fn.Name = std::move(name);
        return fn;
    }
    int OutstandingRefs() const
    {
        // One reference on the entry and two on a function give 3. An object released too often
        // counts as negative and lowers the sum.
        int refs = Refs + Status.Refs;
        for (const auto &fn : Functions)
            refs += fn->Refs;
        return refs;
    }

private:
    static TFakeEntry &E(IPluginEntry *self) { return static_cast<TFakeEntry &>(Self(self)); }
    static HRESULT BV_CALL QueryInterfaceImpl(IPluginEntry *self, const GUID *iid, void **result)
    {
        if (BvSameGuid(iid, &IID_IPluginStatus)) {
            IPluginStatus *status = &E(self).Status;
            // Taken on the status object, so releasing the returned pointer lowers Status.Refs and
            // leaves the entry's own count alone.
            status->AddRef();
            *result = status;
            return BV_S_OK;
        }
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static void BV_CALL GetFunctionByIndexImpl(IPluginFunction **result, IPluginEntry *self, uint16_t index)
    {
        IPluginFunction *found = nullptr;
        // The first function with the index wins; a duplicate behind it can still be fetched by
        // position.
        for (const auto &fn : E(self).Functions)
            if (fn->Index == index) {
                found = fn.get();
                break;
            }
        Hand(result, found);
    }
    static void BV_CALL GetFunctionImpl(IPluginFunction **result, IPluginEntry *self, int32_t position)
    {
        auto &functions = E(self).Functions;
        // Both bounds are tested before the cast to size_t, which would turn -1 into a huge
        // position. The type is named because the two arguments would deduce different ones.
        Hand<IPluginFunction>(result, position >= 0 && position < static_cast<int32_t>(functions.size())
                                          ? functions[static_cast<size_t>(position)].get()
                                          : nullptr);
    }
    static int32_t BV_CALL GetFunctionCountImpl(IPluginEntry *self) { return static_cast<int32_t>(E(self).Functions.size()); }
    static BvPerformActionRoutine BV_CALL GetPerformImpl(IPluginEntry *self) { return E(self).Perform; }
    static BvCheckConditionRoutine BV_CALL GetCheckImpl(IPluginEntry *self) { return E(self).Check; }
    static uint16_t BV_CALL GetIdImpl(IPluginEntry *self) { return E(self).Id; }
    static constexpr IPluginEntryVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl,     ReleaseImpl,  GetFunctionByIndexImpl,
                                              GetFunctionImpl,    GetFunctionCountImpl, nullptr, nullptr,
                                              nullptr,            GetPerformImpl, GetCheckImpl, GetIdImpl};
};

// Several can exist at once, since no routine looks for a live instance, but they share the one
// configure script and log.
struct TFakeDirectory : TCounted<IPluginDirectory> {
    // By position; a null entry is a position without a plug-in.
    std::vector<std::unique_ptr<TFakeEntry>> Plugins;

    TFakeDirectory() : TCounted(&Vtbl) {}

    TFakeEntry &AddPlugin(uint16_t id)
    {
        Plugins.push_back(std::make_unique<TFakeEntry>());
        Plugins.back()->Id = id;
        return *Plugins.back();
    }
    // References handed out and not given back, over the directory and everything in it.
    int OutstandingRefs() const
    {
        int refs = Refs;
        // Empty positions are skipped. References on a plug-in that was already removed no longer
        // count, so read the total before taking plug-ins out.
        for (const auto &entry : Plugins)
            if (entry)
                refs += entry->OutstandingRefs();
        return refs;
    }

private:
    static TFakeDirectory &D(IPluginDirectory *self) { return static_cast<TFakeDirectory &>(Self(self)); }
    static HRESULT BV_CALL QueryInterfaceImpl(IPluginDirectory *, const GUID *, void **result)
    {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static void BV_CALL GetPluginImpl(IPluginEntry **result, IPluginDirectory *self, int32_t position)
    {
        auto &plugins = D(self).Plugins;
        // An empty position hands out null just as one out of range does.
        Hand<IPluginEntry>(result, position >= 0 && position < static_cast<int32_t>(plugins.size())
                                       ? plugins[static_cast<size_t>(position)].get()
                                       : nullptr);
    }
    static void BV_CALL GetPluginByIdImpl(IPluginEntry **result, IPluginDirectory *self, uint16_t id)
    {
        IPluginEntry *found = nullptr;
        // Skips empty positions and takes the first plug-in with the id.
        for (const auto &entry : D(self).Plugins)
            if (entry && entry->Id == id) {
                found = entry.get();
                break;
            }
        Hand(result, found);
    }
    // Includes empty positions: with plug-ins at 0 and 2 and null at 1 it answers 3.
    static int32_t BV_CALL GetPluginCountImpl(IPluginDirectory *self) { return static_cast<int32_t>(D(self).Plugins.size()); }
    // The null keeps GetPluginCount in slot 6; the operation in slot 5 must not be called on this
    // directory.
    static constexpr IPluginDirectoryVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl,         ReleaseImpl, GetPluginImpl,
                                                  GetPluginByIdImpl,  nullptr,            GetPluginCountImpl};
};

} // namespace fake
