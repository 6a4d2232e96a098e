/*
 * Runs forms as native modal windows and reports failures in message boxes. The constructor makes
 * the activation context and registers the window class before a form can run; the destructor
 * undoes both. RunModal and ShowFailure switch the context on for their own scope. Shown pairs
 * open forms with their windows, which is how a failure box finds its owner.
 */
#include "ui/Win32Backend.h"

#include "platform/ExePath.h"
#include "platform/WideText.h"
#include "ui/Win32Glyphs.h"
#include "ui/Win32Window.h"

#include <commctrl.h>

#include <cctype>

namespace ui {

namespace {

class TActivation {
  public:
    explicit TActivation(HANDLE context) : Active(context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &Cookie))
    {
    }
    TActivation(const TActivation &) = delete;
    TActivation &operator=(const TActivation &) = delete;
    ~TActivation()
    {
        if (Active)
            DeactivateActCtx(0, Cookie);
    }

  private:
    // Must stay declared before Active: members are initialised in this order, and Active's
    // initialiser writes the cookie, which a later default of 0 would wipe.
    ULONG_PTR Cookie = 0;
    bool Active;
};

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

    // Active while the controls are registered, so that the manifest's version of the library is
    // used.
    TActivation activation(Context);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = win32::TWindow::Procedure;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = win32::FormClass;
    RegisterClassA(&windowClass);
}

TWin32Backend::~TWin32Backend()
{
    Glyphs.reset();
    UnregisterClassA(win32::FormClass, Module);
    if (Context != INVALID_HANDLE_VALUE)
        ReleaseActCtx(Context);
}

void TWin32Backend::RunModal(TForm &form)
{
    TActivation activation(Context);
    win32::TWindow window(form, Module, *Glyphs);
    window.Create();
    Shown.emplace_back(&form, window.Hwnd());
    // Pops the entry even when Run throws; forms opened meanwhile have popped theirs, so the last
    // one is ours.
    struct TLeave {
        std::vector<std::pair<TForm *, HWND>> &Shown;
        ~TLeave() { Shown.pop_back(); }
    } leave{Shown};
    window.Run();
}

void TWin32Backend::ShowFailure(TForm &form, const std::string &reason)
{
    HWND owner = nullptr;
    // A form that is not on show leaves the owner null.
    for (const auto &[shown, window] : Shown)
        if (shown == &form)
            owner = window;
    std::string text = reason;
    // "disk full" is shown as "Disk full."; the cast keeps negative values from toupper.
    if (!text.empty())
        text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    TActivation activation(Context);
    MessageBoxW(owner, platform::WideText(text + ".").c_str(), platform::WideText(platform::ExecutableTitle()).c_str(),
                MB_OK | MB_ICONERROR);
}

} // namespace ui
