// Lets a frame learn that a structured exception abandons it. On the target such an exception, raised
// by another binary's code, passes through this library's frames without running their destructors;
// the guard registers a handler on the thread's exception chain that runs while the frame is unwound.
// Natively only C++ exceptions exist, and destructors cover them: the guard does nothing there.
#pragma once

#include "brisvel.h"

namespace platform {

// Must live on the stack, in the frame it guards.
class TUnwindGuard {
public:
    using TOnUnwind = void (*)(void *context);
    TUnwindGuard(TOnUnwind onUnwind, void *context);
    ~TUnwindGuard();
    TUnwindGuard(const TUnwindGuard &) = delete;
    TUnwindGuard &operator=(const TUnwindGuard &) = delete;

#ifdef _WIN32
    // First member: the system hands the handler the address of the record.
    EXCEPTION_REGISTRATION_RECORD Record;
#endif
    TOnUnwind OnUnwind;
    void *Context;
};

} // namespace platform
