/* The fixture of the window tests: the fake host with its plug-ins, the driver's tools and what
 * the tests read from the screen. */
#include "tests/dll/UiFixture.h"

#include <stdlib.h>
#include <string.h>

BrisvelDll Dll;
FakeHost Host;
IJobList *Jobs;
int Shots;
int Dpi = 96;
DWORD GuiThread;

/* A test that cannot go on. */
void Fail(const char *what)
{
    printf("test: %s\n", what);
    fflush(stdout);
    ExitProcess(3);
}

/* ---- the driver's tools ---- */

/* Pixels at 96 dpi, as the windows scale them to the screen's dpi. */
int Scaled(int pixels) { return MulDiv(pixels, Dpi, 96); }

void GiveUp(const char *format, const char *what)
{
    char message[256];
    snprintf(message, sizeof message, format, what);
    DriverGiveUp(message);
}

HWND WaitClassWindow(const char *windowClass, const char *caption)
{
    HWND window = WaitForWindow(windowClass, caption, NULL, WAIT_MS);
    if (!window)
        GiveUp("the window \"%s\" did not open", caption);
    return window;
}

HWND WaitWindow(const char *caption) { return WaitClassWindow("BrisvelForm", caption); }

void WaitGone(HWND window)
{
    char caption[128] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (!WaitUntilClosed(window, WAIT_MS))
        GiveUp("the window \"%s\" stayed open", caption);
}

/* The n-th child (from 0, in tab order) of a window class. */
HWND NthChild(HWND form, const char *windowClass, int n)
{
    HWND child = NULL;
    do
        child = FindWindowExA(form, child, windowClass, NULL);
    while (child && n-- > 0);
    return child;
}

HWND Button(HWND form, const char *caption)
{
    HWND button = FindWindowExA(form, NULL, "Button", caption);
    if (!button)
        GiveUp("no button \"%s\"", caption);
    return button;
}

/* Posted, so that a click that opens a modal window does not hold the driver. */
void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

/* A click that opens nothing: done when it returns. */
void Click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

/* The control that has the keyboard focus on the GUI thread. */
HWND Focused(void)
{
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GuiThread, &info);
    return info.hwndFocus;
}

void Key(HWND target, WPARAM key) { PostMessageA(target, WM_KEYDOWN, key, 0); }

/* Lets the GUI thread work through what was posted. */
void Settle(HWND form)
{
    Sleep(100);
    SendMessageA(form, WM_NULL, 0, 0);
}

void FocusOn(HWND form, HWND control)
{
    PostMessageA(form, WM_NEXTDLGCTL, (WPARAM)control, TRUE);
    Settle(form);
}

void CloseWithEnter(HWND window)
{
    HWND list = NthChild(window, "SysListView32", 0);
    FocusOn(window, list);
    Key(list, VK_RETURN);
    WaitGone(window);
}

/* In the Job properties dialog: AddBtn1, then OK in the chooser, which takes its first line. */
void AddFirstCondition(HWND dialog)
{
    HWND chooser;
    Press(NthChild(dialog, "Button", 0));
    chooser = WaitWindow("Available conditions");
    Press(Button(chooser, "OK"));
    WaitGone(chooser);
}

int LineCount(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

const char *LineText(HWND list, int position)
{
    static char text[256];
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.pszText = text;
    item.cchTextMax = sizeof text;
    text[0] = 0;
    SendMessageA(list, LVM_GETITEMTEXTA, position, (LPARAM)&item);
    return text;
}

void SelectLine(HWND list, int position)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, position, (LPARAM)&item);
}

static int Taken(void *path) { return GetFileAttributesA((const char *)path) == INVALID_FILE_ATTRIBUTES; }

