// Sees every fault on the host's thread as it is raised, before any handler runs, and reports
// those raised in a module's own code. The routines the host hands out are the plug-ins' own
// exports, so a fault in one meets its caller's guard (the scheduler's, say) without passing
// through the host: this is how the host still learns whose fault it was.
#pragma once

#include "platform/ForeignCall.h"

#include <windows.h>

#include <functional>

class TFaultWatch {
  public:
    using TReport = std::function<void(HMODULE module, const platform::TForeignFault &fault)>;
    // Watches the calling thread until destroyed; `report` gets the module holding the faulting
    // instruction and the fault.
    explicit TFaultWatch(TReport report);
    ~TFaultWatch();
    TFaultWatch(const TFaultWatch &) = delete;
    TFaultWatch &operator=(const TFaultWatch &) = delete;

  private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *exception);

    TReport Report_;
    DWORD Thread_;
    void *Registration_;
    bool Reporting_ = false;
};
