/* Drives the host's window from another process to a fault in an action routine: opens the
 * scheduler's Jobs window through the first add-on entry, runs its first job with "Run now", and
 * prints the text of the message box that the scheduler then shows ("box: ..."); then closes the
 * box, the Jobs window and the host, and the box of warnings the host shows after the unload.
 *   FaultBoxDriver BOX_CAPTION
 * Exit code 0 when every window came and went. */
#include "tests/support/Waits.h"

#include <commctrl.h>
#include <stdio.h>

enum { FirstAddonCommand = 1000, MessageTextId = 0xFFFF };

static int Enabled(void *window) { return IsWindowEnabled((HWND)window); }

static int GiveUp(const char *what)
{
    printf("FAILED: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    HWND host, jobs, list, runNow, box;
    char text[512] = "";
    if (argc != 2)
        return 2;
    host = WaitForWindow("BrisvelHostWindow", NULL, NULL, 2 * WAIT_MS);
    if (!host)
        return GiveUp("the host window did not appear");
    PostMessageA(host, WM_COMMAND, FirstAddonCommand, 0);
    jobs = WaitForWindow(NULL, "Quorvane Sheduler", NULL, WAIT_MS);
    if (!jobs)
        return GiveUp("the Jobs window did not open");
    list = FindWindowExA(jobs, NULL, WC_LISTVIEWA, NULL);
    runNow = FindWindowExA(jobs, NULL, "Button", "Run now");
    if (!list || !runNow)
        return GiveUp("the Jobs window has no job list or no Run now button");
    PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0); /* focuses the first job */
    if (!WaitUntil(Enabled, runNow, WAIT_MS))
        return GiveUp("Run now was not enabled by a focused job");
    PostMessageA(runNow, BM_CLICK, 0, 0);
    box = WaitForWindow("#32770", argv[1], NULL, WAIT_MS);
    if (!box)
        return GiveUp("no message box came");
    GetDlgItemTextA(box, MessageTextId, text, sizeof text);
    printf("box: %s\n", text);
    fflush(stdout);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (!WaitUntilClosed(box, WAIT_MS))
        return GiveUp("the message box did not close");
    PostMessageA(jobs, WM_CLOSE, 0, 0);
    if (!WaitUntilClosed(jobs, WAIT_MS))
        return GiveUp("the Jobs window did not close");
    PostMessageA(host, WM_CLOSE, 0, 0);
    /* The provider's UnloadPlugin faults too, and the host shows the unload's warnings. */
    box = WaitForWindow("#32770", "Brisvel host: after the plug-ins' unload", NULL, WAIT_MS);
    if (!box)
        return GiveUp("the host did not show the warnings of the unload");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}
