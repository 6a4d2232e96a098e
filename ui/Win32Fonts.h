// Fonts at the screen's dpi.
#pragma once

#include "ui/Controls.h"

#include <windows.h>

namespace ui::win32 {

// The font of `style` at `dpi`: the look the face gives the style at 96 dpi, grown by dpi / 96. A
// face with only a few sizes (a bitmap face) that has none near the grown height gives way to its
// TrueType twin, so that no text stops growing with the dpi.
HFONT CreateScaledFont(const TFontStyle &style, int dpi);

} // namespace ui::win32
