// The list control (a report-style list view of one column) and the drop-down list.
#include "Win32Peers.h"

#include <windowsx.h>

#include <algorithm>

namespace ui::win32 {

namespace {

class TListPeer : public TWin32Peer {
  public:
    TListPeer(TWindow &owner, TListView &list, int id);
    ~TListPeer() override;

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
    // Over a line the list shows cut, its whole text; elsewhere the hint.
    std::string Tip() const override;

  private:
    // The keys the list answers itself, working on the lines: the control is never told which
    // line has the keyboard (so it never draws a focus rectangle) and looks nothing up by letter.
    static LRESULT CALLBACK Keys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR peer);
    // Moves the selection or works the selected line's box; false for a key the list leaves alone.
    bool KeyDown(WPARAM key);
    // What the user did: a click on a check box or a new selection.
    void ItemChanged(const NMLISTVIEW &change);
    // What the list asks of a line: its text, and whether it is drawn focused (never).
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
    // Each line under the pointer has a tip of its own.
    static LRESULT CALLBACK Pointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR peer);
    // Lines deleted one by one (another plug-in deleting many jobs) are drawn once, when the thread
    // next waits: a 0 ms timer on the list turns drawing back on.
    void DeferRedraw();
    void RedrawDeferred();

    TListView &List;
    HIMAGELIST Spacer = nullptr;
    bool Updating = false;      // between UpdateBegun and UpdateEnded
    bool RedrawPending = false; // drawing is off until the redraw timer fires
    int Hovered = -1;           // the line under the pointer
    static constexpr UINT_PTR RedrawTimer = 1;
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
    // The focused state is ours to answer, and no line ever has it.
    SendMessageA(Handle, LVM_SETCALLBACKMASK, LVIS_FOCUSED, 0);
    SetWindowSubclass(Handle, Keys, 0, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(Handle, Pointer, 0, reinterpret_cast<DWORD_PTR>(this));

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

LRESULT CALLBACK TListPeer::Keys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR peer)
{
    if (message == WM_TIMER && wParam == RedrawTimer) {
        reinterpret_cast<TListPeer *>(peer)->RedrawDeferred();
        return 0;
    }
    if (message == WM_CHAR || (message == WM_KEYDOWN && reinterpret_cast<TListPeer *>(peer)->KeyDown(wParam)))
        return 0;
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TListPeer::Pointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR peer)
{
    if (message == WM_MOUSEMOVE) {
        auto &self = *reinterpret_cast<TListPeer *>(peer);
        const int line = self.LineAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (line != self.Hovered) {
            self.Hovered = line;
            self.Owner.RestartTip();
        }
    }
    return DefSubclassProc(window, message, wParam, lParam);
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
    RECT label{};
    label.left = LVIR_LABEL;
    RECT client{};
    if (!SendMessageA(Handle, LVM_GETITEMRECT, position, reinterpret_cast<LPARAM>(&label)) ||
        !GetClientRect(Handle, &client))
        return false;
    // The list keeps this much beside a line's text (what it adds when it sizes a column to fit).
    constexpr int TextMargin = 12;
    const std::string &text = List.Line(position)->Text();
    const int width =
        static_cast<int>(SendMessageA(Handle, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str())));
    return width + TextMargin > std::min(label.right, client.right) - label.left;
}

std::string TListPeer::Tip() const
{
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(Handle, &at);
    const int position = LineAt(at);
    return position >= 0 && Cut(position) ? List.Line(position)->Text() : TWin32Peer::Tip();
}

bool TListPeer::KeyDown(WPARAM key)
{
    TListLine *focused = List.Focused();
    const int at = focused ? focused->Index() : -1;
    const int page = std::max(1, static_cast<int>(SendMessageA(Handle, LVM_GETCOUNTPERPAGE, 0, 0)));
    int target;
    switch (key) {
    case VK_UP:
        target = at - 1;
        break;
    case VK_DOWN:
        target = at + 1;
        break;
    case VK_PRIOR:
        target = at - page;
        break;
    case VK_NEXT:
        target = at + page;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = List.Count() - 1;
        break;
    case VK_SPACE:
        if (focused && focused->HasCheckBox())
            focused->SetChecked(!focused->Checked());
        return true;
    default:
        return false;
    }
    if (List.Count() > 0)
        List.SetFocused(List.Line(std::clamp(target, 0, List.Count() - 1)));
    return true;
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
    RedrawPending = SetTimer(Handle, RedrawTimer, 0, nullptr) != 0;
    if (RedrawPending)
        SendMessageA(Handle, WM_SETREDRAW, FALSE, 0);
}

void TListPeer::RedrawDeferred()
{
    KillTimer(Handle, RedrawTimer);
    RedrawPending = false;
    if (Updating)
        return; // UpdateEnded turns drawing on
    SendMessageA(Handle, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Handle, nullptr, TRUE);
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
    SetState(-1, 0, LVIS_SELECTED);
    if (const TListLine *line = List.Focused()) {
        const int position = line->Index();
        SetState(position, LVIS_SELECTED, LVIS_SELECTED);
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

void TListPeer::Answer(NMLVDISPINFOA &info) const
{
    const TListLine *line = List.Line(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) && line && info.item.pszText && info.item.cchTextMax > 0)
        lstrcpynA(info.item.pszText, line->Text().c_str(), info.item.cchTextMax);
    if (info.item.mask & LVIF_STATE)
        info.item.state &= ~LVIS_FOCUSED;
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