void Shot(HWND window, const char *name)
{
    char path[64];
    RECT rect;
    FILE *file;
    if (!Shots)
        return;
    SetCursorPos(0, 0); /* no hint in the picture */
    Settle(window);
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    GetWindowRect(window, &rect);
    snprintf(path, sizeof path, "%s.rect", name);
    file = fopen(path, "w");
    if (!file)
        GiveUp("%s cannot be written", path);
    fprintf(file, "%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top);
    fclose(file);
    if (!WaitUntil(Taken, path, 3 * WAIT_MS))
        GiveUp("no picture was taken of %s", path);
}

/* ---- what the fake host's plug-ins do ---- */

/* The condition holds once the driver says so. */
volatile LONG SignalNow;

void BV_CALL CheckWhenSignalled(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                       int32_t size)
{
    (void)index;
    (void)lastSignaled;
    (void)data;
    (void)size;
    *result = SignalNow != 0;
}

IJob *VisibleJob(const char *name)
{
    IJob *job = NULL;
    IJobSetup *setup = NULL;
    Jobs->lpVtbl->NewJob(&job, Jobs);
    job->lpVtbl->QueryInterface(job, &IID_IJobSetup, (void **)&setup);
    setup->lpVtbl->SetName(setup, FakeText(name));
    setup->lpVtbl->SetHidden(setup, 0);
    setup->lpVtbl->Release(setup);
    return job;
}

/* The job file beside the program: the plug-in reads it at load and writes it at unload. */
void RemoveJobFile(void)
{
    SetFileAttributesA(JobFileBesideTest(), FILE_ATTRIBUTE_NORMAL); /* a test that stopped half-way */
    DeleteFileA(JobFileBesideTest());
}

void LoadHost(void)
{
    Dll = BrisvelLoad();
    FakeHostInit(&Host);
}

void BeginHost(void)
{
    RemoveJobFile();
    LoadHost();
}

void StartDll(void)
{
    if (!BrisvelStart(&Dll, &Host.Host))
        Fail("LoadPlugin");
    Jobs = NULL;
    Dll.ControlGate(&Jobs);
    if (!Jobs)
        Fail("ControlGate");
}

void Start(void)
{
    FakePlugin *timers, *messages;
    BeginHost();
    timers = FakeHostAddPlugin(&Host, 7);
    timers->Check = CheckWhenSignalled;
    FakePluginAddFunction(timers, 2, BV_KIND_CONDITION, "Every N seconds")->Configure = FakeConfigureEvery;
    FakePluginAddFunction(timers, 3, BV_KIND_CONDITION, "Daily at HH:MM")->Configure = FakeConfigureEvery;
    messages = FakeHostAddPlugin(&Host, 9);
    FakePluginAddFunction(messages, 1, BV_KIND_ACTION, "Show message")->Configure = FakeConfigureMessage;
    StartDll();
}

void Unload(void)
{
    Jobs->lpVtbl->Release(Jobs);
    Dll.UnloadPlugin(0);
    BrisvelFree(&Dll);
    FakeHostDone(&Host);
}

void Stop(void)
{
    Unload();
    RemoveJobFile();
}

/* A driver for the modal call that follows. */
TestDriver *Drive(LPTHREAD_START_ROUTINE driver) { return StartDriver(driver, NULL, 60000); }

void Finish(TestDriver *driver) { CHECK(FinishDriver(driver)); }

void WorkJobsWindow(LPTHREAD_START_ROUTINE driver)
{
    TestDriver *running = Drive(driver);
    Dll.InvokeAddon();
    Finish(running);
}

/* ---- what the controls themselves show, and real input ---- */

/* A line's check box as the list shows it: 0 none, 1 clear, 2 checked. */
int Mark(HWND list, int line)
{
    return (int)((UINT)SendMessageA(list, LVM_GETITEMSTATE, line, LVIS_STATEIMAGEMASK) >> 12);
}

int NextLine(HWND list, UINT flags) { return (int)SendMessageA(list, LVM_GETNEXTITEM, -1, flags); }

/* Keys and clicks as the keyboard and the mouse give them, to the window in front. */
void Type(WORD key)
{
    keybd_event((BYTE)key, 0, 0, 0);
    keybd_event((BYTE)key, 0, KEYEVENTF_KEYUP, 0);
}

void ClickAt(HWND window, POINT at)
{
    ClientToScreen(window, &at);
    SetCursorPos(at.x, at.y);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

/* Where the list shows a line's check box, in its client area. */
POINT BoxOf(HWND list, int line)
{
    RECT bounds;
    LVHITTESTINFO hit;
    bounds.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&bounds);
    memset(&hit, 0, sizeof hit);
    for (hit.pt.x = bounds.left, hit.pt.y = (bounds.top + bounds.bottom) / 2; hit.pt.x < bounds.right; ++hit.pt.x)
        if (SendMessageA(list, LVM_HITTEST, 0, (LPARAM)&hit) == line && (hit.flags & LVHT_ONITEMSTATEICON))
            return hit.pt;
    Fail("no check box on the line");
    return hit.pt;
}

/* ---- where the controls stand ---- */

static RECT PlaceOf(HWND form, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(NULL, form, (POINT *)&rect, 2);
    return rect;
}

/* The control's text fits in it, in the font it shows it with: nothing is cut. */
static void CheckTextFits(HWND control, const char *windowClass)
{
    char text[256];
    RECT client, need;
    HDC dc;
    HGDIOBJ old;
    LONG style = GetWindowLongA(control, GWL_STYLE);
    int room;
    GetWindowTextA(control, text, sizeof text);
    if (!text[0] || strcmp(windowClass, "Edit") == 0 || strcmp(windowClass, "ComboBox") == 0)
        return;
    GetClientRect(control, &client);
    room = client.right;
    if (strcmp(windowClass, "Button") == 0) {
        BUTTON_IMAGELIST images;
        int cx = 0, cy = 0;
        memset(&images, 0, sizeof images);
        if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
            room -= GetSystemMetrics(SM_CXMENUCHECK) + 4; /* the box and the gap before the caption */
        else if (SendMessageA(control, BCM_GETIMAGELIST, 0, (LPARAM)&images) && images.himl &&
                 ImageList_GetIconSize(images.himl, &cx, &cy))
            room -= 2 * GetSystemMetrics(SM_CXEDGE) + images.margin.left + cx + images.margin.right;
    }
    dc = GetDC(control);
    old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    need = client;
    need.right = room;
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_NOPREFIX | (style & SS_CENTER ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (need.right > room || need.bottom > client.bottom)
        printf("%s \"%s\" needs %ldx%ld, has %dx%ld\n", windowClass, text, need.right, need.bottom, room, client.bottom);
    CHECK(need.right <= room && need.bottom <= client.bottom);
}

/* Lays each control against its place and checks that its text fits. */
void CheckPlaces(HWND form, const Place *places, size_t count)
{
    size_t i;
    for (i = 0; i < count; ++i) {
        const Place *p = &places[i];
        HWND control = NthChild(form, p->Class, p->Nth);
        RECT at;
        int placed, grows, width, height;
        if (!control) {
            printf("no %s %d\n", p->Class, p->Nth);
            CHECK(control != NULL);
            continue;
        }
        at = PlaceOf(form, control);
        /* A label grows where its text needs the room (a face's sizes do not scale exactly). */
        grows = strcmp(p->Class, "Static") == 0;
        width = at.right - at.left;
        height = at.bottom - at.top;
        placed = at.left == Scaled(p->Left) && at.top == Scaled(p->Top) &&
                 (!p->Width || width == Scaled(p->Width) || (grows && width > Scaled(p->Width))) &&
                 (!p->Height || height == Scaled(p->Height) || (grows && height > Scaled(p->Height)));
        if (!placed)
            printf("%s %d stands at %ld,%ld %ldx%ld, not at %d,%d %dx%d\n", p->Class, p->Nth, at.left, at.top,
                   at.right - at.left, at.bottom - at.top, Scaled(p->Left), Scaled(p->Top), Scaled(p->Width),
                   Scaled(p->Height));
        CHECK(placed);
        CheckTextFits(control, p->Class);
    }
}

void CheckClientSize(HWND form, int width, int height)
{
    RECT client;
    GetClientRect(form, &client);
    CHECK_EQ_INT(client.right, Scaled(width));
    CHECK_EQ_INT(client.bottom, Scaled(height));
}

/* The control's characters are as tall as `at96` pixels grown with the dpi, to a pixel. */
void CheckTextScaled(HWND control, int at96)
{
    TEXTMETRICA metrics;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    int height;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    height = metrics.tmHeight - metrics.tmInternalLeading;
    if (abs(height - Scaled(at96)) > 1)
        printf("characters of %d pixels, not %d, at %d dpi\n", height, Scaled(at96), Dpi);
    CHECK(abs(height - Scaled(at96)) <= 1);
}

/* ---- focus marks in pictures ---- */

/* Whether the screen shows a focus rectangle's dotted line along the inside of `rect` (client
 * coordinates of `window`), `inset` pixels in: its top row or left column changes colour at
 * every other pixel or so. */
int DottedAt(HWND window, RECT rect, int inset)
{
    Picture picture;
    int x, y, row = 0, column = 0, dotted;
    MapWindowPoints(window, NULL, (POINT *)&rect, 2);
    picture = TakePicture(rect);
    for (x = inset + 1; x < picture.Width - inset; ++x)
        row += PixelAt(&picture, x, inset) != PixelAt(&picture, x - 1, inset);
    for (y = inset + 1; y < picture.Height - inset; ++y)
        column += PixelAt(&picture, inset, y) != PixelAt(&picture, inset, y - 1);
    dotted = row > (picture.Width - 2 * inset) / 4 || column > (picture.Height - 2 * inset) / 4;
    if (dotted)
        SavePicture(&picture, "dotted.bmp");
    FreePicture(&picture);
    return dotted;
}

/* ---- message boxes and tips ---- */

BOOL CALLBACK CountBox(HWND window, LPARAM context)
{
    Boxes *boxes = (Boxes *)context;
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") == 0 && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == boxes->Owner) {
        boxes->Last = window;
        ++boxes->Count;
    }
    return TRUE;
}

int BoxShown(void *boxes)
{
    EnumThreadWindows(GuiThread, CountBox, (LPARAM)boxes);
    return ((Boxes *)boxes)->Count > 0;
}

/* The text of the tip the GUI thread shows, "" while none shows, and its window. */
static char ShownTip[512];
static HWND ShownTipWindow;

static BOOL CALLBACK FindShownTip(HWND window, LPARAM unused)
{
    char name[32];
    (void)unused;
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, TOOLTIPS_CLASSA) != 0 || !IsWindowVisible(window))
        return TRUE;
    GetWindowTextA(window, ShownTip, sizeof ShownTip);
    ShownTipWindow = window;
    return FALSE;
}

