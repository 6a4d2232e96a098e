#include "platform/RoutineCall.h"

#include "platform/ForeignCall.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

std::string Describe(const TStackImbalance &imbalance)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %s took %u bytes of arguments off the stack, not %u: declare it BV_CALL (__stdcall) "
                  "with the arguments of brisvel.h; its calls count as failed",
                  imbalance.Module.empty() ? "no module" : imbalance.Module.c_str(), imbalance.Routine.c_str(),
                  static_cast<unsigned>(imbalance.Taken), static_cast<unsigned>(imbalance.Expected));
    return text;
}

// The module of a routine, by its address.
std::string ModuleOfRoutine(const void *routine)
{
#ifdef _WIN32
    return ModuleOf(reinterpret_cast<uintptr_t>(routine));
#else
    (void)routine;
    return {};
#endif
}

// True the first time a routine is met with a mistake: it is named once, not once a tick.
bool FirstTime(std::vector<const void *> &named, const void *routine)
{
    if (std::find(named.begin(), named.end(), routine) != named.end())
        return false;
    named.push_back(routine);
    return true;
}

} // namespace

TStackImbalance::TStackImbalance(std::string module, std::string routine, uint32_t expected, uint32_t taken)
    : Module(std::move(module)), Routine(std::move(routine)), Expected(expected), Taken(taken), Text(Describe(*this))
{
}

void detail::FailImbalance(const void *routine, const char *name, uint32_t expected, uint32_t taken)
{
    TStackImbalance imbalance(ModuleOfRoutine(routine), name, expected, taken);
    static std::vector<const void *> named;
    if (FirstTime(named, routine))
        TraceMistake(imbalance.what());
    throw imbalance;
}

void ReportOverrun(const void *routine, const char *name, int32_t size)
{
    static std::vector<const void *> named;
    if (!FirstTime(named, routine))
        return;
    const std::string module = ModuleOfRoutine(routine);
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %s wrote past the end of its %ld-byte block: write no more than dataSize bytes (the block "
                  "after it is kept)",
                  module.empty() ? "no module" : module.c_str(), name, static_cast<long>(size));
    TraceMistake(text);
}

#if defined(_WIN32) && defined(__i386__)
// cdecl: (the arguments, routine, spare); EAX holds the result, EDX the bytes taken. The routine
// is called on the caller's own argument slots, with no copy: the return address moves to the
// spare slot and the caller's EBP to the routine's slot, both above the arguments, where the
// routine's frame does not reach. EBP, which every routine of either convention keeps, marks where
// the arguments begin: after the call it tells how far the routine moved the stack and puts it
// back, and the return address goes back to its own slot for a plain return. The unwinder is told
// of the frame through EBP too (register 8 is the return address), so that a C++ exception of a
// routine passes through.
#define BV_CALL_STDCALL(name, count)                                                                 \
    asm(".text\n"                                                                                    \
        ".globl _" #name "\n"                                                                        \
        ".def _" #name "; .scl 2; .type 32; .endef\n"                                                \
        "_" #name ":\n"                                                                              \
        "    .cfi_startproc\n"                                                                       \
        "    popl %ecx\n"                                                                            \
        "    .cfi_adjust_cfa_offset -4\n"                                                            \
        "    .cfi_register 8, %ecx\n"                                                                \
        "    movl %ecx, " #count " * 4 + 4(%esp)\n"                                                  \
        "    .cfi_offset 8, " #count " * 4 + 4\n"                                                    \
        "    movl " #count " * 4(%esp), %eax\n"                                                      \
        "    movl %ebp, " #count " * 4(%esp)\n"                                                      \
        "    .cfi_offset %ebp, " #count " * 4\n"                                                     \
        "    movl %esp, %ebp\n"                                                                      \
        "    .cfi_def_cfa_register %ebp\n"                                                           \
        "    call *%eax\n"                                                                           \
        /* balanced, the routine took its arguments: taken = ESP - EBP */                            \
        "    movl %esp, %edx\n"                                                                      \
        "    subl %ebp, %edx\n"                                                                      \
        /* the return address back in its own slot, under the arguments: a plain return */         \
        "    movl " #count " * 4 + 4(%ebp), %ecx\n"                                                  \
        "    leal -4(%ebp), %esp\n"                                                                  \
        "    .cfi_def_cfa %esp, 4\n"                                                                 \
        "    movl %ecx, (%esp)\n"                                                                    \
        "    .cfi_offset 8, -4\n"                                                                    \
        "    movl " #count " * 4 + 4(%esp), %ebp\n"                                                  \
        "    .cfi_restore %ebp\n"                                                                    \
        "    ret\n"                                                                                  \
        "    .cfi_endproc\n")

BV_CALL_STDCALL(BvCallStdcall4, 4);
BV_CALL_STDCALL(BvCallStdcall5, 5);
#endif

} // namespace platform
