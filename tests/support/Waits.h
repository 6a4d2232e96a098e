/*
 * Bounded waits for the tests under Wine. Every wait ends at its deadline; the caller then fails
 * with a message naming what it waited for. A driver thread works the windows of a modal call
 * made on the test's own thread; when it cannot go on, or does not end in time, every window of
 * the process is closed, so that the modal call returns and the test fails instead of hanging.
 */
#ifndef WAITS_H
#define WAITS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The deadline of one wait for a window, a file or a process: a window can take seconds to open
 * under Wine on a busy machine, and a wait that passes ends as soon as it holds, so the deadline
 * is far beyond that. */
#define WAIT_MS 30000

/* Polls `holds(context)` until it is nonzero or `ms` have passed; its last answer. */
int WaitUntil(int (*holds)(void *context), void *context, DWORD ms);

/* A visible top-level window of the class and caption (NULL: any) that `accept` (NULL: any)
 * takes, once there is one within `ms`; NULL otherwise. */
HWND WaitForWindow(const char *windowClass, const char *caption, int (*accept)(HWND window), DWORD ms);

/* Whether the window is hidden or destroyed within `ms`. */
int WaitUntilClosed(HWND window, DWORD ms);

/* Closes every visible top-level window of this process, again and again, until none is left or
 * `ms` have passed; whether none is left. */
int CloseOwnWindows(DWORD ms);

typedef struct TestDriver TestDriver;

/* Runs drive(context) on a thread of its own, for the one modal call the caller makes next.
 * Should that call not have returned within `ms` (FinishDriver not called), every window of the
 * process is closed. */
TestDriver *StartDriver(LPTHREAD_START_ROUTINE drive, void *context, DWORD ms);

/* After the modal call has returned: waits for the driver (serving the messages it may send
 * meanwhile) and frees it. Nonzero when the driver ended in time with exit code 0. */
int FinishDriver(TestDriver *driver);

/* For the driver thread, when it cannot go on (what it waited for did not come): says why, closes
 * every window of the process and ends the thread with exit code 1. */
void DriverGiveUp(const char *what);

#ifdef __cplusplus
}
#endif

#endif
