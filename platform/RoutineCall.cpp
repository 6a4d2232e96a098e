#include "platform/RoutineCall.h"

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

#ifdef _WIN32
std::string ModuleOf(const void *address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        !GetModuleFileNameA(module, path, MAX_PATH))
        return {};
    std::string name = path;
    return name.substr(name.find_last_of("\\/") + 1);
}
#else
std::string ModuleOf(const void *) { return {}; }
#endif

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
    TStackImbalance imbalance(ModuleOf(routine), name, expected, taken);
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
    const std::string module = ModuleOf(routine);
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %s wrote past the end of its %ld-byte block: write no more than dataSize bytes (the block "
                  "after it is kept)",
                  module.empty() ? "no module" : module.c_str(), name, static_cast<long>(size));
    TraceMistake(text);
}

#if defined(_WIN32) && defined(__i386__)
// cdecl: (routine, args, count, taken). EBP and ESI are kept by every routine of either
// convention, so after the call they still tell where the stack was and where the words are. The
// frame is described for the unwinder by EBP, so that a C++ exception of a routine passes through.
asm(".text\n"
    ".globl _BvCallStdcall\n"
    ".def _BvCallStdcall; .scl 2; .type 32; .endef\n"
    "_BvCallStdcall:\n"
    "    .cfi_startproc\n"
    "    pushl %ebp\n"
    "    .cfi_def_cfa_offset 8\n"
    "    .cfi_offset %ebp, -8\n"
    "    movl %esp, %ebp\n"
    "    .cfi_def_cfa_register %ebp\n"
    "    pushl %esi\n"
    "    .cfi_offset %esi, -12\n"
    "    movl 12(%ebp), %esi\n"  // args
    "    movl 16(%ebp), %ecx\n"  // count
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    pushl -4(%esi,%ecx,4)\n"
    "    decl %ecx\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    // The routine should have left the stack where it was before the pushes: 4 bytes below EBP.
    "    movl %esp, %ecx\n"
    "    leal -4(%ebp), %edx\n"
    "    subl %edx, %ecx\n"      // bytes taken beyond the arguments: taken - 4 * count
    "    movl 16(%ebp), %edx\n"
    "    leal (%ecx,%edx,4), %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    leal -4(%ebp), %esp\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    .cfi_def_cfa %esp, 4\n"
    "    ret\n"
    "    .cfi_endproc\n");
#endif

} // namespace platform
