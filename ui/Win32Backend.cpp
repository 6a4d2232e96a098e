#include "Win32Backend.h"

#include "Win32Glyphs.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace ui {

namespace {

constexpr int FirstId = 100;
constexpr char FormClass[] = "BrisvelForm";

class TActivation {
public:
    explicit TActivation(HANDLE context) : Active(context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &Cookie)) {}
    TActivation(const TActivation &) = delete;
    TActivation &operator=(const TActivation &) = delete;
    ~TActivation()
    {
        if (Active)
            DeactivateActCtx(0, Cookie);
    }

private:
    ULONG_PTR Cookie = 0;
    bool Active;
};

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

class TWindow;

// ---- peers: mirror a control's state into its window ----

class TControlPeer : public TPeer {
public:
    TControlPeer(TWindow &window, TControl &control, HWND handle);
    ~TControlPeer() override { Control.Peer = nullptr; }
    void StateChanged() override;

protected:
    TWindow &Window;
    TControl &Control;
    HWND Handle;
};

class TListPeer : public TControlPeer {
public:
    TListPeer(TWindow &window, TListView &list, HWND handle);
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
    // What the user did: a click on a check box or a new selection.
    void ItemChanged(const NMLISTVIEW &change);
    void TextOf(NMLVDISPINFOA &info) const;

private:
    UINT StateImage(const TListLine &line) const
    {
        return INDEXTOSTATEIMAGEMASK(line.HasCheckBox() ? (line.Checked() ? 2 : 1) : 0);
    }
    void SetState(int position, UINT state, UINT mask);
    TListView &List;
};

class TWindow {
public:
    TWindow(TForm &form, HMODULE module, TGlyphCache &glyphs);
    TWindow(const TWindow &) = delete;
    TWindow &operator=(const TWindow &) = delete;
    ~TWindow();

    void Create();
    void Run();
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool Syncing = false;

private:
    int Scale(int value) const { return MulDiv(value, Dpi, 96); }
    HFONT FontOf(const TFontStyle &style);
    RECT RectOf(size_t position) const;
    HWND CreateControl(TControl &control, int id);
    void Layout();
    void Paint();
    void Command(int id, int code, HWND from);
    LRESULT Notify(NMHDR &header);
    void AddHint(HWND handle, const std::string &hint);
    void DisableOtherWindows();
    void EnableOtherWindows();

    TForm &Form;
    HMODULE Module;
    TGlyphCache &Glyphs;
    int Dpi = 96;
    HWND Hwnd = nullptr;
    HWND Tips = nullptr;
    HICON BigIcon = nullptr, SmallIcon = nullptr;
    std::vector<HWND> Handles; // by control position; null for drawn controls
    std::vector<std::unique_ptr<TControlPeer>> Peers;
    std::vector<HIMAGELIST> Images;
    std::map<std::tuple<std::string, int, bool, bool>, HFONT> Fonts;
    std::vector<HWND> Disabled;
    int DesignWidth = 0, DesignHeight = 0;
};

TControlPeer::TControlPeer(TWindow &window, TControl &control, HWND handle)
    : Window(window), Control(control), Handle(handle)
{
    Control.Peer = this;
}

