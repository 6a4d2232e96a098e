#include "ui/Win32Window.h"

#include "ui/Win32Fonts.h"
#include "ui/Win32Peers.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

namespace ui::win32 {

namespace {

// A control's id is its position in the form plus this.
constexpr int FirstId = 100;

// Turns a control of unknown kind into its peer: Accept calls the Visit of the real type, which
// picks the matching MakePeer overload. The caller then takes the result out of Made.
class TPeerMaker : public TControlVisitor {
  public:
    TPeerMaker(TWindow &owner, int id) : Owner(owner), Id(id) {}
    void Visit(TButton &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TCheckBox &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TEdit &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TLabel &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TPanel &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TImage &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TMemo &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TComboBox &control) override { Made = MakePeer(Owner, control, Id); }
    void Visit(TListView &control) override { Made = MakePeer(Owner, control, Id); }

    std::unique_ptr<TWin32Peer> Made;

  private:
    TWindow &Owner;
    int Id;
};

} // namespace

TWindow::TWindow(TForm &form, HMODULE module, TGlyphCache &glyphs) : Shown(form), Library(module), GlyphLists(glyphs)
{
    HDC screen = GetDC(nullptr);
    Dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

TWindow::~TWindow()
{
    // The tips first, while the controls they name are still there.
    if (Tips)
        DestroyWindow(Tips);
    // The peers take their windows with them; nothing is routed to them while they go.
    std::vector<std::unique_ptr<TWin32Peer>> peers = std::move(Peers);
    peers.clear();
    // Does nothing after a normal Run, which has emptied the list; it matters when an exception
    // left Run early and the other windows are still disabled.
    EnableOtherWindows();
    if (Handle)
        DestroyWindow(Handle);
    // Fonts and icons go after the windows, which use their handles until they are destroyed.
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
    // The lookup adds a null entry for a new style, and the reference fills it in place. If
    // creation fails the entry stays null and the next call tries again. Callers must not delete
    // the font: the map owns it.
    HFONT &font = Fonts[key];
    if (!font)
        font = CreateScaledFont(style, Dpi);
    return font;
}

RECT TWindow::RectOf(const TControl &control) const
{
    RECT client{};
    GetClientRect(Handle, &client);
    // How far the client area has grown beyond the extent of the controls. With 96 dpi, a client
    // width of 500 and a DesignWidth of 400, dx is 100: a control at 300 with width 80 spans 400
    // to 480 when anchored right, and 300 to 480 when its width is anchored.
    const int dx = Shown.Border == TBorder::Sizeable ? client.right - DesignWidth : 0;
    const int dy = Shown.Border == TBorder::Sizeable ? client.bottom - DesignHeight : 0;
    const TBounds &b = control.Bounds;
    RECT rect;
    rect.left = Scale(b.Left) + (control.Anchors.Right ? dx : 0);
    rect.top = Scale(b.Top);
    rect.right = rect.left + Scale(b.Width) + (control.Anchors.Width ? dx : 0);
    rect.bottom = rect.top + Scale(b.Height) + (control.Anchors.Height ? dy : 0);
    return rect;
}

void TWindow::AddTip(HWND control)
{
    if (!Tips)
        return;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND; // the modal loop relays the mouse: see Deliver
    tool.hwnd = Handle;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // No text is stored: the tip asks with TTN_GETDISPINFOA each time, and AnswerTip finds the
    // peer by the window handle given as uId.
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(Tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TWindow::RestartTip()
{
    if (!Tips)
        return;
    // A move over a window that is no tool ends the tip; the tool's next move starts it again.
    MSG away{};
    away.hwnd = Handle;
    away.message = WM_MOUSEMOVE;
    SendMessageA(Tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&away));
}

void TWindow::AnswerTip(NMTTDISPINFOA &info)
{
    const TWin32Peer *peer = PeerOf(reinterpret_cast<HWND>(info.hdr.idFrom));
    // Kept in a member because the tip reads the pointer after this call returns; a local string
    // would be gone by then. An empty text shows no tip.
    TipText = peer ? peer->Tip() : std::string();
    info.lpszText = TipText.data();
}

HICON TWindow::MainIcon()
{
    // Loaded without LR_SHARED, so the handle is the window's own and the destructor has to
    // destroy it.
    if (!BigIcon)
        BigIcon = static_cast<HICON>(LoadImageA(Library, "MAINICON", IMAGE_ICON, Scale(32), Scale(32), 0));
    return BigIcon;
}

TWin32Peer *TWindow::PeerAt(size_t id) const
{
    // For an id below FirstId the subtraction wraps round, but the first test below rejects it.
    // With three peers, 100 to 102 are found and 103 gives nullptr, as does a control still under
    // construction.
    const size_t position = id - FirstId;
    return id >= FirstId && position < Peers.size() ? Peers[position].get() : nullptr;
}

int TWindow::IdOf(const TControl *control) const
{
    const auto &controls = Shown.Controls();
    const auto at = std::find(controls.begin(), controls.end(), control);
    return at == controls.end() ? 0 : FirstId + static_cast<int>(at - controls.begin());
}

void TWindow::HandOnFocus(const TControl &leaving)
{
    if (const TControl *heir = Shown.FocusHeir(leaving))
        SendMessageA(Handle, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(Handle, IdOf(heir))), TRUE);
}

void TWindow::PushButtonFocused(HWND button, bool focused)
{
    SendMessageA(Handle, DM_SETDEFID, focused ? GetDlgCtrlID(button) : IdOf(Shown.DefaultButton), 0);
}

TWin32Peer *TWindow::PeerOf(HWND control) const
{
    // Only direct children count: an id means something only within its own parent, so a window
    // nested inside a control must not be looked up here.
    if (!control || GetParent(control) != Handle)
        return nullptr;
    return PeerAt(static_cast<size_t>(GetDlgCtrlID(control)));
}

void TWindow::Create()
{
    DWORD style = WS_CLIPCHILDREN, exStyle = WS_EX_CONTROLPARENT;
    switch (Shown.Border) {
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
    RECT frame{0, 0, Scale(Shown.Width), Scale(Shown.Height)};
    if (!Shown.OuterSize)
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int left = Scale(Shown.Left), top = Scale(Shown.Top);
    if (Shown.Placement == TPlacement::ScreenCenter) {
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    for (const TControl *control : Shown.Controls()) {
        DesignWidth = std::max(DesignWidth, Scale(control->Bounds.Left + control->Bounds.Width));
        DesignHeight = std::max(DesignHeight, Scale(control->Bounds.Top + control->Bounds.Height));
    }
    Handle = CreateWindowExA(exStyle, FormClass, Shown.Caption.c_str(), style, left, top, width, height, nullptr,
                             nullptr, Library, this);
    if (!Handle)
        throw std::runtime_error("window not created");
    if (Shown.MainIcon) {
        SmallIcon = static_cast<HICON>(LoadImageA(Library, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0));
        SendMessageA(Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(MainIcon()));
        SendMessageA(Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon));
    }
    Tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                           Handle, nullptr, Library, nullptr);
    // The tips show the form's own font. Their default, the status font (Tahoma), draws wider
    // than it measures at 14 pixels (120 dpi), so every tip of that size lost its last letters.
    SendMessageA(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(TFontStyle{})), FALSE);
    if (Tips) {
        SendMessageA(Tips, TTM_SETMAXTIPWIDTH, 0, Scale(320));
        SendMessageA(Tips, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(TFontStyle{})), FALSE);
    }
    for (size_t i = 0; i < Shown.Controls().size(); ++i) {
        TPeerMaker maker(*this, FirstId + static_cast<int>(i));
        Shown.Controls()[i]->Accept(maker);
        Peers.push_back(std::move(maker.Made));
        Peers.back()->StateChanged();
    }
    PushButtonFocused(nullptr, false);
    Layout();
}

