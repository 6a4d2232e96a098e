// Push buttons (with or without a glyph) and check boxes.
#include "Win32Glyphs.h"
#include "Win32Peers.h"

namespace ui::win32 {

namespace {

class TButtonPeer : public TWin32Peer {
public:
    TButtonPeer(TWindow &owner, TButton &button, int id) : TWin32Peer(owner, button), Button(button)
    {
        Create(id, WC_BUTTONA, button.Caption.c_str(),
               owner.Form().DefaultButton == &button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (button.Glyph != TGlyph::None) {
            BUTTON_IMAGELIST images{};
            images.himl = owner.Glyphs().Get(button.Glyph, owner.Scale(button.GlyphSize.Width),
                                             owner.Scale(button.GlyphSize.Height));
            images.margin = {owner.Scale(4), 0, 0, 0};
            images.uAlign = button.Caption.empty() ? BUTTON_IMAGELIST_ALIGN_CENTER : BUTTON_IMAGELIST_ALIGN_LEFT;
            SendMessageA(Handle, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
        }
        if (!button.ShowsFocus)
            SendMessageA(Handle, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    }
    void Command(int code) override
    {
        if (code == BN_CLICKED)
            Button.Click();
    }
    void Enter() override { Button.Click(); }

private:
    TButton &Button;
};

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