void TControlPeer::StateChanged()
{
    TSyncScope sync(Window.Syncing);
    EnableWindow(Handle, Control.Enabled());
    if (auto *box = dynamic_cast<TCheckBox *>(&Control)) {
        SendMessageA(Handle, BM_SETCHECK, box->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (auto *edit = dynamic_cast<TEdit *>(&Control)) {
        std::string shown(static_cast<size_t>(GetWindowTextLengthA(Handle)) + 1, '\0');
        shown.resize(static_cast<size_t>(GetWindowTextA(Handle, &shown[0], static_cast<int>(shown.size()))));
        if (edit->Text() != shown)
            SetWindowTextA(Handle, edit->Text().c_str());
    } else if (auto *combo = dynamic_cast<TComboBox *>(&Control)) {
        if (SendMessageA(Handle, CB_GETCOUNT, 0, 0) != combo->Count()) {
            SendMessageA(Handle, CB_RESETCONTENT, 0, 0);
            for (int i = 0; i < combo->Count(); ++i) {
                LRESULT at = SendMessageA(Handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(combo->Text(i).c_str()));
                SendMessageA(Handle, CB_SETITEMDATA, at, combo->Value(i));
            }
        }
        SendMessageA(Handle, CB_SETCURSEL, combo->ItemIndex(), 0);
    }
}

TListPeer::TListPeer(TWindow &window, TListView &list, HWND handle) : TControlPeer(window, list, handle), List(list)
{
    TSyncScope sync(Window.Syncing);
    UpdateBegun();
    SendMessageA(Handle, LVM_SETITEMCOUNT, List.Count(), 0);
    for (int i = 0; i < List.Count(); ++i)
        LineInserted(i);
    FocusChanged();
    UpdateEnded();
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
    TSyncScope sync(Window.Syncing);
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
    TSyncScope sync(Window.Syncing);
    SetState(position, StateImage(*List.Line(position)), LVIS_STATEIMAGEMASK);
    SendMessageA(Handle, LVM_REDRAWITEMS, position, position);
}

void TListPeer::FocusChanged()
{
    TSyncScope sync(Window.Syncing);
    SetState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (const TListLine *line = List.Focused()) {
        const int position = line->Index();
        SetState(position, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessageA(Handle, LVM_ENSUREVISIBLE, position, FALSE);
    }
}

void TListPeer::ItemChanged(const NMLISTVIEW &change)
{
    if (Window.Syncing || !(change.uChanged & LVIF_STATE) || change.iItem < 0)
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

// ---- the form window ----

TWindow::TWindow(TForm &form, HMODULE module, TGlyphCache &glyphs)
    : Form(form), Module(module), Glyphs(glyphs)
{
    HDC screen = GetDC(nullptr);
    Dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

TWindow::~TWindow()
{
    Peers.clear();
    EnableOtherWindows();
    if (Hwnd)
        DestroyWindow(Hwnd);
    for (HIMAGELIST list : Images)
        ImageList_Destroy(list);
    for (auto &font : Fonts)
        DeleteObject(font.second);
    if (BigIcon)
        DestroyIcon(BigIcon);
    if (SmallIcon)
        DestroyIcon(SmallIcon);
}

HFONT TWindow::FontOf(const TFontStyle &style)
{
    auto key = std::make_tuple(style.Face, style.Height, style.Bold, style.Underline);
    HFONT &font = Fonts[key];
    if (!font)
        font = CreateFontA(Scale(style.Height), 0, 0, 0, style.Bold ? FW_BOLD : FW_NORMAL, FALSE, style.Underline, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, style.Face.c_str());
    return font;
}

RECT TWindow::RectOf(size_t position) const
{
    const TControl &control = *Form.Controls()[position];
    RECT client{};
    GetClientRect(Hwnd, &client);
    const int dx = Form.Border == TBorder::Sizeable ? client.right - DesignWidth : 0;
    const int dy = Form.Border == TBorder::Sizeable ? client.bottom - DesignHeight : 0;
    const TBounds &b = control.Bounds;
    RECT rect;
    rect.left = Scale(b.Left) + (control.Anchors.Right ? dx : 0);
    rect.top = Scale(b.Top);
    rect.right = rect.left + Scale(b.Width) + (control.Anchors.Width ? dx : 0);
    rect.bottom = rect.top + Scale(b.Height) + (control.Anchors.Height ? dy : 0);
    return rect;
}

void TWindow::AddHint(HWND handle, const std::string &hint)
{
    if (!Tips || hint.empty())
        return;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(handle);
    tool.lpszText = const_cast<char *>(hint.c_str());
    SendMessageA(Tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// A one-line label grows to show its whole caption in the font it got.
void FitToText(HWND label, const std::string &caption, HFONT font)
{
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    RECT rect{};
    GetWindowRect(label, &rect);
    if (extent.cx > rect.right - rect.left)
        SetWindowPos(label, nullptr, 0, 0, extent.cx, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TWindow::CreateControl(TControl &control, int id)
{
    const char *windowClass = nullptr;
    const char *text = "";
    DWORD style = WS_CHILD | WS_VISIBLE | (control.TakesFocus() ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    int extraHeight = 0;
    if (dynamic_cast<TPanel *>(&control))
        return nullptr; // drawn by the form
    if (auto *button = dynamic_cast<TButton *>(&control)) {
        windowClass = WC_BUTTONA;
        text = button->Caption.c_str();
        style |= Form.DefaultButton == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    } else if (auto *box = dynamic_cast<TCheckBox *>(&control)) {
        windowClass = WC_BUTTONA;
        text = box->Caption.c_str();
        style |= BS_AUTOCHECKBOX;
    } else if (dynamic_cast<TEdit *>(&control)) {
        windowClass = WC_EDITA;
        style |= ES_AUTOHSCROLL;
        exStyle |= WS_EX_CLIENTEDGE;
    } else if (auto *label = dynamic_cast<TLabel *>(&control)) {
        windowClass = WC_STATICA;
        text = label->Caption.c_str();
        style |= SS_NOPREFIX | SS_NOTIFY;
        style |= label->Align == TAlign::Center ? SS_CENTER : label->WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        if (label->CentreVertically)
            style |= SS_CENTERIMAGE;
    } else if (dynamic_cast<TImage *>(&control)) {
        windowClass = WC_STATICA;
        style |= SS_ICON | SS_REALSIZEIMAGE;
    } else if (dynamic_cast<TMemo *>(&control)) {
        windowClass = WC_EDITA;
        style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
        exStyle |= WS_EX_CLIENTEDGE;
    } else if (dynamic_cast<TComboBox *>(&control)) {
        windowClass = WC_COMBOBOXA;
        style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        extraHeight = Scale(160);
    } else if (dynamic_cast<TListView *>(&control)) {
        windowClass = WC_LISTVIEWA;
        style |= LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
        exStyle |= WS_EX_CLIENTEDGE;
    }
    const RECT rect = RectOf(id - FirstId);
    HWND handle = CreateWindowExA(exStyle, windowClass, text, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top + extraHeight, Hwnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module, nullptr);
    if (!handle)
        throw std::runtime_error("control not created");
    SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); // tab order
    TFontStyle font = control.Font;
    auto *list = dynamic_cast<TListView *>(&control);
    if (list && list->CompactFont)
        font.Height = 11;
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(font)), FALSE);
    if (auto *label = dynamic_cast<TLabel *>(&control); label && label->Align == TAlign::Left && !label->WordWrap)
        FitToText(handle, label->Caption, FontOf(font));

    if (auto *button = dynamic_cast<TButton *>(&control); button && button->Glyph != TGlyph::None) {
        BUTTON_IMAGELIST images{};
        images.himl = Glyphs.Get(button->Glyph, Scale(button->GlyphSize.Width), Scale(button->GlyphSize.Height));
        images.margin = {Scale(4), 0, 0, 0};
        images.uAlign = button->Caption.empty() ? BUTTON_IMAGELIST_ALIGN_CENTER : BUTTON_IMAGELIST_ALIGN_LEFT;
        SendMessageA(handle, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    }
    if (auto *button = dynamic_cast<TButton *>(&control); button && !button->ShowsFocus)
        SendMessageA(handle, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    if (dynamic_cast<TImage *>(&control) && BigIcon)
        SendMessageA(handle, STM_SETICON, reinterpret_cast<WPARAM>(BigIcon), 0);
    if (auto *memo = dynamic_cast<TMemo *>(&control)) {
        std::string all;
        for (const std::string &line : memo->Lines)
            all += (all.empty() ? "" : "\r\n") + line;
        SetWindowTextA(handle, all.c_str());
    }
    if (list) {
        DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
        if (list->CheckBoxes)
            extended |= LVS_EX_CHECKBOXES;
        SendMessageA(handle, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
        // A one-pixel-wide image list sets the line height.
        HIMAGELIST spacer = ImageList_Create(1, Scale(19), ILC_COLOR, 1, 0);
        Images.push_back(spacer);
        SendMessageA(handle, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(spacer));
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        column.cx = rect.right - rect.left - 2 * GetSystemMetrics(SM_CXEDGE);
        SendMessageA(handle, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        Peers.push_back(std::make_unique<TListPeer>(*this, *list, handle));
    } else if (!dynamic_cast<TLabel *>(&control) && !dynamic_cast<TImage *>(&control) &&
               !dynamic_cast<TMemo *>(&control)) {
        Peers.push_back(std::make_unique<TControlPeer>(*this, control, handle));
        Peers.back()->StateChanged();
    }
    auto *label = dynamic_cast<TLabel *>(&control);
    if (Form.ShowHints || (label && !label->Link.empty()))
        AddHint(handle, control.Hint);
    return handle;
}

void TWindow::Create()
{
    DWORD style = WS_CLIPCHILDREN, exStyle = WS_EX_CONTROLPARENT;
    switch (Form.Border) {
    case TBorder::Sizeable:
        style |= WS_OVERLAPPEDWINDOW;
        break;
    case TBorder::Dialog:
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        exStyle |= WS_EX_DLGMODALFRAME;
        break;
    case TBorder::ToolWindow:
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    RECT frame{0, 0, Scale(Form.Width), Scale(Form.Height)};
    if (!Form.OuterSize)
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int left = Scale(Form.Left), top = Scale(Form.Top);
    if (Form.Placement == TPlacement::ScreenCenter) {
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    for (const TControl *control : Form.Controls()) {
        DesignWidth = std::max(DesignWidth, Scale(control->Bounds.Left + control->Bounds.Width));
        DesignHeight = std::max(DesignHeight, Scale(control->Bounds.Top + control->Bounds.Height));
    }
    if (Form.MainIcon || std::any_of(Form.Controls().begin(), Form.Controls().end(),
                                     [](const TControl *c) { return dynamic_cast<const TImage *>(c); })) {
        BigIcon = static_cast<HICON>(LoadImageA(Module, "MAINICON", IMAGE_ICON, Scale(32), Scale(32), 0));
        SmallIcon = static_cast<HICON>(LoadImageA(Module, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0));
    }
    Hwnd = CreateWindowExA(exStyle, FormClass, Form.Caption.c_str(), style, left, top, width, height, nullptr, nullptr,
                           Module, this);
    if (!Hwnd)
        throw std::runtime_error("window not created");
    if (Form.MainIcon) {
        SendMessageA(Hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(BigIcon));
        SendMessageA(Hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon));
    }
    Tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                           0, Hwnd, nullptr, Module, nullptr);
    if (Tips)
        SendMessageA(Tips, TTM_SETMAXTIPWIDTH, 0, Scale(320));
    SendMessageA(Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(TFontStyle{})), FALSE);
    for (size_t i = 0; i < Form.Controls().size(); ++i)
        Handles.push_back(CreateControl(*Form.Controls()[i], FirstId + static_cast<int>(i)));
    for (size_t i = 0; i < Form.Controls().size(); ++i)
        if (Form.Controls()[i] == Form.DefaultButton)
            SendMessageA(Hwnd, DM_SETDEFID, FirstId + i, 0);
    Layout();
}

void TWindow::Layout()
{
    for (size_t i = 0; i < Handles.size(); ++i) {
        const TAnchors &anchors = Form.Controls()[i]->Anchors;
        if (!Handles[i] || !(anchors.Right || anchors.Width || anchors.Height))
            continue;
        const RECT rect = RectOf(i);
        SetWindowPos(Handles[i], nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (dynamic_cast<TListView *>(Form.Controls()[i]))
            SendMessageA(Handles[i], LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
    }
    InvalidateRect(Hwnd, nullptr, TRUE);
}

void TWindow::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(Hwnd, &paint);
    for (size_t i = 0; i < Form.Controls().size(); ++i)
        if (auto *panel = dynamic_cast<TPanel *>(Form.Controls()[i]); panel && panel->Bevel != TBevel::None) {
            RECT rect = RectOf(i);
            DrawEdge(dc, &rect, panel->Bevel == TBevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
        }
    EndPaint(Hwnd, &paint);
}

void TWindow::Command(int id, int code, HWND from)
{
    if (id == IDOK && !from) { // Enter: the default button, else the focused button
        if (Form.DefaultButton)
            return Form.DefaultButton->Click();
        for (size_t i = 0; i < Handles.size(); ++i)
            if (Handles[i] && Handles[i] == GetFocus())
                if (auto *button = dynamic_cast<TButton *>(Form.Controls()[i]))
                    return button->Click();
        return;
    }
    if (id == IDCANCEL && !from) { // Esc
        if (Form.CancelButton)
            Form.CancelButton->Click();
        return;
    }
    const size_t position = static_cast<size_t>(id - FirstId);
    if (id < FirstId || position >= Form.Controls().size())
        return;
    TControl &control = *Form.Controls()[position];
    if (auto *button = dynamic_cast<TButton *>(&control); button && code == BN_CLICKED) {
        button->Click();
    } else if (auto *box = dynamic_cast<TCheckBox *>(&control); box && code == BN_CLICKED && !Syncing) {
        box->SetChecked(SendMessageA(from, BM_GETCHECK, 0, 0) == BST_CHECKED);
    } else if (auto *edit = dynamic_cast<TEdit *>(&control); edit && code == EN_CHANGE && !Syncing) {
        std::string text(static_cast<size_t>(GetWindowTextLengthA(from)) + 1, '\0');
        text.resize(static_cast<size_t>(GetWindowTextA(from, &text[0], static_cast<int>(text.size()))));
        TSyncScope sync(Syncing);
        edit->SetText(text);
    } else if (auto *combo = dynamic_cast<TComboBox *>(&control); combo && code == CBN_SELCHANGE) {
        combo->Pick(static_cast<int>(SendMessageA(from, CB_GETCURSEL, 0, 0)));
    } else if (auto *label = dynamic_cast<TLabel *>(&control); label && code == STN_CLICKED && !label->Link.empty()) {
        ShellExecuteA(Hwnd, "open", label->Link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

LRESULT TWindow::Notify(NMHDR &header)
{
    const size_t position = static_cast<size_t>(header.idFrom - FirstId);
    if (header.idFrom < FirstId || position >= Form.Controls().size())
        return 0;
    auto *list = dynamic_cast<TListView *>(Form.Controls()[position]);
    auto *peer = list ? static_cast<TListPeer *>(list->Peer) : nullptr;
    if (!peer)
        return 0;
    switch (header.code) {
    case LVN_GETDISPINFOA:
        peer->TextOf(reinterpret_cast<NMLVDISPINFOA &>(header));
        return 0;
    case LVN_ITEMCHANGED:
        peer->ItemChanged(reinterpret_cast<NMLISTVIEW &>(header));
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

LRESULT TWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY:
        return Notify(*reinterpret_cast<NMHDR *>(lParam));
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND from = reinterpret_cast<HWND>(lParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        for (size_t i = 0; i < Handles.size(); ++i)
            if (Handles[i] == from)
                if (auto *label = dynamic_cast<TLabel *>(Form.Controls()[i])) {
                    SetBkMode(dc, TRANSPARENT);
                    SetTextColor(dc, label->Font.Link ? RGB(0, 0, 255) : GetSysColor(COLOR_WINDOWTEXT));
                }
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
        for (size_t i = 0; i < Handles.size(); ++i)
            if (Handles[i] == reinterpret_cast<HWND>(wParam))
                if (auto *label = dynamic_cast<TLabel *>(Form.Controls()[i]); label && !label->Link.empty()) {
                    SetCursor(LoadCursor(nullptr, IDC_HAND));
                    return TRUE;
                }
        break;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        if (!Handles.empty())
            Layout();
        return 0;
    case WM_CLOSE:
        Form.Close(TModalResult::Cancel);
        return 0;
    }
    return DefDlgProcA(Hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *window = static_cast<TWindow *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        window->Hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto *window = reinterpret_cast<TWindow *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!window || message == WM_NCDESTROY) {
        if (message == WM_NCDESTROY)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return DefDlgProcA(hwnd, message, wParam, lParam);
    }
    // No exception may unwind through the system's frames: a handler that fails ends quietly.
    try {
        return window->Handle(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM context)
{
    auto &disabled = *reinterpret_cast<std::pair<HWND, std::vector<HWND> *> *>(context);
    if (hwnd != disabled.first && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        disabled.second->push_back(hwnd);
    }
    return TRUE;
}

void TWindow::DisableOtherWindows()
{
    std::pair<HWND, std::vector<HWND> *> context{Hwnd, &Disabled};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&context));
}

void TWindow::EnableOtherWindows()
{
    for (HWND hwnd : Disabled)
        if (IsWindow(hwnd))
            EnableWindow(hwnd, TRUE);
    Disabled.clear();
}

void TWindow::Run()
{
    DisableOtherWindows();
    ShowWindow(Hwnd, SW_SHOW);
    if (HWND first = GetNextDlgTabItem(Hwnd, nullptr, FALSE))
        SetFocus(first);
    while (Form.ModalResult() == TModalResult::None) {
        MSG message;
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            Form.Close(TModalResult::Cancel);
            break;
        }
        if (!IsDialogMessageA(Hwnd, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // Others first, so that activation returns to the window that was active before.
    EnableOtherWindows();
    ShowWindow(Hwnd, SW_HIDE);
}

} // namespace

TWin32Backend::TWin32Backend(HMODULE module) : Module(module), Glyphs(std::make_unique<TGlyphCache>())
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    ACTCTXA context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.hModule = module;
    context.lpResourceName = MAKEINTRESOURCEA(2);
    Context = CreateActCtxA(&context);

    TActivation activation(Context);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = TWindow::Procedure;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FormClass;
    RegisterClassA(&windowClass);
}

TWin32Backend::~TWin32Backend()
{
    Glyphs.reset();
    UnregisterClassA(FormClass, Module);
    if (Context != INVALID_HANDLE_VALUE)
        ReleaseActCtx(Context);
}

void TWin32Backend::RunModal(TForm &form)
{
    TActivation activation(Context);
    TWindow window(form, Module, *Glyphs);
    window.Create();
    window.Run();
}

} // namespace ui
