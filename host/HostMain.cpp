// BrisvelHost: loads the plug-ins of a folder and runs them, in a window or headless for N seconds.
//   BrisvelHost [--plugins DIR] [--paused] [--headless --seconds N]
#include "HostApp.h"
#include "MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TOptions {
    std::string PluginFolder;
    bool Headless = false;
    bool Paused = false;
    unsigned Seconds = 10;
};

std::string ExecutableFolder()
{
    char path[MAX_PATH] = {};
    std::string exe(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return exe.substr(0, exe.find_last_of("\\/"));
}

bool ParseOptions(int argc, char **argv, TOptions &options)
{
    options.PluginFolder = ExecutableFolder() + "\\plugins";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugins" && i + 1 < argc)
            options.PluginFolder = argv[++i];
        else if (arg == "--headless")
            options.Headless = true;
        else if (arg == "--paused")
            options.Paused = true;
        else if (arg == "--seconds" && i + 1 < argc)
            options.Seconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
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

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        const char *usage = "usage: BrisvelHost [--plugins DIR] [--paused] [--headless --seconds N]";
        std::fprintf(stderr, "%s\n", usage);
        if (!GetConsoleWindow())
            MessageBoxA(nullptr, usage, "Brisvel host", MB_OK | MB_ICONWARNING);
        return 2;
    }
    if (options.Headless) // tells the plug-ins that no window may wait for the user
        SetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", "1");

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
