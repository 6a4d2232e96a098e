// Calls into other binaries: host interfaces, other plug-ins' routines and watchers. A structured
// exception raised there (an access violation, a divide by zero, RaiseException, another compiler's
// C++ exception) is not seen by this library's unwinder, so left alone it would pass over every
// frame of ours without running a destructor. CallForeign catches it at the call site and throws it
// on as an ordinary C++ exception, TForeignFault.
// Natively there are no structured exceptions: the call is made as it stands.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

namespace platform {

// A structured exception that ended a call into another binary.
class TForeignFault : public std::exception {
public:
    enum class TAccess { None, Read, Write, Execute };

    TForeignFault() = default;
    TForeignFault(uint32_t code, uintptr_t address, std::string module, TAccess access = TAccess::None,
                  uintptr_t accessAddress = 0);
    // One line: the kind of fault, where it happened, and for a bad memory access what was touched.
    const char *what() const noexcept override { return Text.c_str(); }

    uint32_t Code = 0;
    uintptr_t Address = 0; // of the faulting instruction
    std::string Module;    // file name of the module holding Address; empty when none does
    TAccess Access = TAccess::None;
    uintptr_t AccessAddress = 0;

private:
    std::string Text;
};

#ifdef _WIN32
// The file name of the module that holds `address`; empty when none does.
std::string ModuleOf(uintptr_t address);
#endif

namespace detail {
// What a structured exception left of itself; filled only when one ended the call.
struct TFaultRecord {
    uint32_t Code;
    uintptr_t Address;
    uint32_t AccessKind; // as the system reports it: 0 read, 1 write, 8 execute
    uintptr_t AccessAddress;
    bool HasAccess;
};
using TThunk = void (*)(void *call);
// Runs thunk(call) under a structured-exception frame. False, with `fault` filled in, when a
// structured exception ended it; the thread's state is then as it was before the call. A C++
// exception from the call passes through.
bool RunGuarded(TThunk thunk, void *call, TFaultRecord &fault);
[[noreturn]] void ThrowFault(const TFaultRecord &fault);

template <class F> void RunForeign(F &call)
{
    TFaultRecord fault;
    void *context = const_cast<void *>(static_cast<const void *>(&call));
    if (!RunGuarded([](void *c) { (*static_cast<F *>(c))(); }, context, fault))
        ThrowFault(fault);
}
} // namespace detail

// Told of every fault a guard catches, before it is thrown on; none until one is set. Set once, at
// the start: the trace for authors names the faults the code survives.
using TFaultHook = void (*)(const TForeignFault &fault) noexcept;
void SetFaultHook(TFaultHook hook);

// Runs `call`, which calls into another binary, and answers what it answers.
template <class F> auto CallForeign(F &&call) -> decltype(call())
{
#ifdef _WIN32
    using TResult = decltype(call());
    if constexpr (std::is_void_v<TResult>) {
        detail::RunForeign(call);
    } else {
        TResult result{};
        auto store = [&] { result = call(); };
        detail::RunForeign(store);
        return result;
    }
#else
    return call();
#endif
}

// For destructors and other places that must not throw: a fault ends the call and is dropped.
template <class F> void CallForeignQuietly(F &&call) noexcept
{
    try {
        CallForeign(call);
    } catch (...) {
    }
}

} // namespace platform
