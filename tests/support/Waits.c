#include "tests/support/Waits.h"

#include <stdio.h>
#include <stdlib.h>

int WaitUntil(int (*holds)(void *context), void *context, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!holds(context)) {
        if (GetTickCount() - start >= ms)
            return holds(context);
        Sleep(20);
    }
    return 1;
}

typedef struct WindowQuery {
    const char *Class;
    const char *Caption;
    int (*Accept)(HWND window);
    HWND Found;
} WindowQuery;

static int FindShown(void *context)
{
    WindowQuery *query = (WindowQuery *)context;
    HWND window = NULL;
    /* A window being closed is hidden first; it may still carry the caption of the next one. */
    while ((window = FindWindowExA(NULL, window, query->Class, query->Caption)) != NULL)
        if (IsWindowVisible(window) && (!query->Accept || query->Accept(window))) {
            query->Found = window;
            return 1;
        }
    return 0;
}

HWND WaitForWindow(const char *windowClass, const char *caption, int (*accept)(HWND window), DWORD ms)
{
    WindowQuery query = {windowClass, caption, accept, NULL};
    return WaitUntil(FindShown, &query, ms) ? query.Found : NULL;
}

static int Closed(void *window) { return !IsWindow((HWND)window) || !IsWindowVisible((HWND)window); }

int WaitUntilClosed(HWND window, DWORD ms) { return WaitUntil(Closed, window, ms); }

static BOOL CALLBACK CloseIfOwn(HWND window, LPARAM open)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        ++*(int *)open;
    }
    return TRUE;
}

static int NoneOpen(void *unused)
{
    int open = 0;
    (void)unused;
    EnumWindows(CloseIfOwn, (LPARAM)&open);
    return open == 0;
}

int CloseOwnWindows(DWORD ms) { return WaitUntil(NoneOpen, NULL, ms); }

/* A window that does not close ends the program: the modal call would never return. */
static void CloseOrEnd(void)
{
    if (CloseOwnWindows(WAIT_MS))
        return;
    printf("driver: windows still open %d s after they were told to close: ending the program\n", WAIT_MS / 1000);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
}

struct TestDriver {
    HANDLE Thread;
    HANDLE Returned; /* the modal call has returned */
    HANDLE Watchdog;
    DWORD Ms;
    volatile LONG TimedOut;
};

/* Fires when the modal call has not returned in time: the driver hangs, or it ended and left a
 * window open. */
static DWORD WINAPI Watch(LPVOID context)
{
    TestDriver *driver = (TestDriver *)context;
    if (WaitForSingleObject(driver->Returned, driver->Ms) == WAIT_TIMEOUT) {
        InterlockedExchange(&driver->TimedOut, 1);
        printf("driver: the modal call has not returned after %lu s: closing every window\n",
               (unsigned long)(driver->Ms / 1000));
        fflush(stdout);
        CloseOrEnd();
    }
    return 0;
}

TestDriver *StartDriver(LPTHREAD_START_ROUTINE drive, void *context, DWORD ms)
{
    TestDriver *driver = (TestDriver *)calloc(1, sizeof *driver);
    if (driver) {
        driver->Ms = ms;
        driver->Returned = CreateEventA(NULL, TRUE, FALSE, NULL);
        driver->Thread = CreateThread(NULL, 0, drive, context, 0, NULL);
        driver->Watchdog = driver->Thread && driver->Returned ? CreateThread(NULL, 0, Watch, driver, 0, NULL) : NULL;
    }
    if (!driver || !driver->Watchdog) {
        printf("driver: no thread for it\n");
        fflush(stdout);
        exit(3);
    }
    return driver;
}

/* Waits for `object` while serving this thread's messages: a thread being waited for may be
 * sending one to a window of this thread. */
static int PumpUntilSignaled(HANDLE object, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        MSG message;
        if (MsgWaitForMultipleObjects(1, &object, FALSE, spent < ms ? ms - spent : 0, QS_ALLINPUT) == WAIT_OBJECT_0)
            return 1;
        if (spent >= ms)
            return 0;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

int FinishDriver(TestDriver *driver)
{
    DWORD code = 1;
    SetEvent(driver->Returned);
    if (!PumpUntilSignaled(driver->Thread, WAIT_MS)) {
        printf("driver: still running %d s after the modal call returned: ending the program\n", WAIT_MS / 1000);
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    GetExitCodeThread(driver->Thread, &code);
    /* The watchdog ends at once, or after closing the windows. */
    PumpUntilSignaled(driver->Watchdog, 2 * WAIT_MS);
    if (driver->TimedOut)
        code = 1;
    CloseHandle(driver->Thread);
    CloseHandle(driver->Watchdog);
    CloseHandle(driver->Returned);
    free(driver);
    return code == 0;
}

void DriverGiveUp(const char *what)
{
    printf("driver: gave up: %s\n", what);
    fflush(stdout);
    CloseOrEnd();
    ExitThread(1);
}
