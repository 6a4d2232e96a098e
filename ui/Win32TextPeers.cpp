// Labels and link labels, the edit box, the memo, the icon image and the panels.
#include "Win32Peers.h"

#include <shellapi.h>

namespace ui::win32 {

namespace {

// A one-line label grows to show its whole caption in the font it got.
void FitToText(HWND label, const std::string &caption)
{
    const SIZE extent = TextExtent(label, caption);
    RECT rect{};
    GetWindowRect(label, &rect);
    if (extent.cx > rect.right - rect.left)
        SetWindowPos(label, nullptr, 0, 0, extent.cx, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class TLabelPeer : public TWin32Peer {
  public:
    TLabelPeer(TWindow &owner, TLabel &label, int id) : TWin32Peer(owner, label), Label(label)
    {
        DWORD style = SS_NOPREFIX | SS_NOTIFY;
        style |= label.Align == TAlign::Center ? SS_CENTER : label.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        if (label.CentreVertically)
            style |= SS_CENTERIMAGE;
        Create(id, WC_STATICA, label.Caption.c_str(), style);
        if (label.Align == TAlign::Left && !label.WordWrap)
            FitToText(Handle, label.Caption);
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
        SetTextColor(dc, Label.Font.Link ? RGB(0, 0, 255) : GetSysColor(COLOR_WINDOWTEXT));
        return brush;
    }
    bool SetCursor() override
    {
        if (!IsLink())
            return false;
        ::SetCursor(LoadCursor(nullptr, IDC_HAND));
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
        Create(id, WC_EDITA, "", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
    }
    void StateChanged() override
    {
        TSyncScope sync(Owner.Syncing);
        TWin32Peer::StateChanged();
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
