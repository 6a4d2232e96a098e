// Push buttons (with or without a glyph) and check boxes.
#include "ui/Win32Glyphs.h"
#include "ui/Win32Peers.h"

#include <uxtheme.h>
#include <vssym32.h>

namespace ui::win32 {

namespace {

class TButtonPeer : public TWin32Peer {
  public:
    TButtonPeer(TWindow &owner, TButton &button, int id) : TWin32Peer(owner, button), Button(button)
    {
        // The common controls draw a focus rectangle whatever the UI state says (Wine's as well):
        // a button that shows no focus is drawn here, which leaves it out by construction.
        // BS_NOTIFY: the form learns of the focus, which the default button follows.
        Create(id, WC_BUTTONA, button.Caption.c_str(),
               BS_NOTIFY | (!button.ShowsFocus ? BS_OWNERDRAW
                            : IsDefault()      ? BS_DEFPUSHBUTTON
                                               : BS_PUSHBUTTON));
        if (button.Glyph != TGlyph::None) {
            BUTTON_IMAGELIST images{};
            images.himl = owner.Glyphs().Get(button.Glyph, owner.Scale(button.GlyphSize.Width),
                                             owner.Scale(button.GlyphSize.Height));
            images.margin = {owner.Scale(4), 0, owner.Scale(3), 0}; // a gap between the glyph and the caption
            images.uAlign = button.Caption.empty() ? BUTTON_IMAGELIST_ALIGN_CENTER : BUTTON_IMAGELIST_ALIGN_LEFT;
            SendMessageA(Handle, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
            Images = images;
        }
    }
    void Command(int code) override
    {
        switch (code) {
        case BN_CLICKED:
        case BN_DOUBLECLICKED: // with BS_NOTIFY the second click of a double click comes as this
            Button.Click();
            break;
        case BN_SETFOCUS:
        case BN_KILLFOCUS:
            Owner.PushButtonFocused(Handle, code == BN_SETFOCUS);
            break;
        }
    }
    void Enter() override { Button.Click(); }
    void DrawItem(const DRAWITEMSTRUCT &item) override;
    // The owner-drawn button shows the hot state as the system's buttons do.
    void PointerMoved(POINT) override
    {
        if (Hot || Button.ShowsFocus)
            return;
        Hot = true;
        TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, Handle, 0};
        TrackMouseEvent(&leave);
        InvalidateRect(Handle, nullptr, FALSE);
    }
    void PointerLeft() override
    {
        Hot = false;
        InvalidateRect(Handle, nullptr, FALSE);
    }

  private:
    bool IsDefault() const { return Owner.Form().DefaultButton == &Button; }
    // The state of the system's push button drawing (PBS_*), which also picks the glyph's image.
    int DrawnState(UINT itemState) const
    {
        return itemState & ODS_DISABLED ? PBS_DISABLED
               : itemState & ODS_SELECTED ? PBS_PRESSED
               : Hot                     ? PBS_HOT
               : IsDefault()             ? PBS_DEFAULTED
                                         : PBS_NORMAL;
    }
    // Where the caption goes once the glyph, if any, is drawn at the left as the system draws it.
    RECT DrawGlyph(HDC dc, RECT rect, int state) const;
    TButton &Button;
    BUTTON_IMAGELIST Images{};
    bool Hot = false; // the pointer is over the owner-drawn button
};

RECT TButtonPeer::DrawGlyph(HDC dc, RECT rect, int state) const
{
    int width = 0, height = 0;
    if (!Images.himl || !ImageList_GetIconSize(Images.himl, &width, &height))
        return rect;
    const int left = Button.Caption.empty() ? (rect.left + rect.right - width) / 2
                                            : rect.left + GetSystemMetrics(SM_CXEDGE) + Images.margin.left;
    ImageList_Draw(Images.himl, state - 1, dc, left, (rect.top + rect.bottom - height) / 2, ILD_TRANSPARENT);
    if (!Button.Caption.empty())
        rect.left = left + width + Images.margin.right;
    return rect;
}

void TButtonPeer::DrawItem(const DRAWITEMSTRUCT &item)
{
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const int state = DrawnState(item.itemState);
    if (HTHEME theme = OpenThemeData(Handle, L"BUTTON")) {
        DrawThemeParentBackground(Handle, dc, &rect);
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &rect, nullptr);
        CloseThemeData(theme);
    } else {
        if (IsDefault()) {
            FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&rect, -1, -1);
        }
        DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (state == PBS_PRESSED ? DFCS_PUSHED : 0));
    }
    if (state == PBS_PRESSED)
        OffsetRect(&rect, 1, 1);
    rect = DrawGlyph(dc, rect, state);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(state == PBS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextA(dc, Button.Caption.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
}

// Keeps a native check box and its control in step in both directions. Owner.Syncing marks changes
// that come from the control, so that Command does not hand them back as the user's.
class TCheckBoxPeer : public TWin32Peer {
  public:
    TCheckBoxPeer(TWindow &owner, TCheckBox &box, int id) : TWin32Peer(owner, box), Box(box)
    {
        Create(id, WC_BUTTONA, box.Caption.c_str(), BS_AUTOCHECKBOX);
    }
    void StateChanged() override
    {
        TSyncScope sync(Owner.Syncing);
        TWin32Peer::StateChanged();
        SendMessageA(Handle, BM_SETCHECK, Box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void Command(int code) override
    {
        // An automatic check box has already toggled itself when BN_CLICKED arrives, so the state
        // read here is the new one.
        if (code == BN_CLICKED && !Owner.Syncing)
            Box.SetChecked(SendMessageA(Handle, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }

  private:
    TCheckBox &Box;
};

} // namespace

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TButton &button, int id)
{
    return std::make_unique<TButtonPeer>(owner, button, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TCheckBox &box, int id)
{
    return std::make_unique<TCheckBoxPeer>(owner, box, id);
}

} // namespace ui::win32
