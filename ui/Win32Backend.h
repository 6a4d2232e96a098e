// The backend that shows forms as real windows with the system's common controls (version 6,
// through an activation context made from the library's own manifest).
#pragma once

#include "Controls.h"

#include <windows.h>

#include <memory>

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

private:
    HMODULE Module;
    std::unique_ptr<TGlyphCache> Glyphs;
    HANDLE Context = INVALID_HANDLE_VALUE;
};

} // namespace ui
