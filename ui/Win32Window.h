// A form shown as a real window: it makes a peer for each control, lays them out, routes the
// controls' messages to their peers and runs the modal loop.
#pragma once

#include "ui/Controls.h"

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ui {

class TGlyphCache;

namespace win32 {

class TWin32Peer;

constexpr char FormClass[] = "BrisvelForm";

class TWindow {
  public:
    TWindow(TForm &form, HMODULE module, TGlyphCache &glyphs);
    TWindow(const TWindow &) = delete;
    TWindow &operator=(const TWindow &) = delete;
    ~TWindow();

    void Create();
    void Run();
    // The window procedure of FormClass.
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- for the peers ----
    TForm &Form() const { return Shown; }
    HWND Hwnd() const { return Handle; }
    HMODULE Module() const { return Library; }
    TGlyphCache &Glyphs() const { return GlyphLists; }
    int Scale(int value) const { return MulDiv(value, Dpi, 96); }
    HFONT FontOf(const TFontStyle &style);
    // Where the control stands in the client area, following its anchors.
    RECT RectOf(const TControl &control) const;
    // The control's tip (its peer's Tip, asked each time it shows) when the pointer rests on it.
    void AddTip(HWND control);
    // The next rest of the pointer shows the tip anew, with its text asked again.
    void RestartTip();
    // Moves the focus from a control about to be disabled to its heir (TForm::FocusHeir).
    void HandOnFocus(const TControl &leaving);
    // A push button got or lost the focus: as in a dialog, the focused push button is the
    // default, and without one the form's own default button is.
    void PushButtonFocused(HWND button, bool focused);
    // The library's main icon at 32 x 32 (scaled); loaded once, owned by the window.
    HICON MainIcon();

    // Set while the window mirrors the controls' state: the changes it makes are not the user's.
    bool Syncing = false;

  private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The peer of a control window of this form, or nullptr.
    TWin32Peer *PeerOf(HWND control) const;
    TWin32Peer *PeerAt(size_t id) const;
    int IdOf(const TControl *control) const;
    void AnswerTip(NMTTDISPINFOA &info);
    void Command(int id, int code, HWND from);
    // Whether the modal loop hands on a message for one of the form's controls.
    bool Deliver(MSG &message);
    void Layout();
    void Paint();
    void DisableOtherWindows();
    void EnableOtherWindows();

    TForm &Shown;
    HMODULE Library;
    TGlyphCache &GlyphLists;
    int Dpi = 96;
    HWND Handle = nullptr;
    HWND Tips = nullptr;
    std::string TipText; // what the tip shows, kept while it shows it
    HICON BigIcon = nullptr, SmallIcon = nullptr;
    std::vector<std::unique_ptr<TWin32Peer>> Peers; // by control position
    std::map<std::tuple<std::string, int, bool, bool>, HFONT> Fonts;
    std::vector<HWND> Disabled;
    int DesignWidth = 0, DesignHeight = 0;
};

} // namespace win32

} // namespace ui
