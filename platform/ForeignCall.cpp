#include "platform/ForeignCall.h"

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

TFaultHook FaultHook = nullptr;

} // namespace

void SetFaultHook(TFaultHook hook) { FaultHook = hook; }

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
    void *Resume[5];             // __builtin_setjmp's buffer: where the call was made from
    detail::TFaultRecord *Fault; // where the handler leaves what it caught
    uint16_t FpuControl;         // the x87 control word when the call was made
};

EXCEPTION_REGISTRATION_RECORD *ChainHead()
{
    EXCEPTION_REGISTRATION_RECORD *head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD *head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Takes the guard's record off the chain however its frame is left: normally, or by a C++
// exception unwinding through it.
struct TUnlink {
    EXCEPTION_REGISTRATION_RECORD *Next;
    ~TUnlink() { SetChainHead(Next); }
};

// The fault's first pass reaches this frame: unwind the frames above it (the other binary's own
// handlers run), then resume where the call was made, as though it had returned.
EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD *record, void *registration, CONTEXT *, void *)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND | EXCEPTION_NESTED_CALL))
        return ExceptionContinueSearch;
    auto *frame = static_cast<TGuardFrame *>(registration);
    detail::TFaultRecord &fault = *frame->Fault;
    fault.Code = record->ExceptionCode;
    fault.Address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    fault.HasAccess = (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                       record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
                      record->NumberParameters >= 2;
    fault.AccessKind = fault.HasAccess ? static_cast<uint32_t>(record->ExceptionInformation[0]) : 0;
    fault.AccessAddress = fault.HasAccess ? record->ExceptionInformation[1] : 0;
    RtlUnwind(registration, nullptr, record, nullptr);
    __builtin_longjmp(frame->Resume, 1);
}

uint16_t FpuControlWord()
{
    uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

// The faulting code may have left values on the x87 register stack and a precision or rounding of
// its own: the stack is emptied and the control word of the call's start put back.
void ResetFloatingPoint(uint16_t control) { asm volatile("fninit\n\tfldcw %0" : : "m"(control) : "memory"); }

} // namespace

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

bool detail::RunGuarded(TThunk thunk, void *call, TFaultRecord &fault)
{
    TGuardFrame frame;
    frame.Record.Handler = GuardHandler;
    frame.Record.Next = ChainHead();
    frame.Fault = &fault;
    frame.FpuControl = FpuControlWord();
    if (__builtin_setjmp(frame.Resume) == 0) {
        SetChainHead(&frame.Record);
        TUnlink unlink{frame.Record.Next};
        thunk(call);
        return true;
    }
    // Resumed by the handler: the unwind left this frame at the head of the chain.
    SetChainHead(frame.Record.Next);
    if (fault.Code == EXCEPTION_STACK_OVERFLOW)
        _resetstkoflw();
    ResetFloatingPoint(frame.FpuControl);
    return false;
}

void detail::ThrowFault(const TFaultRecord &fault)
{
    using TAccess = TForeignFault::TAccess;
    const TAccess access = !fault.HasAccess            ? TAccess::None
                           : fault.AccessKind == 1      ? TAccess::Write
                           : fault.AccessKind == 8      ? TAccess::Execute
                                                        : TAccess::Read;
    TForeignFault caught(fault.Code, fault.Address, ModuleOf(fault.Address), access, fault.AccessAddress);
    if (FaultHook)
        FaultHook(caught);
    throw caught;
}

#endif

} // namespace platform
