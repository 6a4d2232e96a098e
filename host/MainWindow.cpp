#include "host/MainWindow.h"

#include "host/HostApp.h"
#include "platform/WideText.h"

#include <commctrl.h>

namespace {

// Command reads the id from the low word of wParam, so ids must fit in 16 bits. Add-on ids must
// stay below 2000, because Command tests the plug-in range first.
enum : UINT {
    PauseCommand = 1, // the end-to-end tests send this one from outside

    ExitCommand,
    FirstAddonCommand = 1000,  // + position among the add-on entries
    FirstPluginCommand = 2000, // + 2 * position: About; + 1: Configure
};

class TMainWindow {
  public:
    explicit TMainWindow(THostApp &app) : App_(app) {}

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    void Create(HWND window);
    void Layout(int width, int height);
    void AddLine(const std::string &line);
    void FillPluginList();
    void BuildMenu();
    void ShowPauseState();
    void Command(UINT id);
    // A plug-in's window is modal to the host although it has no owner: the host window waits.
    template <class F> void CallPlugin(F call);

    THostApp &App_;
    HWND Window_ = nullptr;
    HWND List_ = nullptr;
    HWND Lines_ = nullptr; // the host's lines, as on its console
};

// The lists are wide controls: file names and folders may have any characters.
void AddColumn(HWND list, int position, const wchar_t *title, int width)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The structure wants a non-const pointer, but inserting a column merely reads the title.
    column.pszText = const_cast<wchar_t *>(title);
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, position, reinterpret_cast<LPARAM>(&column));
}

