// Labels and link labels, the edit box, the memo, the icon image and the panels.
#include "ui/Win32Peers.h"

#include <shellapi.h>

#include <algorithm>

namespace ui::win32 {

namespace {

// A label grows to show its whole caption in the font it got: wider for a line that does not fit
// (a centred one on both sides), taller for wrapped lines that need more rows.
void FitToText(HWND label, const std::string &caption, bool wraps, bool centred)
{
    RECT place{};
    GetWindowRect(label, &place);
    // SetWindowPos below takes coordinates of the parent's client area, so both corners are
    // converted from screen coordinates here.
    MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT *>(&place), 2);
    const int width = place.right - place.left, height = place.bottom - place.top;
    RECT need{0, 0, width, 0};
    HDC dc = GetDC(label);
    // A fresh DC carries the system font, so the label's own font has to be selected before
    // measuring; the label must already have been given it.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    DrawTextA(dc, caption.c_str(), -1, &need,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    if (need.right <= width && need.bottom <= height)
        return;
    // Say the label is 100 wide and the line needs 130: it becomes 130 wide, and a centred one
    // also moves 15 to the left so that its middle stays put.
    const int wider = std::max<int>(need.right - width, 0);
    SetWindowPos(label, nullptr, place.left - (centred ? wider / 2 : 0), place.top, width + wider,
                 std::max<int>(need.bottom, height), SWP_NOZORDER | SWP_NOACTIVATE);
}

class TLabelPeer : public TWin32Peer {
  public:
    TLabelPeer(TWindow &owner, TLabel &label, int id) : TWin32Peer(owner, label), Label(label)
    {
        // Without SS_NOTIFY a static control sends no STN_CLICKED and lets the mouse fall through
        // to the form, so links, their hand cursor and tips would stop working.
        DWORD style = SS_NOPREFIX | SS_NOTIFY;
        style |= label.Align == TAlign::Center ? SS_CENTER : label.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        if (label.CentreVertically)
            style |= SS_CENTERIMAGE;
        Create(id, WC_STATICA, label.Caption.c_str(), style);
        const bool centred = label.Align == TAlign::Center;
        // Measuring must break lines as the style does: SS_CENTER wraps words as SS_LEFT does,
        // while SS_CENTERIMAGE keeps the text on one line.
        FitToText(Handle, label.Caption, (centred || label.WordWrap) && !label.CentreVertically, centred);
    }
    // A link's hint shows in any form.
    std::string Tip() const override { return IsLink() ? Label.Hint : TWin32Peer::Tip(); }
    void Command(int code) override
    {
        if (code == STN_CLICKED && IsLink())
            ShellExecuteA(Owner.Hwnd(), "open", Label.Link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    HBRUSH CtlColor(HDC dc) override
    {
        HBRUSH brush = TWin32Peer::CtlColor(dc);
        SetBkMode(dc, TRANSPARENT);
        // Blue goes by the font's Link flag, but the click and the hand go by a non-empty Link
        // string, so either can occur without the other.
        SetTextColor(dc, Label.Font.Link ? RGB(0, 0, 255) : GetSysColor(COLOR_WINDOWTEXT));
        return brush;
    }
    bool SetCursor() override
    {
        if (!IsLink())
            return false;
        ::SetCursor(LoadCursor(nullptr, IDC_HAND));
        // True makes OnMessage answer WM_SETCURSOR itself; otherwise the default handling would
        // put the arrow back.
        return true;
    }

  private:
    bool IsLink() const { return !Label.Link.empty(); }
    TLabel &Label;
};

class TEditPeer : public TWin32Peer {
  public:
    TEditPeer(TWindow &owner, TEdit &edit, int id) : TWin32Peer(owner, edit), Edit(edit)
    {
        // Created empty: TWindow::Create calls StateChanged once the peer is in its list, and that
        // fills in the text.
        Create(id, WC_EDITA, "", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
    }
    void StateChanged() override
    {
        TSyncScope sync(Owner.Syncing);
        TWin32Peer::StateChanged();
        // Setting the text sends EN_CHANGE at once, which Command ignores while Syncing is set.
        // Equal text is left alone, because rewriting it would move the caret to the start.
        if (Edit.Text() != WindowText(Handle))
            SetWindowTextA(Handle, Edit.Text().c_str());
    }
    void Command(int code) override
    {
        if (code != EN_CHANGE || Owner.Syncing)
            return;
        TSyncScope sync(Owner.Syncing);
        Edit.SetText(WindowText(Handle));
    }

  private:
    TEdit &Edit;
};

// Read-only, so nothing flows back to the control; the lines are joined once, when the peer is
// made, with the CR LF a multi-line edit control needs.
class TMemoPeer : public TWin32Peer {
  public:
    TMemoPeer(TWindow &owner, TMemo &memo, int id) : TWin32Peer(owner, memo)
    {
        std::string all;
        for (const std::string &line : memo.Lines)
            all += (all.empty() ? "" : "\r\n") + line;
        Create(id, WC_EDITA, all.c_str(), ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE);
    }
};

class TImagePeer : public TWin32Peer {
  public:
    TImagePeer(TWindow &owner, TImage &image, int id) : TWin32Peer(owner, image)
    {
        Create(id, WC_STATICA, "", SS_ICON | SS_REALSIZEIMAGE);
        // The icon still belongs to TWindow, which destroys it only after the peers are gone.
        if (HICON icon = owner.MainIcon())
            SendMessageA(Handle, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
};

// A panel has no window: the form draws its bevel under the controls it surrounds.
class TPanelPeer : public TWin32Peer {
  public:
    TPanelPeer(TWindow &owner, TPanel &panel) : TWin32Peer(owner, panel), Panel(panel) {}
    void Paint(HDC dc) override
    {
        if (Panel.Bevel == TBevel::None)
            return;
        // Computed at each paint, so the bevel follows the panel's anchors without a window to
        // move.
        RECT rect = Owner.RectOf(Panel);
        DrawEdge(dc, &rect, Panel.Bevel == TBevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }

  private:
    TPanel &Panel;
};

} // namespace

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TLabel &label, int id)
{
    return std::make_unique<TLabelPeer>(owner, label, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TEdit &edit, int id)
{
    return std::make_unique<TEditPeer>(owner, edit, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TMemo &memo, int id)
{
    return std::make_unique<TMemoPeer>(owner, memo, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TImage &image, int id)
{
    return std::make_unique<TImagePeer>(owner, image, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TPanel &panel, int)
{
    return std::make_unique<TPanelPeer>(owner, panel);
}

} // namespace ui::win32
