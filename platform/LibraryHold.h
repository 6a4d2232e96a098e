// A FreeLibrary of this library asked for from inside its own frames (another plug-in's routine
// unloads the scheduler while a tick or a window of ours runs) must not unmap the code those frames
// return to. The outermost such frame holds a reference to the library; an entry point or window
// procedure defined with BV_HELD_STDCALL gives it back as its very last step, jumping to
// FreeLibrary with its own caller as the return address, so no code of ours runs after it.
// Target only.
#pragma once

#include <windows.h>

namespace platform {

// Lives in a frame that a BV_HELD_STDCALL function runs. Only the outermost one takes a reference.
class TLibraryHold {
public:
    TLibraryHold();
    ~TLibraryHold();
    TLibraryHold(const TLibraryHold &) = delete;
    TLibraryHold &operator=(const TLibraryHold &) = delete;
};

} // namespace platform

// The reference the outermost hold left to give back on the way out; null when there is none.
extern "C" HMODULE BvReleaseOnReturn;

// Defines the stdcall function `name`, with `bytes` bytes of arguments, as a call of the stdcall
// function `body` with the same arguments, then the release of what a hold left to give back.
// `body`'s result is passed on, except when the library is released (FreeLibrary's then).
#define BV_HELD_STDCALL(name, body, bytes)                                                                 \
    asm(".text\n"                                                                                          \
        ".globl _" #name "@" #bytes "\n"                                                                   \
        "_" #name "@" #bytes ":\n"                                                                         \
        ".rept " #bytes " / 4\n"                                                                           \
        "  pushl " #bytes "(%esp)\n"                                                                       \
        ".endr\n"                                                                                          \
        "  call _" #body "@" #bytes "\n"                                                                   \
        "  movl _BvReleaseOnReturn, %ecx\n"                                                                \
        "  testl %ecx, %ecx\n"                                                                             \
        "  jnz 1f\n"                                                                                       \
        "  ret $" #bytes "\n"                                                                              \
        "1:\n"                                                                                             \
        "  movl $0, _BvReleaseOnReturn\n"                                                                  \
        "  popl %edx\n"                                                                                    \
        "  addl $" #bytes ", %esp\n"                                                                       \
        "  pushl %ecx\n"                                                                                   \
        "  pushl %edx\n"                                                                                   \
        "  jmp *__imp__FreeLibrary@4\n")
