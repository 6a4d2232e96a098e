// The windows' fonts at 96, 120 and 144 dpi: every text grows with the dpi, also where the face
// has only a few sizes.
#include "ui/Win32Fonts.h"

#include <gtest/gtest.h>

namespace {

using ui::TFontStyle;

struct TShown {
    int Height; // of the characters, in pixels
    std::string Face;
};

TShown Shown(const TFontStyle &style, int dpi)
{
    HFONT font = ui::win32::CreateScaledFont(style, dpi);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return {metrics.tmHeight - metrics.tmInternalLeading, face};
}

TEST(Win32Fonts, EveryTextGrowsWithTheDpi)
{
    const struct {
        const char *What;
        TFontStyle Style;
    } cases[] = {
        {"the forms' font", TFontStyle{}},
        {"the Jobs list's compact font", TFontStyle{"MS Sans Serif", 11}},
        {"\"Made with\" in the About box", TFontStyle{"MS Sans Serif", -13}},
        {"the link beside it", TFontStyle{"MS Sans Serif", -13, true, true}},
        {"the product's name", TFontStyle{"Times New Roman", -16, true}},
    };
    for (const auto &c : cases) {
        const TShown at96 = Shown(c.Style, 96);
        for (int dpi : {120, 144}) {
            const TShown shown = Shown(c.Style, dpi);
            // A pixel of rounding at each size.
            EXPECT_NEAR(shown.Height, at96.Height * dpi / 96.0, 1.5)
                << c.What << " at " << dpi << " dpi: " << shown.Face << ", against " << at96.Height << " pixels in "
                << at96.Face << " at 96 dpi";
        }
    }
}

// Where the bitmap face has the size, it stays: the windows look at 120 and 144 dpi as they do at 96.
TEST(Win32Fonts, ABitmapFaceStaysWhereItHasTheSize)
{
    for (int dpi : {96, 120, 144})
        EXPECT_EQ(Shown(TFontStyle{}, dpi).Face, "MS Sans Serif") << dpi << " dpi";
    EXPECT_EQ(Shown(TFontStyle{"MS Sans Serif", 11}, 144).Face, "MS Sans Serif");
}

} // namespace
