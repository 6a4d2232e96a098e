// The tick timer: a window timer on a hidden message window, so that every message loop of the
// thread (the host's and every modal one) delivers its events. Target only.
#pragma once

#include "sdk/brisvel.h"

#include <functional>

namespace platform {

class TTickTimer {
public:
    // Active at once; the first event comes one interval later.
    explicit TTickTimer(std::function<void()> onTick, UINT intervalMs = 1000);
    ~TTickTimer();
    TTickTimer(const TTickTimer &) = delete;
    // No further events; the timer may then be destroyed later, even from inside its own event.
    void Stop();
    TTickTimer &operator=(const TTickTimer &) = delete;

    // The timer window's procedure, run inside the library's held entry for it.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::function<void()> OnTick;
    HWND Window = nullptr;
};

// Dispatches the messages already waiting in the thread's queue, then returns. A quit message
// ends the pass and is posted again for the loop that owns it.
void ProcessPendingMessages();

} // namespace platform
