/*
 * Turns the WM_TIMER messages of a message-only window into calls of a callback. The constructor
 * stores the object's address in the window, and the window procedure reads it back for each
 * event. Messages enter through BvTickTimerProc, whose body forwards them to
 * TTickTimer::WindowProc. Events arrive only while the thread that made the timer dispatches
 * messages.
 */
#include "platform/TickTimer.h"

#include "platform/LibraryHold.h"

extern "C" {
// The window class's procedure: the tick may unload the library (see LibraryHold.h).
LRESULT CALLBACK BvTickTimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BvTickTimerBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::TTickTimer::WindowProc(window, message, wParam, lParam);
}
}
// The four 4-byte arguments of a window procedure make the 16 bytes.
BV_HELD_STDCALL(BvTickTimerProc, BvTickTimerBody, 16);

namespace platform {

namespace {

const char *const WindowClass = "BrisvelTickTimer";
const UINT_PTR TimerId = 1;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    // An address inside this code selects the module that contains it, rather than the host's
    // executable; the reference count stays as it was, so the lookup does not keep the library
    // loaded.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

} // namespace

TTickTimer::TTickTimer(std::function<void()> onTick, UINT intervalMs) : OnTick(std::move(onTick))
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = BvTickTimerProc;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = WindowClass;
    RegisterClassA(&windowClass); // fails harmlessly when another timer registered it already
    Window = CreateWindowExA(0, WindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (!Window)
        return;
    // Messages sent during CreateWindowExA come before this and find no object, so they go to
    // DefWindowProcA.
    SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!SetTimer(Window, TimerId, intervalMs, nullptr)) {
        DestroyWindow(Window);
        Window = nullptr;
    }
}

void TTickTimer::Stop()
{
    if (Window)
        KillTimer(Window, TimerId);
}

TTickTimer::~TTickTimer()
{
    if (Window) {
        KillTimer(Window, TimerId);
        DestroyWindow(Window);
    }
    // A library's window classes outlive its unloading unless given back.
    UnregisterClassA(WindowClass, ThisModule());
}

LRESULT CALLBACK TTickTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == TimerId)
        if (auto *timer = reinterpret_cast<TTickTimer *>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
            // Declared before the copy so that it goes after it, once the copied callback has been
            // destroyed.
            TLibraryHold hold;
            // A copy: the tick may destroy this timer.
            const std::function<void()> onTick = timer->OnTick;
            onTick();
            return 0;
        }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ProcessPendingMessages()
{
    MSG message;
    // The null window takes messages for any window of this thread and those posted to the thread
    // itself.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

} // namespace platform
