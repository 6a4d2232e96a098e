/*
 * Each guard links its record in at the head of the thread's handler chain and unlinks it when
 * destroyed, so guards must end in the reverse order of their construction.
 */
#include "UnwindGuard.h"

#include <cstddef>

namespace platform {

#ifdef _WIN32

namespace {

EXCEPTION_DISPOSITION NTAPI UnwindHandler(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *)
{
    // The first pass over the chain, which only searches for a handler, sets neither flag; the
    // callback waits until the frame is really being abandoned.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        auto *guard = reinterpret_cast<TUnwindGuard *>(static_cast<char *>(frame) - offsetof(TUnwindGuard, Record));
        guard->OnUnwind(guard->Context);
    }
    return ExceptionContinueSearch;
}

// The thread's information block, whose first word heads the exception handler chain.
NT_TIB *ThreadBlock()
{
    NT_TIB *block;
    asm volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

} // namespace

TUnwindGuard::TUnwindGuard(TOnUnwind onUnwind, void *context) : OnUnwind(onUnwind), Context(context)
{
    Record.Handler = UnwindHandler;
    Record.Next = ThreadBlock()->ExceptionList;
    ThreadBlock()->ExceptionList = &Record;
    // Keeps the compiler from moving the guarded code's memory accesses ahead of the registration.
    asm volatile("" ::: "memory");
}

TUnwindGuard::~TUnwindGuard()
{
    asm volatile("" ::: "memory");
    ThreadBlock()->ExceptionList = Record.Next;
}

#else

TUnwindGuard::TUnwindGuard(TOnUnwind onUnwind, void *context) : OnUnwind(onUnwind), Context(context) {}
TUnwindGuard::~TUnwindGuard() = default;

#endif

} // namespace platform
