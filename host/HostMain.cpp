// BrisvelHost: loads the plug-ins of a folder and runs them, in a window or headless for N seconds.
//   BrisvelHost [--plugins DIR] [--paused] [--headless --seconds N]
#include "host/HostApp.h"
#include "host/MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TOptions {
    std::wstring PluginFolder;
    bool Headless = false;
    bool Paused = false;
    unsigned Seconds = 10;
};

// The program's folder, with a trailing separator; any length, any characters.
std::wstring ExecutableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length;
    while ((length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool IsRelative(const std::wstring &path)
{
    return !(path.size() >= 2 && path[1] == L':') && !(!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// The arguments as the wide command line has them: any folder name survives.
std::vector<std::wstring> Arguments()
{
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(args, args + (args ? count : 0));
    LocalFree(args);
    return arguments;
}

bool ParseOptions(const std::vector<std::wstring> &args, TOptions &options)
{
    options.PluginFolder = ExecutableFolder() + L"plugins";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring &arg = args[i];
        if (arg == L"--plugins" && i + 1 < args.size()) {
            // Like every relative path of the samples, taken from the program's folder.
            const std::wstring &folder = args[++i];
            options.PluginFolder = IsRelative(folder) ? ExecutableFolder() + folder : folder;
        } else if (arg == L"--headless")
            options.Headless = true;
        else if (arg == L"--paused")
            options.Paused = true;
        else if (arg == L"--seconds" && i + 1 < args.size())
            options.Seconds = static_cast<unsigned>(std::wcstoul(args[++i].c_str(), nullptr, 10));
        else
            return false;
    }
    return true;
}

void Print(const std::string &line)
{
    std::fputs(("host: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void CALLBACK StopRunning(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

// Runs the message loop (the plug-ins' timers included) for the given time without a window.
void RunHeadless(unsigned seconds)
{
    SetTimer(nullptr, 0, seconds * 1000, StopRunning);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The warnings among the lines from `first` on, one a line.
std::string WarningsFrom(const std::vector<std::string> &lines, size_t first)
{
    std::string text;
    for (size_t i = first; i < lines.size(); ++i)
        if (lines[i].rfind("warning: ", 0) == 0)
            text += lines[i].substr(9) + "\n";
    return text;
}

} // namespace

int main()
{
    TOptions options;
    if (!ParseOptions(Arguments(), options)) {
        const char *usage = "usage: BrisvelHost [--plugins DIR] [--paused] [--headless --seconds N]";
        std::fprintf(stderr, "%s\n", usage);
        if (!GetConsoleWindow())
            MessageBoxA(nullptr, usage, "Brisvel host", MB_OK | MB_ICONWARNING);
        return 2;
    }
    // Tells the plug-ins that no window may wait for the user. Set before any plug-in is loaded, in
    // the C runtime that the plug-ins built with this toolchain share (its _putenv also sets the
    // process environment, which GetEnvironmentVariable and a runtime started later read).
    if (options.Headless)
        _putenv("BRISVEL_HOST_HEADLESS=1");

    THostApp app(Print);
    if (options.Paused)
        app.SetPaused(true);
    app.LoadPlugins(options.PluginFolder);
    if (options.Headless) {
        Print("running headless for " + std::to_string(options.Seconds) + " s");
        RunHeadless(options.Seconds);
        Print("stopping");
        app.UnloadPlugins();
        return 0;
    }
    RunMainWindow(app);
    // The window is gone by now: what the unload brings to light is shown once more.
    const size_t first = app.Lines().size();
    app.UnloadPlugins();
    const std::string warnings = WarningsFrom(app.Lines(), first);
    if (!warnings.empty())
        MessageBoxA(nullptr, warnings.c_str(), "Brisvel host: after the plug-ins' unload", MB_OK | MB_ICONWARNING);
    return 0;
}
