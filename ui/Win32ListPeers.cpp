// The list control (a report-style list view of one column) and the drop-down list.
#include "ui/Win32Peers.h"

#include <algorithm>

namespace ui::win32 {

namespace {

class TListPeer : public TWin32Peer {
  public:
    TListPeer(TWindow &owner, TListView &list, int id);

    void LineInserted(int position) override;
    void LineDeleted(int position) override;
    void LineChanged(int position) override;
    void LinesCleared() override { SendMessageA(Handle, LVM_DELETEALLITEMS, 0, 0); }
    void FocusChanged() override;
    void UpdateBegun() override
    {
        Updating = true;
        SendMessageA(Handle, WM_SETREDRAW, FALSE, 0);
    }
    void UpdateEnded() override
    {
        Updating = false;
        if (RedrawPending)
            return; // the timer turns drawing on
        SendMessageA(Handle, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Handle, nullptr, TRUE);
    }
    LRESULT Notify(NMHDR &header) override;
    void Move() override;
    // Letters look nothing up.
    bool TakesCharacters() const override { return false; }
    void DrawItem(const DRAWITEMSTRUCT &item) override;
    // Over a line it shows cut, its whole text; elsewhere the hint.
    std::string Tip() const override;
    void PointerMoved(POINT at) override;

  private:
    // What the user did: a click on a check box, or a new focused line.
    void ItemChanged(const NMLISTVIEW &change);
    // The line the user works on: the one the control reports focused, while it is also selected
    // (a click on empty space leaves the focus on a line it no longer shows as chosen).
    int CurrentLine();
    void Answer(NMLVDISPINFOA &info) const;
    UINT StateImage(const TListLine &line) const
    {
        return INDEXTOSTATEIMAGEMASK(line.HasCheckBox() ? (line.Checked() ? 2 : 1) : 0);
    }
    void SetState(int position, UINT state, UINT mask);
    // The line under a point of the client area, or -1.
    int LineAt(POINT at) const;
    // Whether the line's text is wider than the room the list gives it.
    bool Cut(int position) const;
    // Where the line's text is drawn.
    RECT TextRect(int position) const;
    // Lines deleted one by one (another plug-in deleting many jobs) are drawn once, when the thread
    // next waits: a 0 ms timer, whose id is the peer, turns drawing back on.
    void DeferRedraw();
    static void CALLBACK RedrawDeferred(HWND list, UINT, UINT_PTR peer, DWORD);

