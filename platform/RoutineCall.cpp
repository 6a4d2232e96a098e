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
// cdecl: (routine, the arguments); EAX holds the result, EDX the bytes taken. The arguments are
// pushed again from the caller's frame, last first. EBP is kept by every routine of either
// convention, so after the call it still tells where the stack was; the frame is described for the
// unwinder by it, so that a C++ exception of a routine passes through.
#define BV_CALL_STDCALL(name, count, pushes)                                                          \
    asm(".text\n"                                                                                    \
        ".globl _" #name "\n"                                                                        \
        ".def _" #name "; .scl 2; .type 32; .endef\n"                                                \
        "_" #name ":\n"                                                                              \
        "    .cfi_startproc\n"                                                                       \
        "    pushl %ebp\n"                                                                           \
        "    .cfi_def_cfa_offset 8\n"                                                                \
        "    .cfi_offset %ebp, -8\n"                                                                 \
        "    movl %esp, %ebp\n"                                                                      \
        "    .cfi_def_cfa_register %ebp\n" pushes "    call *8(%ebp)\n"                              \
        /* balanced, the routine left ESP at EBP: taken = ESP - EBP + 4 * count, in EDX */         \
        "    movl %esp, %edx\n"                                                                      \
        "    subl %ebp, %edx\n"                                                                      \
        "    addl $" #count " * 4, %edx\n"                                                           \
        "    movl %ebp, %esp\n"                                                                      \
        "    popl %ebp\n"                                                                            \
        "    .cfi_def_cfa %esp, 4\n"                                                                 \
        "    ret\n"                                                                                  \
        "    .cfi_endproc\n")

BV_CALL_STDCALL(BvCallStdcall4, 4, "    pushl 24(%ebp)\n    pushl 20(%ebp)\n    pushl 16(%ebp)\n    pushl 12(%ebp)\n");
BV_CALL_STDCALL(BvCallStdcall5, 5,
                "    pushl 28(%ebp)\n    pushl 24(%ebp)\n    pushl 20(%ebp)\n    pushl 16(%ebp)\n    pushl 12(%ebp)\n");
#endif

} // namespace platform
