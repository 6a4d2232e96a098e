// The list control (a report-style list view of one column) and the drop-down list.
#include "Win32Peers.h"

namespace ui::win32 {

namespace {

class TListPeer : public TWin32Peer {
public:
    TListPeer(TWindow &owner, TListView &list, int id);
    ~TListPeer() override;

    void LineInserted(int position) override;
    void LineDeleted(int position) override { SendMessageA(Handle, LVM_DELETEITEM, position, 0); }
    void LineChanged(int position) override;
    void LinesCleared() override { SendMessageA(Handle, LVM_DELETEALLITEMS, 0, 0); }
    void FocusChanged() override;
    void UpdateBegun() override { SendMessageA(Handle, WM_SETREDRAW, FALSE, 0); }
    void UpdateEnded() override
    {
        SendMessageA(Handle, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Handle, nullptr, TRUE);
    }
    LRESULT Notify(NMHDR &header) override;
    void Move() override;

private:
    // What the user did: a click on a check box or a new selection.
    void ItemChanged(const NMLISTVIEW &change);
    void TextOf(NMLVDISPINFOA &info) const;
    UINT StateImage(const TListLine &line) const
    {
        return INDEXTOSTATEIMAGEMASK(line.HasCheckBox() ? (line.Checked() ? 2 : 1) : 0);
    }
    void SetState(int position, UINT state, UINT mask);

    TListView &List;
    HIMAGELIST Spacer = nullptr;
};

TListPeer::TListPeer(TWindow &owner, TListView &list, int id) : TWin32Peer(owner, list), List(list)
{
    Create(id, WC_LISTVIEWA, "",
           LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, WS_EX_CLIENTEDGE);
    if (list.CompactFont) {
        TFontStyle font = list.Font;
        font.Height = 11;
        SetFont(font);
    }
    DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
    if (list.CheckBoxes)
        extended |= LVS_EX_CHECKBOXES;
    SendMessageA(Handle, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // A one-pixel-wide image list sets the line height.
    Spacer = ImageList_Create(1, owner.Scale(19), ILC_COLOR, 1, 0);
    SendMessageA(Handle, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(Spacer));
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
    FocusChanged();
    UpdateEnded();
}

TListPeer::~TListPeer()
{
    // The image list is shared: it must outlive the window.
    DestroyWindow(Handle);
    Handle = nullptr;
    ImageList_Destroy(Spacer);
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
    if (List.CheckBoxes && !List.Line(position)->HasCheckBox()) // such a list gives every new line a box
        SetState(position, 0, LVIS_STATEIMAGEMASK);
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
    SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (const TListLine *line = List.Focused()) {
        const int position = line->Index();
        SetState(position, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessageA(Handle, LVM_ENSUREVISIBLE, position, FALSE);
    }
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
    if ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) {
        const int selected = static_cast<int>(SendMessageA(Handle, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
        List.SetFocused(List.Line(selected));
    }
}

void TListPeer::TextOf(NMLVDISPINFOA &info) const
{
    const TListLine *line = List.Line(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) && line && info.item.pszText && info.item.cchTextMax > 0)
        lstrcpynA(info.item.pszText, line->Text().c_str(), info.item.cchTextMax);
}

LRESULT TListPeer::Notify(NMHDR &header)
{
    switch (header.code) {
    case LVN_GETDISPINFOA:
        TextOf(reinterpret_cast<NMLVDISPINFOA &>(header));
        return 0;
    case LVN_ITEMCHANGED:
        ItemChanged(reinterpret_cast<NMLISTVIEW &>(header));
        return 0;
    case NM_CUSTOMDRAW: {
        auto &draw = reinterpret_cast<NMLVCUSTOMDRAW &>(header);
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
            draw.nmcd.uItemState &= ~CDIS_FOCUS; // no focus rectangle
        return CDRF_DODEFAULT;
    }
    default:
        return 0;
    }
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
        Create(id, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, owner.Scale(160));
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
        }
        SendMessageA(Handle, CB_SETCURSEL, Combo.ItemIndex(), 0);
    }
    void Command(int code) override
    {
        if (code == CBN_SELCHANGE)
            Combo.Pick(static_cast<int>(SendMessageA(Handle, CB_GETCURSEL, 0, 0)));
    }

private:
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