    TListView &List;
    bool Updating = false;      // between UpdateBegun and UpdateEnded
    bool RedrawPending = false; // drawing is off until the redraw timer fires
    int Hovered = -1;           // the line under the pointer
};

constexpr UINT CurrentState = LVIS_FOCUSED | LVIS_SELECTED;

TListPeer::TListPeer(TWindow &owner, TListView &list, int id) : TWin32Peer(owner, list), List(list)
{
    // Drawn here, as a button that shows no focus is: the list control draws a focus rectangle
    // around its focused line whatever custom draw and the UI state say (Wine's does).
    Create(id, WC_LISTVIEWA, "",
           LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED,
           WS_EX_CLIENTEDGE);
    if (list.CompactFont) {
        TFontStyle font = list.Font;
        font.Height = 11;
        SetFont(font);
    }
    DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
    if (list.CheckBoxes)
        extended |= LVS_EX_CHECKBOXES;
    SendMessageA(Handle, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // A one-pixel-wide image list sets the line height. The list destroys it, as it destroys the
    // state images it makes for its check boxes.
    HIMAGELIST spacer = ImageList_Create(1, owner.Scale(19), ILC_COLOR, 1, 0);
    SendMessageA(Handle, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(spacer));
    const RECT rect = owner.RectOf(list);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = rect.right - rect.left - 2 * GetSystemMetrics(SM_CXEDGE);
    SendMessageA(Handle, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    TSyncScope sync(Owner.Syncing);
    UpdateBegun();
    SendMessageA(Handle, LVM_SETITEMCOUNT, List.Count(), 0);
    for (int i = 0; i < List.Count(); ++i)
        LineInserted(i);
    if (List.Focused())
        FocusChanged();
    UpdateEnded();
}

void TListPeer::PointerMoved(POINT at)
{
    const int line = LineAt(at);
    if (line != Hovered) {
        Hovered = line;
        Owner.RestartTip();
    }
}

int TListPeer::LineAt(POINT at) const
{
    LVHITTESTINFO hit{};
    hit.pt = at;
    const int position = static_cast<int>(SendMessageA(Handle, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return hit.flags & LVHT_ONITEM ? position : -1;
}

bool TListPeer::Cut(int position) const
{
    const RECT room = TextRect(position);
    const std::string &text = List.Line(position)->Text();
    const int width =
        static_cast<int>(SendMessageA(Handle, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
    return width > room.right - room.left;
}

RECT TListPeer::TextRect(int position) const
{
    RECT text{};
    text.left = LVIR_LABEL;
    SendMessageA(Handle, LVM_GETITEMRECT, position, reinterpret_cast<LPARAM>(&text));
    RECT client{};
    GetClientRect(Handle, &client);
    text.left += Owner.Scale(2);
    text.right = std::min(text.right, client.right);
    return text;
}

std::string TListPeer::Tip() const
{
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(Handle, &at);
    const int position = LineAt(at);
    return position >= 0 && Cut(position) ? List.Line(position)->Text() : TWin32Peer::Tip();
}


void TListPeer::SetState(int position, UINT state, UINT mask)
{
    LVITEMA item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageA(Handle, LVM_SETITEMSTATE, position, reinterpret_cast<LPARAM>(&item));
}

void TListPeer::LineInserted(int position)
{
    TSyncScope sync(Owner.Syncing);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = position;
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = StateImage(*List.Line(position));
    SendMessageA(Handle, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // A list with check boxes gives every new line an unchecked box, whatever the line asked for.
    if (List.CheckBoxes && item.state != INDEXTOSTATEIMAGEMASK(1))
        SetState(position, item.state, LVIS_STATEIMAGEMASK);
}

void TListPeer::LineDeleted(int position)
{
    DeferRedraw();
    SendMessageA(Handle, LVM_DELETEITEM, position, 0);
}

void TListPeer::DeferRedraw()
{
    if (RedrawPending || Updating)
        return;
    RedrawPending = SetTimer(Handle, reinterpret_cast<UINT_PTR>(this), 0, RedrawDeferred) != 0;
    if (RedrawPending)
        SendMessageA(Handle, WM_SETREDRAW, FALSE, 0);
}

void CALLBACK TListPeer::RedrawDeferred(HWND list, UINT, UINT_PTR peer, DWORD)
{
    KillTimer(list, peer);
    auto &self = *reinterpret_cast<TListPeer *>(peer);
    self.RedrawPending = false;
    if (self.Updating)
        return; // UpdateEnded turns drawing on
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TListPeer::LineChanged(int position)
{
    TSyncScope sync(Owner.Syncing);
    SetState(position, StateImage(*List.Line(position)), LVIS_STATEIMAGEMASK);
    SendMessageA(Handle, LVM_REDRAWITEMS, position, position);
}

void TListPeer::FocusChanged()
{
    TSyncScope sync(Owner.Syncing);
    const TListLine *line = List.Focused();
    const int position = line ? line->Index() : CurrentLine();
    if (line) {
        SetState(position, CurrentState, CurrentState);
        SendMessageA(Handle, LVM_ENSUREVISIBLE, position, FALSE);
    } else if (position >= 0) {
        SetState(position, 0, CurrentState);
    }
}

int TListPeer::CurrentLine()
{
    const int focused = static_cast<int>(SendMessageA(Handle, LVM_GETNEXTITEM, -1, LVNI_FOCUSED));
    if (focused < 0 || SendMessageA(Handle, LVM_GETITEMSTATE, focused, LVIS_SELECTED))
        return focused;
    TSyncScope sync(Owner.Syncing);
    SetState(focused, 0, LVIS_FOCUSED);
    return -1;
}

void TListPeer::ItemChanged(const NMLISTVIEW &change)
{
    if (Owner.Syncing || !(change.uChanged & LVIF_STATE) || change.iItem < 0)
        return;
    TListLine *line = List.Line(change.iItem);
    if (!line)
        return;
    const UINT oldImage = change.uOldState & LVIS_STATEIMAGEMASK, newImage = change.uNewState & LVIS_STATEIMAGEMASK;
    if (oldImage != newImage) {
        if (line->HasCheckBox() && newImage)
            line->SetChecked(newImage == INDEXTOSTATEIMAGEMASK(2));
        else
            LineChanged(change.iItem); // a line without a box keeps none
    }
    if ((change.uOldState ^ change.uNewState) & CurrentState)
        List.SetFocused(List.Line(CurrentLine()));
}

void TListPeer::Answer(NMLVDISPINFOA &info) const
{
    const TListLine *line = List.Line(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) && line && info.item.pszText && info.item.cchTextMax > 0)
        lstrcpynA(info.item.pszText, line->Text().c_str(), info.item.cchTextMax);
}

LRESULT TListPeer::Notify(NMHDR &header)
{
    switch (header.code) {
    case LVN_GETDISPINFOA:
        Answer(reinterpret_cast<NMLVDISPINFOA &>(header));
        return 0;
    case LVN_ITEMCHANGED:
        ItemChanged(reinterpret_cast<NMLISTVIEW &>(header));
        return 0;
    default:
        return 0;
    }
}

namespace {

COLORREF Mix(COLORREF paper, COLORREF ink, int inkPercent)
{
    const auto channel = [&](int shift) {
        const int a = (paper >> shift) & 0xFF, b = (ink >> shift) & 0xFF;
        return (a * (100 - inkPercent) + b * inkPercent + 50) / 100;
    };
    return RGB(channel(0), channel(8), channel(16));
}

struct TLineColours {
    COLORREF Fill, Text;
};

// The chosen line is drawn in the highlight colour while its list has the focus. Without the
// focus it stays plainly visible: a grey of 15 parts text to 85 parts window (217 on white, as the
// themed lists of the system show it), since the button face may be as light as the window.
TLineColours LineColours(bool selected, bool focused)
{
    if (!selected)
        return {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
    if (focused)
        return {GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)};
    return {Mix(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT), 15), GetSysColor(COLOR_WINDOWTEXT)};
}

} // namespace

void TListPeer::DrawItem(const DRAWITEMSTRUCT &item)
{
    const int position = static_cast<int>(item.itemID);
    const TListLine *line = List.Line(position);
    if (!line || !(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return; // the focus alone changes nothing on the screen
    const TLineColours colours = LineColours(item.itemState & ODS_SELECTED, GetFocus() == Handle);
    SetDCBrushColor(item.hDC, colours.Fill);
    FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    if (line->HasCheckBox()) {
        RECT icon{};
        icon.left = LVIR_ICON;
        SendMessageA(Handle, LVM_GETITEMRECT, position, reinterpret_cast<LPARAM>(&icon));
        auto boxes = reinterpret_cast<HIMAGELIST>(SendMessageA(Handle, LVM_GETIMAGELIST, LVSIL_STATE, 0));
        int width = 0, height = 0;
        ImageList_GetIconSize(boxes, &width, &height);
        ImageList_Draw(boxes, line->Checked() ? 1 : 0, item.hDC, icon.left - width,
                       (item.rcItem.top + item.rcItem.bottom - height) / 2, ILD_NORMAL);
    }
    RECT text = TextRect(position);
    HGDIOBJ font = SelectObject(item.hDC, reinterpret_cast<HFONT>(SendMessageA(Handle, WM_GETFONT, 0, 0)));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, colours.Text);
    DrawTextA(item.hDC, line->Text().c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(item.hDC, font);
}

void TListPeer::Move()
{
    if (!Anchored())
        return;
    TWin32Peer::Move();
    SendMessageA(Handle, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
}

class TComboPeer : public TWin32Peer {
  public:
    TComboPeer(TWindow &owner, TComboBox &combo, int id) : TWin32Peer(owner, combo), Combo(combo)
    {
        Create(id, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, owner.Scale(DropDownHeight));
    }
    void StateChanged() override
    {
        TSyncScope sync(Owner.Syncing);
        TWin32Peer::StateChanged();
        if (SendMessageA(Handle, CB_GETCOUNT, 0, 0) != Combo.Count()) {
            SendMessageA(Handle, CB_RESETCONTENT, 0, 0);
            for (int i = 0; i < Combo.Count(); ++i) {
                LRESULT at = SendMessageA(Handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Combo.Text(i).c_str()));
                SendMessageA(Handle, CB_SETITEMDATA, at, Combo.Value(i));
            }
            FitDropDown();
        }
        SendMessageA(Handle, CB_SETCURSEL, Combo.ItemIndex(), 0);
    }
    void Command(int code) override
    {
        if (code == CBN_SELCHANGE)
            Combo.Pick(static_cast<int>(SendMessageA(Handle, CB_GETCURSEL, 0, 0)));
    }

  private:
    static constexpr int DropDownHeight = 160;
    // The drop-down is as wide as its longest line (the system keeps it as wide as the box).
    void FitDropDown()
    {
        int longest = 0;
        for (int i = 0; i < Combo.Count(); ++i)
            longest = std::max<int>(longest, TextExtent(Handle, Combo.Text(i)).cx);
        // Room for the lines' margins, the list's border and its scroll bar when it has one.
        const int frame = 2 * GetSystemMetrics(SM_CXEDGE) + 2 * GetSystemMetrics(SM_CXBORDER) + Owner.Scale(4);
        const bool scrolls = SendMessageA(Handle, CB_GETITEMHEIGHT, 0, 0) * Combo.Count() > Owner.Scale(DropDownHeight);
        const int bar = scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0;
        SendMessageA(Handle, CB_SETDROPPEDWIDTH, longest + frame + bar, 0);
    }
    TComboBox &Combo;
};

} // namespace

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TListView &list, int id)
{
    return std::make_unique<TListPeer>(owner, list, id);
}

std::unique_ptr<TWin32Peer> MakePeer(TWindow &owner, TComboBox &combo, int id)
{
    return std::make_unique<TComboPeer>(owner, combo, id);
}

} // namespace ui::win32
