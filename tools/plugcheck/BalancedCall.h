// Calls into a plug-in whatever calling convention its routine really has.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace plugcheck {

struct TBalancedResult {
    uint32_t Value;     // what the routine left in EAX; a Boolean is its low byte
    int32_t BytesTaken; // of arguments off the stack: 4 for each of a stdcall routine, 0 for cdecl
};

// Pushes `arguments` (each one 32-bit slot, the first lowest, as stdcall has them), calls
// `routine` and puts the stack pointer back as it was, however many bytes the routine removed.
TBalancedResult CallBalanced(const void *routine, std::initializer_list<uint32_t> arguments);

template <class T> uint32_t Slot(T *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

} // namespace plugcheck
