/*
 * The smallest complete provider: one condition and one action, each with a configure dialog.
 *
 *   function 0, condition "On chosen weekdays, once a day"
 *       block: 1 byte, bit n set for day n (0 Sunday .. 6 Saturday)
 *       holds on a chosen day unless the job was already signaled on that date
 *   function 1, action "Append a timestamp line"
 *       block: the file name, zero-terminated
 *       appends "YYYY-MM-DD hh:mm:ss" and a line break to the file
 *
 * A block that is missing, too short or unterminated reads as unconfigured: the condition does not
 * hold and the action does nothing. No byte past dataSize is read.
 */
#include "MinimalProvider.h"
#include "brisvel.h"

#include <stdio.h>
#include <string.h>

enum { WEEKDAYS, APPEND_STAMP, FUNCTION_COUNT };

static HINSTANCE Module;

static char *NewText(const char *text)
{
    size_t size = strlen(text) + 1;
    char *block = (char *)GlobalAlloc(GMEM_FIXED, size);
    if (block)
        memcpy(block, text, size);
    return block;
}

/* The host runs without windows (BRISVEL_HOST_HEADLESS=1): no dialog may wait for a user. */
static int HostIsHeadless(void)
{
    char value[2];
    return GetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", value, sizeof value) == 1 && value[0] == '1';
}

/* Hands a new block and description to the caller of a configure routine; the old block goes. */
static BvBool Hand(void **data, int32_t *dataSize, char **description, const void *content, int32_t size,
                   const char *text)
{
    void *block = GlobalAlloc(GMEM_FIXED, (SIZE_T)size);
    if (!block)
        return 0;
    memcpy(block, content, (size_t)size);
    if (*data)
        GlobalFree(*data);
    *data = block;
    *dataSize = size;
    *description = NewText(text);
    return 1;
}

/* ---- the condition ------------------------------------------------------------------------ */

static int SameDate(const SYSTEMTIME *a, const SYSTEMTIME *b)
{
    return a->wYear == b->wYear && a->wMonth == b->wMonth && a->wDay == b->wDay;
}

static int WeekdayHolds(const SYSTEMTIME *lastSignaled, const uint8_t *days, int32_t size)
{
    SYSTEMTIME now;
    if (!days || size < 1)
        return 0;
    GetLocalTime(&now);
    /* lastSignaled is local time, all zeros for a job never signaled: no date matches that. */
    return (days[0] >> now.wDayOfWeek & 1) && !SameDate(lastSignaled, &now);
}

