/* Drives the host's main window from another process and checks what it shows:
 *   WindowDriver PLUGIN_ROWS LOG_FILE ADDON_WINDOW
 * Menus cannot be read from another process under Wine, so the Pause switch and the first add-on
 * entry are reached by their commands; the pause state shows in the window title. ADDON_WINDOW is
 * the caption of the window that the first add-on entry opens.
 * The host must have been started with --paused and a job that appends to LOG_FILE every second.
 * Exit code 0 when every check held. */
#include <windows.h>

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

static HWND WaitForHost(void)
{
    for (int i = 0; i < 1000; ++i) {
        HWND window = FindWindowA("BrisvelHostWindow", NULL);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(20);
    }
    return NULL;
}

static int FileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    HWND host = WaitForHost();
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
    for (int i = 0; i < 250 && !FileExists(argv[2]); ++i)
        Sleep(20);
    Expect(FileExists(argv[2]), "the job runs once Pause is switched off");
    GetWindowTextA(host, title, sizeof title);
    Expect(strstr(title, "paused") == NULL, "the title no longer says paused");

    PostMessageA(host, WM_COMMAND, FirstAddonCommand, 0);
    HWND addon = NULL;
    for (int i = 0; i < 500 && !(addon = FindWindowA(NULL, argv[3])); ++i)
        Sleep(20);
    Expect(addon != NULL, "the add-on entry opens its plug-in's window");
    Expect(!IsWindowEnabled(host), "the host window waits while the plug-in's window is open");
    if (addon)
        PostMessageA(addon, WM_CLOSE, 0, 0);
    for (int i = 0; i < 250 && !IsWindowEnabled(host); ++i)
        Sleep(20);
    Expect(IsWindowEnabled(host), "the host window is back once it closes");

    PostMessageA(host, WM_CLOSE, 0, 0);
    return failures ? 1 : 0;
}