void TWindow::Layout()
{
    for (auto &peer : Peers)
        peer->Move();
    // Every control, not only the form: a moved control's old picture is not worth keeping.
    RedrawWindow(Handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TWindow::Paint()
{
    PAINTSTRUCT paint;
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    // Peers draw in control order, so later ones lie over earlier ones.
    HDC dc = BeginPaint(Handle, &paint);
    for (auto &peer : Peers)
        peer->Paint(dc);
    EndPaint(Handle, &paint);
}

void TWindow::Command(int id, int code, HWND from)
{
    // IDOK and IDCANCEL are 1 and 2, below FirstId, so they cannot be a control's id; a null
    // window shows that the message came from no control.
    if (id == IDOK && !from) { // Enter: the default button, else the focused control
        if (Shown.DefaultButton)
            Shown.DefaultButton->Click();
        else if (TWin32Peer *peer = PeerOf(GetFocus()))
            peer->Enter();
        return;
    }
    if (id == IDCANCEL && !from) { // Esc
        if (Shown.CancelButton)
            Shown.CancelButton->Click();
        return;
    }
    if (TWin32Peer *peer = PeerAt(static_cast<size_t>(id)))
        peer->Command(code);
}

LRESULT TWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        auto &header = *reinterpret_cast<NMHDR *>(lParam);
        // Handled before the lookup by id, because for the tips idFrom holds a window handle and
        // not a control id.
        if (header.hwndFrom == Tips) {
            if (header.code == TTN_GETDISPINFOA)
                AnswerTip(reinterpret_cast<NMTTDISPINFOA &>(header));
            return 0;
        }
        TWin32Peer *peer = PeerAt(header.idFrom);
        return peer ? peer->Notify(header) : 0;
    }
    case WM_DRAWITEM:
        if (TWin32Peer *peer = PeerAt(wParam)) {
            peer->DrawItem(*reinterpret_cast<DRAWITEMSTRUCT *>(lParam));
            return TRUE;
        }
        break;
    // Read-only and disabled edit controls ask for their colours with this message too, so the
    // memo's peer is reached here as well as the labels.
    case WM_CTLCOLORSTATIC:
        if (TWin32Peer *peer = PeerOf(reinterpret_cast<HWND>(lParam)))
            return reinterpret_cast<LRESULT>(peer->CtlColor(reinterpret_cast<HDC>(wParam)));
        break;
    case WM_SETCURSOR:
        if (TWin32Peer *peer = PeerOf(reinterpret_cast<HWND>(wParam)); peer && peer->SetCursor())
            return TRUE;
        break;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        // WM_SIZE already arrives while the window is being created, before there are peers;
        // Create lays them out itself at the end.
        if (!Peers.empty())
            Layout();
        return 0;
    case WM_CLOSE:
        // Only sets the form's result: Run sees it, leaves its loop and hides the window, which
        // lives until the destructor.
        Shown.Close(TModalResult::Cancel);
        return 0;
    }
    return DefDlgProcA(Handle, message, wParam, lParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *window = static_cast<TWindow *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        window->Handle = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto *window = reinterpret_cast<TWindow *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE have no TWindow yet and get the default handling. At
    // WM_NCDESTROY the pointer is cleared, so nothing later can reach the object through it.
    if (!window || message == WM_NCDESTROY) {
        if (message == WM_NCDESTROY)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return DefDlgProcA(hwnd, message, wParam, lParam);
    }
    // No exception may unwind through the system's frames: a handler that fails ends quietly.
    try {
        return window->OnMessage(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

namespace {

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM context)
{
    auto &disabled = *reinterpret_cast<std::pair<HWND, std::vector<HWND> *> *>(context);
    // Only windows disabled here are recorded, so one that was already disabled stays so when the
    // others are enabled again.
    if (hwnd != disabled.first && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        disabled.second->push_back(hwnd);
    }
    return TRUE;
}

} // namespace

void TWindow::DisableOtherWindows()
{
    std::pair<HWND, std::vector<HWND> *> context{Handle, &Disabled};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&context));
}

