#include "host/FaultWatch.h"

#include "platform/WideText.h"

#include <string>

namespace {

TFaultWatch *Watch = nullptr; // one per process: the host's

// The file name of a module, as UTF-8.
std::string ModuleName(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, length < MAX_PATH ? length : 0);
    return platform::Utf8Text(name.substr(name.find_last_of(L"\\/") + 1));
}

platform::TForeignFault FaultOf(const EXCEPTION_RECORD &record, HMODULE module)
{
    using TAccess = platform::TForeignFault::TAccess;
    const bool memory =
        (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2;
    const ULONG_PTR kind = memory ? record.ExceptionInformation[0] : 0;
    const TAccess access = !memory     ? TAccess::None
                           : kind == 1 ? TAccess::Write
                           : kind == 8 ? TAccess::Execute
                                       : TAccess::Read;
    return platform::TForeignFault(record.ExceptionCode, reinterpret_cast<uintptr_t>(record.ExceptionAddress),
                                   ModuleName(module), access, memory ? record.ExceptionInformation[1] : 0);
}

} // namespace

TFaultWatch::TFaultWatch(TReport report)
    : Report_(std::move(report)), Thread_(GetCurrentThreadId()), Registration_(AddVectoredExceptionHandler(1, Handler))
{
    Watch = this;
}

TFaultWatch::~TFaultWatch()
{
    if (Registration_)
        RemoveVectoredExceptionHandler(Registration_);
    Watch = nullptr;
}

// Only looks: the search for a handler goes on as though this one were not there. A stack overflow
// leaves too little stack to report on; a fault inside a report is left alone.
LONG CALLBACK TFaultWatch::Handler(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    TFaultWatch *watch = Watch;
    // OutputDebugString tells a debugger by an exception of its own: a trace line, not a fault.
    const bool traceLine = record.ExceptionCode == 0x40010006 || record.ExceptionCode == 0x4001000A;
    if (!watch || watch->Reporting_ || GetCurrentThreadId() != watch->Thread_ ||
        record.ExceptionCode == EXCEPTION_STACK_OVERFLOW || traceLine)
        return EXCEPTION_CONTINUE_SEARCH;
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(record.ExceptionAddress), &module)) {
        watch->Reporting_ = true;
        try {
            watch->Report_(module, FaultOf(record, module));
        } catch (...) {
        }
        watch->Reporting_ = false;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}
