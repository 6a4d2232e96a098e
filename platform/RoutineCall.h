// Calls of other binaries' routines (check, action and configure routines) that check the stack.
// A routine declared without BV_CALL (cdecl) in a stdcall slot leaves its arguments on the stack,
// and one declared with other arguments takes too many or too few off it; either way the code after
// the call would run on a wrong stack and fault in this library. The call is made from a frame that
// notes the stack before it and puts it back after it, and the bytes the routine took are compared
// with those its type gives.
#pragma once

#include "sdk/brisvel.h"

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

namespace platform {

// A routine took another number of argument bytes off the stack than its type gives. The stack
// has been put right; the call counts as failed.
class TStackImbalance : public std::exception {
public:
    TStackImbalance(std::string module, std::string routine, uint32_t expected, uint32_t taken);
    // One line for the author: the module, the routine, the bytes, and the fix.
    const char *what() const noexcept override { return Text.c_str(); }

    std::string Module; // file name of the module holding the routine
    std::string Routine; // the export the routine stands for, as the SDK names it
    uint32_t Expected = 0, Taken = 0;

private:
    std::string Text;
};

namespace detail {
#ifdef _WIN32
// Calls `routine` with the arguments before it (the first pushed last) and puts the stack back as
// it was before the call; `spare` is room the call uses. Answers the routine's result in the low
// half and, in the high half, the bytes the routine took off the stack: both come back in
// registers. One for each number of arguments a routine has.
extern "C" uint64_t BvCallStdcall4(uint32_t, uint32_t, uint32_t, uint32_t, const void *routine, uint32_t spare);
extern "C" uint64_t BvCallStdcall5(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const void *routine,
                                   uint32_t spare);
#endif
// Names the routine's mistake in the trace, once per routine, and throws TStackImbalance.
[[noreturn]] void FailImbalance(const void *routine, const char *name, uint32_t expected, uint32_t taken);

template <class T> uint32_t Word(T value)
{
    static_assert(sizeof(T) <= sizeof(uint32_t), "every argument of a routine is one 32-bit slot");
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}
} // namespace detail

// Names, once per routine, a routine that wrote past the end of the `size`-byte block it was lent.
void ReportOverrun(const void *routine, const char *name, int32_t size);

// Calls `routine`, which stands for the export `name` of another binary, with `args`; answers what
// it answers. Throws TStackImbalance when the routine did not take exactly its arguments off the
// stack. Natively the call is made as it stands.
template <class R, class... A, class... P> R CallRoutine(const char *name, R(BV_CALL *routine)(A...), P... args)
{
    static_assert(sizeof...(A) == sizeof...(P));
#ifdef _WIN32
    static_assert(sizeof...(A) == 4 || sizeof...(A) == 5, "the routines of brisvel.h take 4 or 5 arguments");
    const void *address = reinterpret_cast<const void *>(routine);
    constexpr uint32_t expected = 4 * sizeof...(A);
    uint64_t answer;
    if constexpr (sizeof...(A) == 4)
        answer = detail::BvCallStdcall4(detail::Word(static_cast<A>(args))..., address, 0);
    else
        answer = detail::BvCallStdcall5(detail::Word(static_cast<A>(args))..., address, 0);
    const auto result = static_cast<uint32_t>(answer), taken = static_cast<uint32_t>(answer >> 32);
    if (taken != expected)
        detail::FailImbalance(address, name, expected, taken);
    if constexpr (!std::is_void_v<R>)
        return static_cast<R>(result);
#else
    (void)name;
    return routine(static_cast<A>(args)...);
#endif
}

} // namespace platform