static INT_PTR CALLBACK WeekdaysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    static uint8_t *days; /* one dialog at a time: it is modal */
    int day;
    if (message == WM_INITDIALOG) {
        days = (uint8_t *)lParam;
        for (day = 0; day < 7; ++day)
            CheckDlgButton(dialog, IDC_FIRST_DAY + day, *days >> day & 1 ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        if (LOWORD(wParam) == IDOK)
            for (*days = 0, day = 0; day < 7; ++day)
                if (IsDlgButtonChecked(dialog, IDC_FIRST_DAY + day) == BST_CHECKED)
                    *days |= (uint8_t)(1 << day);
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

static BvBool ConfigureWeekdays(void **data, int32_t *dataSize, char **description)
{
    static const char *const names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    uint8_t days = *data && *dataSize >= 1 ? *(uint8_t *)*data : 0x3E; /* new: Monday to Friday */
    char text[64] = "on";
    int day;
    if (DialogBoxParamA(Module, MAKEINTRESOURCEA(IDD_WEEKDAYS), GetActiveWindow(), WeekdaysProc, (LPARAM)&days) != IDOK)
        return 0;
    for (day = 0; day < 7; ++day)
        if (days >> day & 1)
            strcat(strcat(text, " "), names[day]);
    return Hand(data, dataSize, description, &days, 1, days ? text : "on no day");
}

/* ---- the action --------------------------------------------------------------------------- */

/* A relative name is taken from the host program's folder, whatever the current folder is. The
 * path is put together in UTF-16, so that the folder's name may have any characters; the file name
 * itself is 8-bit text, in the ANSI code page. */
static FILE *OpenToAppend(const char *file)
{
    wchar_t path[MAX_PATH];
    DWORD length = 0;
    if (file[0] != '\\' && file[0] != '/' && file[1] != ':') {
        length = GetModuleFileNameW(NULL, path, MAX_PATH);
        if (length >= MAX_PATH)
            return NULL;
        while (length > 0 && path[length - 1] != L'\\')
            --length;
    }
    if (!MultiByteToWideChar(CP_ACP, 0, file, -1, path + length, (int)(MAX_PATH - length)))
        return NULL; /* too long */
    return _wfopen(path, L"a");
}

static void AppendStamp(const char *file, int32_t size)
{
    SYSTEMTIME now;
    FILE *out;
    if (!file || size < 2 || file[size - 1] != '\0')
        return;
    out = OpenToAppend(file);
    if (!out)
        return;
    GetLocalTime(&now);
    fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
            now.wSecond);
    fclose(out);
}

static INT_PTR CALLBACK FileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    static char *file; /* MAX_PATH bytes */
    if (message == WM_INITDIALOG) {
        file = (char *)lParam;
        SetDlgItemTextA(dialog, IDC_FILE, file);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        if (GetDlgItemTextA(dialog, IDC_FILE, file, MAX_PATH) == 0) {
            MessageBeep(MB_ICONWARNING); /* a file name is needed */
            return TRUE;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

static BvBool ConfigureAppend(void **data, int32_t *dataSize, char **description)
{
    char file[MAX_PATH] = "", text[MAX_PATH + 16];
    const char *old = (const char *)*data;
    if (old && *dataSize >= 2 && *dataSize <= MAX_PATH && old[*dataSize - 1] == '\0')
        strcpy(file, old);
    if (DialogBoxParamA(Module, MAKEINTRESOURCEA(IDD_FILE), GetActiveWindow(), FileProc, (LPARAM)file) != IDOK)
        return 0;
    sprintf(text, "append to %s", file);
    return Hand(data, dataSize, description, file, (int32_t)strlen(file) + 1, text);
}

/* ---- entry points ------------------------------------------------------------------------- */

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        Module = instance;
    return TRUE;
}

void __stdcall GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                             int32_t *second, HICON *icon)
{
    (void)host; /* a provider needs nothing of the host */
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Minimal");
    *description = NewText("The smallest provider: a weekday condition, a timestamp action");
    *first = 0;
    *second = 0;
    *icon = NULL;
}

BvBool __stdcall LoadPlugin(int32_t unused)
{
    (void)unused;
    return 1;
}

void __stdcall UnloadPlugin(int32_t unused) { (void)unused; }

int32_t __stdcall GetFunctionsCount(void) { return FUNCTION_COUNT; }

void __stdcall GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    *kind = index == WEEKDAYS ? BV_KIND_CONDITION : BV_KIND_ACTION;
    *value = 0;
    *name = NewText(index == WEEKDAYS ? "On chosen weekdays, once a day" : "Append a timestamp line");
    *hidden = 0;
}

void __stdcall CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                      int32_t dataSize)
{
    /* *result comes preset to 0 (does not hold). */
    if (functionIndex == WEEKDAYS && WeekdayHolds(lastSignaled, (const uint8_t *)data, dataSize))
        *result = 1;
}

void __stdcall PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data, int32_t dataSize)
{
    (void)result; /* an action's result is ignored */
    if (functionIndex == APPEND_STAMP)
        AppendStamp((const char *)data, dataSize);
}

BvBool __stdcall ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    if (HostIsHeadless())
        return 0; /* no user to answer a dialog: nothing changes */
    if (functionIndex == WEEKDAYS)
        return ConfigureWeekdays(data, dataSize, description);
    if (functionIndex == APPEND_STAMP)
        return ConfigureAppend(data, dataSize, description);
    return 0;
}
