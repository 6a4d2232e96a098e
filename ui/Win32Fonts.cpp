#include "ui/Win32Fonts.h"

#include <cstdlib>

namespace ui::win32 {

namespace {

HFONT Create(const TFontStyle &style, const std::string &face, int height)
{
    return CreateFontA(height, 0, 0, 0, style.Bold ? FW_BOLD : FW_NORMAL, FALSE, style.Underline, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

TEXTMETRICA MetricsOf(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    DeleteDC(dc);
    return metrics;
}

// The height the font shows, in the terms of a style's height: the cell for a positive one, the
// characters (negative) for a negative one.
int ShownHeight(const TEXTMETRICA &metrics, int styleHeight)
{
    return styleHeight > 0 ? metrics.tmHeight : metrics.tmInternalLeading - metrics.tmHeight;
}

// The scalable face drawn to the same design as a bitmap face, where there is one.
const char *TrueTypeTwin(const std::string &face) { return face == "MS Sans Serif" ? "Microsoft Sans Serif" : nullptr; }

} // namespace

HFONT CreateScaledFont(const TFontStyle &style, int dpi)
{
    HFONT font = Create(style, style.Face, style.Height);
    const TEXTMETRICA designed = MetricsOf(font);
    DeleteObject(font);
    if (designed.tmPitchAndFamily & TMPF_VECTOR) // scalable: it has every height
        return Create(style, style.Face, MulDiv(style.Height, dpi, 96));
    // A bitmap face shows the style in the size it has nearest; that size is what grows.
    const int wanted = MulDiv(ShownHeight(designed, style.Height), dpi, 96);
    font = Create(style, style.Face, wanted);
    const char *twin = TrueTypeTwin(style.Face);
    // A pixel less is how the face's own sizes grow; more means it has no size there.
    if (twin && std::abs(ShownHeight(MetricsOf(font), wanted) - wanted) > 1) {
        DeleteObject(font);
        font = Create(style, twin, wanted);
    }
    return font;
}

} // namespace ui::win32
