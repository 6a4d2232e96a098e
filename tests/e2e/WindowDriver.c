/* Drives the host's main window from another process and checks what it shows:
 *   WindowDriver PLUGIN_ROWS LOG_FILE ADDON_WINDOW FILE_NAME SHORT_NAME DESCRIPTION
 * Menus cannot be read from another process under Wine, so the Pause switch and the first add-on
 * entry are reached by their commands; the pause state shows in the window title. ADDON_WINDOW is
 * the caption of the window that the first add-on entry opens. FILE_NAME, of any characters, is
 * that of a loaded plug-in with that SHORT_NAME and DESCRIPTION: the plug-in list and the host's
 * lines show them as they are.
 * The host must have been started with --paused and a job that appends to LOG_FILE every second.
 * Exit code 0 when every check held. */
#include "tests/support/Waits.h"

#include <commctrl.h>
#include <shellapi.h>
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

/* Whether a row of the list view shows `text` in `column`. A list view's messages carry no text
 * across processes, so the item and its text live in the window's own process for the call. */
static int ListColumnShows(HWND list, int column, const wchar_t *text)
{
    typedef struct Cell {
        LVITEMW Item;
        wchar_t Text[MAX_PATH];
    } Cell;
    DWORD id = 0;
    int row, found = 0;
    HANDLE process;
    Cell *remote;
    GetWindowThreadProcessId(list, &id);
    process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    remote = process ? (Cell *)VirtualAllocEx(process, NULL, sizeof(Cell), MEM_COMMIT, PAGE_READWRITE) : NULL;
    for (row = 0; remote && !found && row < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++row) {
        Cell local;
        memset(&local, 0, sizeof local);
        local.Item.iSubItem = column;
        local.Item.pszText = remote->Text;
        local.Item.cchTextMax = MAX_PATH;
        WriteProcessMemory(process, remote, &local, sizeof local, NULL);
        SendMessageW(list, LVM_GETITEMTEXTW, row, (LPARAM)&remote->Item);
        ReadProcessMemory(process, remote, &local, sizeof local, NULL);
        local.Text[MAX_PATH - 1] = 0;
        found = wcscmp(local.Text, text) == 0;
    }
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    if (process)
        CloseHandle(process);
    return found;
}

/* Whether a line of the list box has `text` in it. */
static int ListBoxShows(HWND box, const wchar_t *text)
{
    int line, found = 0;
    for (line = 0; !found && line < SendMessageW(box, LB_GETCOUNT, 0, 0); ++line) {
        wchar_t shown[1024] = L"";
        if (SendMessageW(box, LB_GETTEXTLEN, line, 0) < 1024) {
            SendMessageW(box, LB_GETTEXT, line, (LPARAM)shown);
            found = wcsstr(shown, text) != NULL;
        }
    }
    return found;
}

static int ShowsSchedulerTrace(void *box) { return ListBoxShows((HWND)box, L"Brisvel.dll: job "); }

static int FileExists(void *path) { return GetFileAttributesA((const char *)path) != INVALID_FILE_ATTRIBUTES; }
static int Enabled(void *window) { return IsWindowEnabled((HWND)window); }

int main(int argc, char **argv)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count); /* the names as they are */
    if (argc != 7 || count != 7)
        return 2;
    HWND host = WaitForWindow("BrisvelHostWindow", NULL, NULL, 2 * WAIT_MS); /* the host loads its plug-ins first */
    Expect(host != NULL, "the host window appears");
    if (!host)
        return 1;
    HWND list = FindWindowExA(host, NULL, WC_LISTVIEWA, NULL);
    Expect(list && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == atoi(argv[1]), "one row per loaded plug-in");
    Expect(ListColumnShows(list, 4, wide[4]) && ListColumnShows(list, 0, wide[5]) && ListColumnShows(list, 1, wide[6]),
           "the plug-in list shows the file name, the name and the description");
    HWND lines = FindWindowExA(host, NULL, "LISTBOX", NULL);
    Expect(ListBoxShows(lines, wide[4]) && ListBoxShows(lines, wide[5]) && ListBoxShows(lines, wide[6]),
           "the host's lines show the file name, the name and the description");

    char title[128] = "";
    GetWindowTextA(host, title, sizeof title);
    Expect(strstr(title, "paused") != NULL, "the title says paused");

    Sleep(3000);
    Expect(!FileExists(argv[2]), "nothing runs while paused");
    PostMessageA(host, WM_COMMAND, PauseCommand, 0);
    Expect(WaitUntil(FileExists, argv[2], WAIT_MS), "the job runs once Pause is switched off");
    Expect(WaitUntil(ShowsSchedulerTrace, lines, WAIT_MS), "the host's lines show the scheduler's trace, by module");
    {
        wchar_t accented[MAX_PATH + 32];
        swprintf(accented, sizeof accented / sizeof *accented, L"%ls: started, caf\u00E9 open", wide[4]);
        Expect(ListBoxShows(lines, accented), "the host's lines show a plug-in's OutputDebugStringW line, by module");
    }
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
