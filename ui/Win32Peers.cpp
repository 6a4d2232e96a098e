#include "ui/Win32Peers.h"

#include <stdexcept>

namespace ui::win32 {

std::string WindowText(HWND window)
{
    // The extra character is for the terminator: "abc" gets a buffer of 4, and the count returned,
    // 3, trims it.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
    return text;
}

SIZE TextExtent(HWND window, const std::string &text)
{
    HDC dc = GetDC(window);
    // A window's DC starts with the system font, so measuring without this would give the wrong
    // width.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return extent;
}

TWin32Peer::TWin32Peer(TWindow &owner, TControl &control) : Owner(owner), Control(control) { Control.Peer = this; }

TWin32Peer::~TWin32Peer()
{
    Control.Peer = nullptr;
    if (Handle)
        DestroyWindow(Handle);
}

void TWin32Peer::Create(int id, const char *windowClass, const char *text, DWORD style, DWORD exStyle, int extraHeight)
{
    style |= WS_CHILD | WS_VISIBLE | (Control.TakesFocus() ? WS_TABSTOP : 0);
    const RECT rect = Owner.RectOf(Control);
    Handle = CreateWindowExA(exStyle, windowClass, text, style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top + extraHeight, Owner.Hwnd(),
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Owner.Module(), nullptr);
    // Thrown from a derived constructor, this still runs the base destructor, which clears
    // Control.Peer.
    if (!Handle)
        throw std::runtime_error("control not created");
    // Tabbing follows the z-order from the top, so placing each new control last makes it the
    // order of creation.
    SetWindowPos(Handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); // tab order
    SetFont(Control.Font);
    Owner.AddTip(Handle);
}

std::string TWin32Peer::Tip() const { return Owner.Form().ShowHints ? Control.Hint : std::string(); }

void TWin32Peer::SetFont(const TFontStyle &font)
{
    SendMessageA(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(Owner.FontOf(font)), FALSE);
}

void TWin32Peer::StateChanged()
{
    if (!Handle)
        return;
    // A window disabled with the focus keeps it, and then no key reaches the form: hand it on first.
    if (!Control.Enabled() && GetFocus() == Handle)
        Owner.HandOnFocus(Control);
    EnableWindow(Handle, Control.Enabled());
}

HBRUSH TWin32Peer::CtlColor(HDC dc)
{
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

bool TWin32Peer::Anchored() const
{
    const TAnchors &anchors = Control.Anchors;
    return anchors.Right || anchors.Width || anchors.Height;
}

void TWin32Peer::Move()
{
    // Controls without these anchors keep the place Create gave them.
    if (!Handle || !Anchored())
        return;
    const RECT rect = Owner.RectOf(Control);
    SetWindowPos(Handle, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

} // namespace ui::win32
