/* Drives the host's main window from another process and checks what it shows:
 *   WindowDriver PLUGIN_ROWS LOG_FILE ADDON_WINDOW
 * Menus cannot be read from another process under Wine, so the Pause switch and the first add-on
 * entry are reached by their commands; the pause state shows in the window title. ADDON_WINDOW is
 * the caption of the window that the first add-on entry opens.
 * The host must have been started with --paused and a job that appends to LOG_FILE every second.
 * Exit code 0 when every check held. */
#include "Waits.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { PauseCommand = 1, FirstAddonCommand = 1000 };

static int failures = 0;

static void Expect(int ok, const char *what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += !ok;
}

static int FileExists(void *path) { return GetFileAttributesA((const char *)path) != INVALID_FILE_ATTRIBUTES; }
static int Enabled(void *window) { return IsWindowEnabled((HWND)window); }

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    HWND host = WaitForWindow("BrisvelHostWindow", NULL, NULL, 2 * WAIT_MS); /* the host loads its plug-ins first */
    Expect(host != NULL, "the host window appears");
    if (!host)
        return 1;
    HWND list = FindWindowExA(host, NULL, WC_LISTVIEWA, NULL);
    Expect(list && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == atoi(argv[1]), "one row per loaded plug-in");

    char title[128] = "";
    GetWindowTextA(host, title, sizeof title);
    Expect(strstr(title, "paused") != NULL, "the title says paused");

    Sleep(3000);
    Expect(!FileExists(argv[2]), "nothing runs while paused");
    PostMessageA(host, WM_COMMAND, PauseCommand, 0);
    Expect(WaitUntil(FileExists, argv[2], WAIT_MS), "the job runs once Pause is switched off");
    GetWindowTextA(host, title, sizeof title);
    Expect(strstr(title, "paused") == NULL, "the title no longer says paused");

    PostMessageA(host, WM_COMMAND, FirstAddonCommand, 0);
    HWND addon = WaitForWindow(NULL, argv[3], NULL, WAIT_MS);
    Expect(addon != NULL, "the add-on entry opens its plug-in's window");
    Expect(!IsWindowEnabled(host), "the host window waits while the plug-in's window is open");
    if (addon)
        PostMessageA(addon, WM_CLOSE, 0, 0);
    Expect(WaitUntil(Enabled, host, WAIT_MS), "the host window is back once it closes");

    PostMessageA(host, WM_CLOSE, 0, 0);
    return failures ? 1 : 0;
}