/* Whether a pixel (0x00RRGGBB) is dark in every channel: text, not a coloured glyph. */
static int Dark(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) < 128 && ((pixel >> 8) & 0xFF) < 128 && (pixel & 0xFF) < 128;
}

/* Draws text as a tip or a caption draws it, word-wrapped into `room` pixels, black on white paper
 * wide enough to show what runs past that room; answers how far right its ink reaches, and with
 * `dark` how many of its pixels are dark. */
static int DrawOnPaper(HFONT font, const char *text, int room, int *dark)
{
    BITMAPINFO info;
    uint32_t *bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP paper;
    HGDIOBJ oldBitmap, oldFont;
    RECT rect;
    int width = 2 * room + 64, height = 256, x, y, reach = 0;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    paper = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
    oldBitmap = SelectObject(dc, paper);
    memset(bits, 0xFF, (size_t)width * height * 4);
    oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SetRect(&rect, 0, 0, room, height);
    DrawTextA(dc, text, -1, &rect, DT_WORDBREAK | DT_NOPREFIX | DT_EXTERNALLEADING | DT_NOCLIP);
    GdiFlush();
    if (dark)
        *dark = 0;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x) {
            const uint32_t pixel = bits[y * width + x] & 0xFFFFFF;
            if (pixel != 0xFFFFFF && x + 1 > reach)
                reach = x + 1;
            if (dark)
                *dark += Dark(pixel);
        }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(paper);
    DeleteDC(dc);
    return reach;
}

