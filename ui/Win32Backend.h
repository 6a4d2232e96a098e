// The backend that shows forms as real windows with the system's common controls (version 6,
// through an activation context made from the library's own manifest).
#pragma once

#include "ui/Controls.h"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

namespace ui {

class TGlyphCache;

class TWin32Backend : public TBackend {
  public:
    // `module` holds the manifest (resource 2) and the main icon.
    explicit TWin32Backend(HMODULE module);
    TWin32Backend(const TWin32Backend &) = delete;
    TWin32Backend &operator=(const TWin32Backend &) = delete;
    ~TWin32Backend() override;

    void RunModal(TForm &form) override;
    void ShowFailure(TForm &form, const std::string &reason) override;

  private:
    HMODULE Module;
    std::vector<std::pair<TForm *, HWND>> Shown; // innermost last
    std::unique_ptr<TGlyphCache> Glyphs;
    HANDLE Context = INVALID_HANDLE_VALUE;
};

} // namespace ui
