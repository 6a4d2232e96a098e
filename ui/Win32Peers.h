// The peers of the Win32 backend: one per control kind, each owning its control's window (a panel
// has none: the form draws it). The families live in Win32ButtonPeers, Win32TextPeers and
// Win32ListPeers.
#pragma once

#include "ui/Win32Window.h"

#include <commctrl.h>

#include <memory>
#include <string>

namespace ui::win32 {

// Sets a flag for a scope: changes the window makes itself are not taken for the user's.
class TSyncScope {
  public:
    explicit TSyncScope(bool &flag) : Flag(flag), Before(flag) { Flag = true; }
    TSyncScope(const TSyncScope &) = delete;
    TSyncScope &operator=(const TSyncScope &) = delete;
    ~TSyncScope() { Flag = Before; }

  private:
    bool &Flag;
    bool Before;
};

// The text a window shows.
std::string WindowText(HWND window);
// How much room `text` takes in the window's font.
SIZE TextExtent(HWND window, const std::string &text);

class TWin32Peer : public TPeer {
  public:
    TWin32Peer(TWindow &owner, TControl &control);
    TWin32Peer(const TWin32Peer &) = delete;
    TWin32Peer &operator=(const TWin32Peer &) = delete;
    // Destroys the control's window.
    ~TWin32Peer() override;

    // Mirrors the enabled state; each kind adds its own state.
    void StateChanged() override;

    // What the form routes to the peer of the control a message comes from; by default nothing.
    virtual void Command(int) {}
    virtual LRESULT Notify(NMHDR &) { return 0; }
    // WM_CTLCOLORSTATIC: sets up `dc` and answers the background brush (the button face).
    virtual HBRUSH CtlColor(HDC dc);
    // The mouse is over the control: true when the peer has set the cursor.
    virtual bool SetCursor() { return false; }
    // Enter while the control has the focus, in a form without a default button.
    virtual void Enter() {}
    // Whether typed characters reach the control. The list control looks a line up by its first
    // letters, and not every list control lets its parent refuse that search.
    virtual bool TakesCharacters() const { return true; }
    // The form's size changed: the window follows the control's anchors.
    virtual void Move();
    // Draws on the form's own surface, under the controls' windows.
    virtual void Paint(HDC) {}
    // Draws an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT &) {}
    // What the tip shows while the pointer rests on the control (nothing when empty): its hint,
    // where the form shows hints.
    virtual std::string Tip() const;
    // The pointer moved over the control (client coordinates), and left it after a peer asked
    // TrackMouseEvent to tell.
    virtual void PointerMoved(POINT) {}
    virtual void PointerLeft() {}

  protected:
    // Creates the control's window at its place, with the control's font and its tip;
    // `extraHeight` is the room of a drop-down list.
    void Create(int id, const char *windowClass, const char *text, DWORD style, DWORD exStyle = 0, int extraHeight = 0);
    void SetFont(const TFontStyle &font);
    // Whether the control follows the form's right or bottom edge.
    bool Anchored() const;

    TWindow &Owner;
    TControl &Control;
    HWND Handle = nullptr;
};

// One peer per kind, made by the family units.
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TButton &button, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TCheckBox &box, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TEdit &edit, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TLabel &label, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TPanel &panel, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TImage &image, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TMemo &memo, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TComboBox &combo, int id);
std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TListView &list, int id);

} // namespace ui::win32