/* The shown tip has the room its text needs in the font it draws it with, by its measure and by
 * the ink the text leaves, inside the tip's margins (the tooltip keeps 2 pixels more each side). */
static void CheckTipWhole(void)
{
    RECT client, margin, need;
    HFONT font = (HFONT)SendMessageA(ShownTipWindow, WM_GETFONT, 0, 0);
    HDC dc = GetDC(ShownTipWindow);
    HGDIOBJ old = SelectObject(dc, font);
    int room, height, reach;
    GetClientRect(ShownTipWindow, &client);
    SendMessageA(ShownTipWindow, TTM_GETMARGIN, 0, (LPARAM)&margin);
    room = client.right - margin.left - margin.right - 4;
    height = client.bottom - margin.top - margin.bottom - 4;
    SetRect(&need, 0, 0, room, 0);
    DrawTextA(dc, ShownTip, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXTERNALLEADING);
    SelectObject(dc, old);
    ReleaseDC(ShownTipWindow, dc);
    reach = DrawOnPaper(font, ShownTip, room, NULL);
    if (need.right > room || need.bottom > height || reach > room)
        printf("the tip \"%s\" needs %ldx%ld and its ink %d pixels, has %dx%d\n", ShownTip, need.right, need.bottom,
               reach, room, height);
    CHECK(need.right <= room && need.bottom <= height);
    CHECK(reach <= room);
}

