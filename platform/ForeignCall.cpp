#include "ForeignCall.h"

#include <cstdio>

#ifdef _WIN32
#include <malloc.h>
#include <windows.h>
#endif

namespace platform {

namespace {

const char *FaultName(uint32_t code)
{
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000094: return "integer divide by zero";
    case 0xC0000095: return "integer overflow";
    case 0xC00000FD: return "stack overflow";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0xC0000006: return "page error";
    case 0x80000002: return "misaligned data";
    case 0xC000008C: return "array bounds exceeded";
    case 0xC000008E: return "floating-point divide by zero";
    case 0xC0000090: return "invalid floating-point operation";
    case 0xC0000091: return "floating-point overflow";
    case 0xC0000093: return "floating-point underflow";
    case 0xC0000092: return "floating-point stack check";
    case 0xC000008F: return "inexact floating-point result";
    case 0xC000008D: return "denormal floating-point operand";
    case 0xE06D7363: return "C++ exception of another compiler";
    default: return nullptr;
    }
}

const char *AccessName(TForeignFault::TAccess access)
{
    switch (access) {
    case TForeignFault::TAccess::Read: return "reading";
    case TForeignFault::TAccess::Write: return "writing";
    case TForeignFault::TAccess::Execute: return "executing";
    case TForeignFault::TAccess::None: break;
    }
    return "";
}

std::string Describe(const TForeignFault &fault)
{
    char text[256];
    const char *name = FaultName(fault.Code);
    int length = name ? std::snprintf(text, sizeof text, "%s", name)
                      : std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(fault.Code));
    if (fault.Access != TForeignFault::TAccess::None)
        length += std::snprintf(text + length, sizeof text - length, " %s address 0x%08lX", AccessName(fault.Access),
                                static_cast<unsigned long>(fault.AccessAddress));
    std::snprintf(text + length, sizeof text - length, " at 0x%08lX in %s", static_cast<unsigned long>(fault.Address),
                  fault.Module.empty() ? "no module" : fault.Module.c_str());
    return text;
}

} // namespace

TForeignFault::TForeignFault(uint32_t code, uintptr_t address, std::string module, TAccess access,
                             uintptr_t accessAddress)
    : Code(code), Address(address), Module(std::move(module)), Access(access), AccessAddress(accessAddress),
      Text(Describe(*this))
{
}

#ifdef _WIN32

namespace {

// One guarded call's registration on the thread's exception chain. The record comes first: the
// system hands the handler its address.
struct TGuardFrame {
    EXCEPTION_REGISTRATION_RECORD Record;
    void *Resume[5]; // __builtin_setjmp's buffer: where the call was made from
    EXCEPTION_RECORD Exception;
};

NT_TIB *ThreadBlock()
{
    NT_TIB *block;
    asm volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

std::string ModuleOf(uintptr_t address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module) ||
        !GetModuleFileNameA(module, path, MAX_PATH))
        return {};
    std::string name = path;
    return name.substr(name.find_last_of("\\/") + 1);
}

TForeignFault FaultOf(const EXCEPTION_RECORD &record)
{
    TForeignFault::TAccess access = TForeignFault::TAccess::None;
    uintptr_t touched = 0;
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        access = kind == 1 ? TForeignFault::TAccess::Write
                           : kind == 8 ? TForeignFault::TAccess::Execute : TForeignFault::TAccess::Read;
        touched = record.ExceptionInformation[1];
    }
    const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    return TForeignFault(record.ExceptionCode, address, ModuleOf(address), access, touched);
}

// The fault's first pass reaches this frame: unwind the frames above it (the other binary's own
// handlers run), then resume where the call was made, as though it had returned.
EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD *record, void *registration, CONTEXT *, void *)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND | EXCEPTION_NESTED_CALL))
        return ExceptionContinueSearch;
    auto *frame = static_cast<TGuardFrame *>(registration);
    frame->Exception = *record;
    frame->Exception.ExceptionRecord = nullptr;
    RtlUnwind(registration, nullptr, record, nullptr);
    __builtin_longjmp(frame->Resume, 1);
}

// The x87 register stack as the faulting code left it may still hold values; empty it, keeping the
// control word.
void ClearFloatingPointStack()
{
    uint16_t control;
    asm volatile("fnstcw %0\n\tfninit\n\tfldcw %0" : "=m"(control) : : "memory");
}

} // namespace

bool detail::RunGuarded(detail::TThunk thunk, void *call, TForeignFault &fault) noexcept
{
    TGuardFrame frame;
    frame.Record.Handler = GuardHandler;
    NT_TIB *block = ThreadBlock();
    frame.Record.Next = block->ExceptionList;
    if (__builtin_setjmp(frame.Resume) == 0) {
        block->ExceptionList = &frame.Record;
        asm volatile("" ::: "memory");
        thunk(call);
        asm volatile("" ::: "memory");
        block->ExceptionList = frame.Record.Next;
        return true;
    }
    // Resumed by the handler: the unwind left this frame at the head of the chain.
    block = ThreadBlock();
    block->ExceptionList = frame.Record.Next;
    if (frame.Exception.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        _resetstkoflw();
    ClearFloatingPointStack();
    fault = FaultOf(frame.Exception);
    return false;
}

#else

bool detail::RunGuarded(detail::TThunk thunk, void *call, TForeignFault &) noexcept
{
    thunk(call);
    return true;
}

#endif

} // namespace platform
