/* The About box. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* Inside the lowered panel at 8, 8. */
static const Place AboutPlaces[] = {
    {"Button", 0, 112, 192, 75, 25},  /* OK */
    {"Edit", 0, 24, 144, 257, 33},    /* the description */
    {"Static", 0, 24, 24, 32, 32},    /* the icon */
    {"Static", 1, 71, 24, 194, 19},   /* the product's name */
    {"Static", 2, 96, 44, 119, 26},   /* the copyright notice */
    {"Static", 3, 80, 72, 142, 13},   /* the home page */
    {"Static", 4, 144, 88, 9, 13},    /* "or" */
    {"Static", 5, 88, 104, 123, 13},  /* the letter */
    {"Static", 6, 88, 120, 60, 16},   /* "Made with" */
    {"Static", 7, 160, 120, 50, 16},  /* the window library */
};

static DWORD WINAPI DriveAbout(LPVOID unused)
{
    HWND box = WaitWindow("About"), ok;
    RECT face;
    int inset;
    (void)unused;
    CHECK(FindWindowExA(box, NULL, "Static", "Pelmora scheduler plugin") != NULL);
    CHECK(FindWindowExA(box, NULL, "Static", "Write a letter to the author") != NULL);
    Settle(box);
    CheckClientSize(box, 298, 219);
    CheckPlaces(box, AboutPlaces, sizeof AboutPlaces / sizeof *AboutPlaces);
    CheckTextScaled(FindWindowExA(box, NULL, "Static", "Made with"), 13);
    SetCursorPos(0, 0);
    Sleep(200);
    CheckCaptionBold(Button(box, "OK"));
    Shot(box, "about");
    /* A link shows its hint, though the box shows no hints. */
    CHECK_EQ_STR(TipOf(FindWindowExA(box, NULL, "Static", "Write a letter to the author"), "Author's e-mail"),
                 "Author's e-mail");
    SetCursorPos(0, 0);

    /* After the keyboard's Tab and back, OK has the focus and shows no sign of it. */
    ok = Button(box, "OK");
    Type(VK_TAB);
    keybd_event(VK_SHIFT, 0, 0, 0);
    Type(VK_TAB);
    keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    Settle(box);
    CHECK(Focused() == ok);
    Sleep(200);
    GetClientRect(ok, &face);
    for (inset = 2; inset <= 5; ++inset)
        CHECK(!DottedAt(ok, face, inset));
    Key(ok, VK_RETURN);
    WaitGone(box);
    return 0;
}

void AboutShowsAndCloses(void)
{
    TestDriver *driver;
    Dll = BrisvelLoad();
    driver = Drive(DriveAbout);
    Dll.About();
    Finish(driver);
    BrisvelFree(&Dll);
}