const char *ShownTipText(void) { return ShownTip; }

int TipShows(void *text)
{
    ShownTip[0] = 0;
    EnumThreadWindows(GuiThread, FindShownTip, 0);
    return strcmp(ShownTip, (const char *)text) == 0;
}

/* Rests the pointer at a point of the control until the tip shows `expected`; answers the tip
 * last seen. */
const char *TipAt(HWND control, POINT at, const char *expected)
{
    ClientToScreen(control, &at);
    SetCursorPos(at.x, at.y);
    mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    if (WaitUntil(TipShows, (void *)expected, 3000) && expected[0])
        CheckTipWhole();
    return ShownTip;
}

const char *TipOf(HWND control, const char *expected)
{
    POINT inside = {4, 4};
    return TipAt(control, inside, expected);
}

const char *TipOfLine(HWND list, int line, const char *expected)
{
    RECT bounds;
    POINT at;
    bounds.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, line, (LPARAM)&bounds);
    at.x = bounds.left + 20;
    at.y = (bounds.top + bounds.bottom) / 2;
    return TipAt(list, at, expected);
}

void AddPart(IJob *job, int condition, uint16_t plugin, uint16_t index, BvBool mandatory)
{
    IJobPart *part = NULL;
    if (condition)
        job->lpVtbl->AddCondition(&part, job);
    else
        job->lpVtbl->AddAction(&part, job);
    part->lpVtbl->SetPluginId(part, plugin);
    part->lpVtbl->SetFunctionIndex(part, index);
    part->lpVtbl->SetMandatory(part, mandatory);
    part->lpVtbl->Release(part);
}

/* ---- bold captions ---- */

/* How many dark pixels a picture shows inside `inset` pixels of its edge. */
static int DarkPixels(const Picture *picture, int inset)
{
    int x, y, dark = 0;
    for (y = inset; y < picture->Height - inset; ++y)
        for (x = inset; x < picture->Width - inset; ++x)
            dark += Dark(PixelAt(picture, x, y));
    return dark;
}

void CheckCaptionBold(HWND control)
{
    char caption[64] = "";
    LOGFONTA bold, regular;
    HFONT plain;
    Picture face;
    int shown, plainInk = 0;
    GetWindowTextA(control, caption, sizeof caption);
    GetObjectA((HFONT)SendMessageA(control, WM_GETFONT, 0, 0), sizeof bold, &bold);
    regular = bold;
    regular.lfWeight = FW_NORMAL;
    plain = CreateFontIndirectA(&regular);
    DrawOnPaper(plain, caption, 1000, &plainInk);
    DeleteObject(plain);
    face = TakeClientPicture(control);
    shown = DarkPixels(&face, Scaled(4));
    if (bold.lfWeight < FW_BOLD || shown * 10 < plainInk * 12) {
        printf("\"%s\" in %s %ld of weight %ld shows %d dark pixels, %d in the regular weight, at %d dpi\n",
               caption, bold.lfFaceName, bold.lfHeight, bold.lfWeight, shown, plainInk, Dpi);
        SavePicture(&face, "caption.bmp");
    }
    CHECK(bold.lfWeight >= FW_BOLD);
    CHECK(shown * 10 >= plainInk * 12);
    FreePicture(&face);
}
