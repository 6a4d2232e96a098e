/* The chosen line of a list as the screen shows it: in the highlight colour while the list has the
 * focus, and plainly apart from the window's colour without it, whatever way the list is told to
 * draw it. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

#include <stdlib.h>

/* The grey a colour (0x00RRGGBB) shows, 0 to 255. */
static int Grey(uint32_t rgb)
{
    return (int)((((rgb >> 16) & 0xFF) * 30 + ((rgb >> 8) & 0xFF) * 59 + (rgb & 0xFF) * 11) / 100);
}

static uint32_t FromColorRef(COLORREF colour)
{
    return ((uint32_t)GetRValue(colour) << 16) | ((uint32_t)GetGValue(colour) << 8) | GetBValue(colour);
}

/* Where a line shows its fill and no text: near its right end, half-way down (client coordinates). */
static POINT FillPoint(HWND list, int line)
{
    RECT bounds;
    POINT at;
    bounds.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&bounds);
    at.x = bounds.right - Scaled(6);
    at.y = (bounds.top + bounds.bottom) / 2;
    return at;
}

/* The colour the screen shows at a point of the window's client area. */
static uint32_t ScreenAt(HWND window, POINT at)
{
    RECT spot;
    Picture picture;
    uint32_t colour;
    ClientToScreen(window, &at);
    SetRect(&spot, at.x, at.y, at.x + 1, at.y + 1);
    picture = TakePicture(spot);
    colour = PixelAt(&picture, 0, 0);
    FreePicture(&picture);
    return colour;
}

/* The unfocused chosen line differs clearly from the window, and is no highlight. */
static void CheckUnfocusedFill(uint32_t fill, const char *after)
{
    const uint32_t window = FromColorRef(GetSysColor(COLOR_WINDOW));
    const int contrast = abs(Grey(window) - Grey(fill));
    if (contrast < 30 || fill == FromColorRef(GetSysColor(COLOR_HIGHLIGHT)))
        printf("%s, the chosen line shows %06x on a window of %06x\n", after, (unsigned)fill, (unsigned)window);
    CHECK(contrast >= 30);
    CHECK(fill != FromColorRef(GetSysColor(COLOR_HIGHLIGHT)));
}

/* Asks the form to draw one line with `action` alone, over a fill of magenta; answers what the
 * line shows afterwards at its fill point. */
static uint32_t DrawnFor(HWND window, HWND list, int line, UINT action)
{
    DRAWITEMSTRUCT item;
    HDC dc = GetDC(list);
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    POINT at = FillPoint(list, line);
    COLORREF shown;
    memset(&item, 0, sizeof item);
    item.CtlType = ODT_LISTVIEW;
    item.CtlID = (UINT)GetDlgCtrlID(list);
    item.itemID = (UINT)line;
    item.itemAction = action;
    item.itemState = ODS_SELECTED;
    item.hwndItem = list;
    item.hDC = dc;
    item.rcItem.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&item.rcItem);
    FillRect(dc, &item.rcItem, magenta);
    SendMessageA(window, WM_DRAWITEM, item.CtlID, (LPARAM)&item);
    shown = GetPixel(dc, at.x, at.y);
    DeleteObject(magenta);
    ReleaseDC(list, dc);
    return FromColorRef(shown);
}

static DWORD WINAPI DriveSelectionShown(LPVOID unused)
{
    HWND window = WaitWindow("Quorvane Sheduler"), list;
    uint32_t unfocused;
    (void)unused;
    list = NthChild(window, "SysListView32", 0);
    SetCursorPos(0, 0); /* no tip over the line */
    SelectLine(list, 1);
    Settle(window);
    CHECK(Focused() == list);
    Sleep(200);
    CHECK_EQ_INT(ScreenAt(list, FillPoint(list, 1)), FromColorRef(GetSysColor(COLOR_HIGHLIGHT)));

    FocusOn(window, Button(window, "Add"));
    Sleep(200);
    unfocused = ScreenAt(list, FillPoint(list, 1));
    CheckUnfocusedFill(unfocused, "with the focus on Add");

    /* A change of selection alone is drawn as the whole line is. */
    CHECK_EQ_INT(DrawnFor(window, list, 1, ODA_SELECT), unfocused);
    CHECK_EQ_INT(DrawnFor(window, list, 1, ODA_DRAWENTIRE), unfocused);
    CloseWithEnter(window);
    return 0;
}

void ChosenLineShowsWithAndWithoutTheFocus(void)
{
    IJob *job;
    Start();
    job = VisibleJob("Backup");
    job->lpVtbl->Release(job);
    job = VisibleJob("Reminder");
    job->lpVtbl->Release(job);
    WorkJobsWindow(DriveSelectionShown);
    Stop();
}
