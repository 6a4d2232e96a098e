// The glyph pictures of the buttons: drawn with GDI on a 16-unit grid and scaled to the image size.
#pragma once

#include "ui/Controls.h"

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <tuple>

namespace ui {

// Glyph image lists, made once per glyph and size for every window the backend shows.
class TGlyphCache {
  public:
    TGlyphCache() = default;
    TGlyphCache(const TGlyphCache &) = delete;
    TGlyphCache &operator=(const TGlyphCache &) = delete;
    ~TGlyphCache();
    // Six images, one per button state (the disabled one greyed), `width` x `height` pixels each.
    HIMAGELIST Get(TGlyph glyph, int width, int height);

  private:
    std::map<std::tuple<TGlyph, int, int>, HIMAGELIST> Lists;
};

} // namespace ui