void TWindow::EnableOtherWindows()
{
    // A recorded window may have been destroyed while the form was open, hence the check. Clearing
    // the list makes a second call harmless.
    for (HWND hwnd : Disabled)
        if (IsWindow(hwnd))
            EnableWindow(hwnd, TRUE);
    Disabled.clear();
}

bool TWindow::Deliver(MSG &message)
{
    TWin32Peer *peer = PeerOf(message.hwnd);
    if (!peer)
        return true;
    // The tips learn of the mouse from here: a tip that subclassed its control would make every
    // message to it cost a window property lookup, which under Wine is a trip to the server.
    if (message.message == WM_MOUSEMOVE)
        peer->PointerMoved({GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)});
    else if (message.message == WM_MOUSELEAVE)
        peer->PointerLeft();
    if (Tips && message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST)
        SendMessageA(Tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&message));
    return message.message != WM_CHAR || peer->TakesCharacters();
}

void TWindow::Run()
{
    DisableOtherWindows();
    ShowWindow(Handle, SW_SHOW);
    if (HWND first = GetNextDlgTabItem(Handle, nullptr, FALSE))
        SetFocus(first);
    // Handlers end the loop by giving the form a result. GetMessageA is asked for the whole
    // thread, so the disabled windows still get their paint messages meanwhile.
    while (Shown.ModalResult() == TModalResult::None) {
        MSG message;
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; both cancel the form. WM_QUIT is posted again because this
        // loop has consumed it and the outer loop must end too.
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            Shown.Close(TModalResult::Cancel);
            break;
        }
        if (!Deliver(message))
            continue;
        // Handles Tab, Enter and Esc and dispatches what it accepts, so only messages it refuses
        // are dispatched here; doing both would deliver a message twice.
        if (!IsDialogMessageA(Handle, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // Others first, so that activation returns to the window that was active before.
    EnableOtherWindows();
    ShowWindow(Handle, SW_HIDE);
}

} // namespace ui::win32