// The row must exist already. Column 0 is the item's own text and higher columns are its subitems;
// LVM_SETITEMTEXTW takes the row from wParam and needs no mask.
void SetCell(HWND list, int row, int column, const std::wstring &text)
{
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t *>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void TMainWindow::Create(HWND window)
{
    // Runs inside WM_CREATE, before CreateWindowExA has returned, so the handle must be stored
    // here for BuildMenu and ShowPauseState.
    Window_ = window;
    // Both controls start with no size; Layout places them when WM_SIZE arrives.
    List_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0,
                            0, 0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(List_, LVS_EX_FULLROWSELECT);
    AddColumn(List_, 0, L"Name", 120);
    AddColumn(List_, 1, L"Description", 220);
    AddColumn(List_, 2, L"Id", 40);
    AddColumn(List_, 3, L"Kind", 40);
    AddColumn(List_, 4, L"File", 140);
    Lines_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0, window,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageA(Lines_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // A list box does not measure its strings, so the horizontal scroll bar needs an explicit
    // width in pixels.
    SendMessageA(Lines_, LB_SETHORIZONTALEXTENT, 2000, 0);
    for (const std::string &line : App_.Lines())
        AddLine(line);
    FillPluginList();
    BuildMenu();
    ShowPauseState();
    // Both callbacks capture this object, so they must be cleared before it goes away.
    App_.AddonsChanged = [this] { BuildMenu(); };
    App_.LineAdded = [this](const std::string &line) { AddLine(line); };
}

void TMainWindow::Layout(int width, int height)
{
    // The lines get the remainder rather than their own fraction, so rounding leaves no gap: a
    // height of 401 gives 240 to the plug-ins and 161 to the lines.
    const int plugins = height * 3 / 5;
    MoveWindow(List_, 0, 0, width, plugins, TRUE);
    MoveWindow(Lines_, 0, plugins, width, height - plugins, TRUE);
}

void TMainWindow::AddLine(const std::string &line)
{
    const std::wstring text = platform::WideText(line);
    const LRESULT added = SendMessageW(Lines_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(Lines_, LB_SETTOPINDEX, added, 0);
}

void TMainWindow::FillPluginList()
{
    ListView_DeleteAllItems(List_);
    int row = 0;
    for (const auto &module : App_.Plugins()) {
        LVITEMW item = {};
        item.iItem = row;
        SendMessageW(List_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        SetCell(List_, row, 0, platform::WideFromAnsi(module->ShortName));
        SetCell(List_, row, 1, platform::WideFromAnsi(module->Description));
        SetCell(List_, row, 2, std::to_wstring(module->Id));
        SetCell(List_, row, 3, std::to_wstring(module->Kind));
        SetCell(List_, row, 4, platform::WideText(module->FileName));
        ++row;
    }
}

// Builds a complete new menu bar and swaps it in, so check marks, grayed items and ids all come
// from the same state of the host.
void TMainWindow::BuildMenu()
{
    HMENU host = CreatePopupMenu();
    AppendMenuA(host, MF_STRING | (App_.Paused() ? MF_CHECKED : 0), PauseCommand, "&Pause");
    AppendMenuA(host, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(host, MF_STRING, ExitCommand, "E&xit");

    HMENU addons = CreatePopupMenu();
    const auto &entries = App_.AddonEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        AppendMenuA(addons, MF_STRING, FirstAddonCommand + i, entries[i].Title.c_str());
    if (entries.empty())
        AppendMenuA(addons, MF_STRING | MF_GRAYED, 0, "(none)");

    HMENU plugins = CreatePopupMenu();
    const auto &modules = App_.Plugins();
    for (size_t i = 0; i < modules.size(); ++i) {
        HMENU one = CreatePopupMenu();
        // Two ids per plug-in: the one at position 2 gets 2004 for About and 2005 for Configure.
        AppendMenuA(one, MF_STRING | (modules[i]->HasAbout() ? 0 : MF_GRAYED), FirstPluginCommand + 2 * i, "&About...");
        AppendMenuA(one, MF_STRING | (modules[i]->HasConfigure() ? 0 : MF_GRAYED), FirstPluginCommand + 2 * i + 1,
                    "&Configure...");
        const std::string title = modules[i]->ShortName + " (id " + std::to_string(modules[i]->Id) + ")";
        AppendMenuA(plugins, MF_POPUP, reinterpret_cast<UINT_PTR>(one), title.c_str());
    }

    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(host), "&Host");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(addons), "&Add-ons");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(plugins), "&Plug-ins");
    // SetMenu does not destroy the menu it replaces. The old bar goes after the swap, and its
    // submenus go with it because MF_POPUP made them part of it.
    HMENU old = GetMenu(Window_);
    SetMenu(Window_, bar);
    if (old)
        DestroyMenu(old);
}

template <class F> void TMainWindow::CallPlugin(F call)
{
    EnableWindow(Window_, FALSE);
    call();
    EnableWindow(Window_, TRUE);
    // Windows may have activated another program while this window was disabled, so it is brought
    // back after being enabled.
    SetForegroundWindow(Window_);
}

void TMainWindow::ShowPauseState()
{
    SetWindowTextA(Window_, App_.Paused() ? "Brisvel host - paused" : "Brisvel host");
}

// The ranges are tested from the top down, since a plug-in id also passes the add-on test. Id 2005
// gives position 2 and an odd remainder, so Configure. Availability is checked again here because
// WM_COMMAND can arrive without a click on an enabled item.
void TMainWindow::Command(UINT id)
{
    if (id == PauseCommand) {
        App_.SetPaused(!App_.Paused());
        BuildMenu();
        ShowPauseState();
    } else if (id == ExitCommand) {
        DestroyWindow(Window_);
    } else if (id >= FirstPluginCommand) {
        const size_t position = (id - FirstPluginCommand) / 2;
        if (position < App_.Plugins().size()) {
            TPluginModule &module = *App_.Plugins()[position];
            if ((id - FirstPluginCommand) % 2 == 0 && module.HasAbout())
                CallPlugin([&] { module.About(); });
            else if ((id - FirstPluginCommand) % 2 == 1 && module.HasConfigure())
                CallPlugin([&] { module.Configure(); });
        }
    } else if (id >= FirstAddonCommand && id - FirstAddonCommand < App_.AddonEntries().size()) {
        // The handle is copied out first, so the call does not depend on the entry staying in
        // place.
        const int32_t handle = App_.AddonEntries()[id - FirstAddonCommand].Handle;
        CallPlugin([&] { App_.InvokeAddon(handle); });
    }
}

LRESULT CALLBACK TMainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_NCCREATE has stored it; messages that come earlier must go to DefWindowProcA
    // without touching self.
    auto *self = reinterpret_cast<TMainWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        self = static_cast<TMainWindow *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // DefWindowProcA must still see this message, as returning 0 here would cancel the
        // window's creation.
        break;
    case WM_CREATE:
        self->Create(window);
        return 0;
    case WM_SIZE:
        self->Layout(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_COMMAND:
        self->Command(LOWORD(wParam));
        return 0;
    case WM_DESTROY:
        self->App_.AddonsChanged = nullptr;
        self->App_.LineAdded = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int RunMainWindow(THostApp &app)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TMainWindow::Proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "BrisvelHostWindow";
    RegisterClassA(&windowClass);

    // Lives on this stack frame until the message loop ends; the window holds a plain pointer to
    // it.
    TMainWindow main(app);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Brisvel host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 640, 420, nullptr, nullptr, instance, &main);
    ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    // GetMessageA returns 0 for WM_QUIT and -1 for an error, and both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
