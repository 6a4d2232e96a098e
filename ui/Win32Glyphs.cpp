/*
 * Draws the button pictures with GDI and packs each into an image list of six states.
 * TGlyphCache::Get finds a list by glyph and pixel size and has MakeGlyphList build it on first
 * use, which calls DrawGlyph once per state over a background in the mask colour. The cache owns
 * the lists and destroys them with itself, so a handle must not be used after that.
 */
#include "ui/Win32Glyphs.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Pixels of this colour turn transparent, so no picture may use it.
constexpr COLORREF MaskColour = RGB(255, 0, 255);

void DrawGlyph(HDC dc, TGlyph glyph, int size, bool grey)
{
    // Grid units to pixels, rounded: at size 24, 8 becomes 12 and 3 becomes 5 (from 4.5).
    auto at = [size](int v) { return MulDiv(v, size, 16); };
    // Grey replaces fill and edge alike, so a disabled shape becomes a flat silhouette.
    auto tint = [grey](COLORREF c) { return grey ? RGB(160, 160, 160) : c; };
    auto line = [&](COLORREF colour, int width, std::initializer_list<POINT> points) {
        LOGBRUSH brush{BS_SOLID, tint(colour), 0};
        // At sizes below 8 a width of 1 would round to 0.
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, std::max(1, at(width)),
                                &brush, 0, nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        std::vector<POINT> scaled;
        for (POINT p : points)
            scaled.push_back({at(p.x), at(p.y)});
        Polyline(dc, scaled.data(), static_cast<int>(scaled.size()));
        // SelectObject hands our pen back as it restores the old one; a pen must not be deleted
        // while selected.
        DeleteObject(SelectObject(dc, old));
    };
    auto shape = [&](COLORREF fill, COLORREF edge, std::initializer_list<POINT> points) {
        HBRUSH brush = CreateSolidBrush(tint(fill));
        HPEN pen = CreatePen(PS_SOLID, 1, tint(edge));
        HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
        std::vector<POINT> scaled;
        for (POINT p : points)
            scaled.push_back({at(p.x), at(p.y)});
        Polygon(dc, scaled.data(), static_cast<int>(scaled.size()));
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    };
    const COLORREF green = RGB(0, 150, 30), red = RGB(210, 20, 20), ink = RGB(60, 60, 60), paper = RGB(255, 255, 255);
    switch (glyph) {
    case TGlyph::Check:
        line(green, 3, {{3, 8}, {6, 12}, {13, 4}});
        break;
    case TGlyph::Cross:
        line(red, 3, {{4, 4}, {12, 12}});
        line(red, 3, {{12, 4}, {4, 12}});
        break;
    case TGlyph::Plus:
        line(green, 3, {{8, 3}, {8, 13}});
        line(green, 3, {{3, 8}, {13, 8}});
        break;
    case TGlyph::Minus:
        line(red, 3, {{3, 8}, {13, 8}});
        break;
    case TGlyph::Edit:
        shape(paper, ink, {{1, 1}, {10, 1}, {10, 15}, {1, 15}});
        line(RGB(120, 120, 120), 1, {{3, 4}, {8, 4}});
        line(RGB(120, 120, 120), 1, {{3, 7}, {8, 7}});
        line(RGB(120, 120, 120), 1, {{3, 10}, {6, 10}});
        // Later shapes cover earlier ones, so this must follow the page and its lines.
        shape(RGB(240, 190, 40), ink, {{13, 2}, {15, 4}, {8, 11}, {6, 9}});
        shape(RGB(40, 40, 40), ink, {{6, 9}, {8, 11}, {5, 12}});
        break;
    case TGlyph::Run:
        shape(green, RGB(0, 90, 20), {{4, 2}, {13, 8}, {4, 14}});
        break;
    case TGlyph::Save:
        shape(RGB(40, 80, 170), RGB(20, 40, 100), {{1, 1}, {14, 1}, {15, 2}, {15, 15}, {1, 15}});
        shape(paper, RGB(20, 40, 100), {{4, 1}, {12, 1}, {12, 6}, {4, 6}});
        shape(RGB(200, 200, 200), RGB(20, 40, 100), {{4, 10}, {12, 10}, {12, 15}, {4, 15}});
        break;
    case TGlyph::Clone:
        shape(paper, ink, {{1, 1}, {9, 1}, {9, 11}, {1, 11}});
        shape(RGB(220, 235, 255), ink, {{6, 5}, {14, 5}, {14, 15}, {6, 15}});
        break;
    case TGlyph::None:
        break;
    }
}

// The six button states of the common controls: normal, hot, pressed, disabled, default, focus.
constexpr int DisabledState = 3;
// The picture is drawn square at the smaller side, centred in a narrower or lower image.
HIMAGELIST MakeGlyphList(TGlyph glyph, int width, int height)
{
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 6, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    const int size = std::min(width, height);
    for (int state = 0; state < 6; ++state) {
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH mask = CreateSolidBrush(MaskColour);
        FillRect(dc, &all, mask);
        DeleteObject(mask);
        // Centres the square: a 24 x 16 image gives size 16 and a shift of 4 across, 0 down.
        SetViewportOrgEx(dc, (width - size) / 2, (height - size) / 2, nullptr);
        DrawGlyph(dc, glyph, size, state == DisabledState);
        // The DC is reused for the next state, whose background fill would otherwise be shifted
        // too.
        SetViewportOrgEx(dc, 0, 0, nullptr);
        // The bitmap must leave the DC before the image list reads it; the list keeps a copy, so
        // ours can go.
        SelectObject(dc, old);
        ImageList_AddMasked(list, bitmap, MaskColour);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
}

} // namespace

TGlyphCache::~TGlyphCache()
{
    for (auto &list : Lists)
        ImageList_Destroy(list.second);
}

HIMAGELIST TGlyphCache::Get(TGlyph glyph, int width, int height)
{
    // A new key starts as null, so a list that could not be made is tried again on the next call.
    HIMAGELIST &list = Lists[{glyph, width, height}];
    if (!list)
        list = MakeGlyphList(glyph, width, height);
    return list;
}

} // namespace ui
