// plugcheck: names the mistakes of a provider or client plug-in DLL before a host meets them.
#include "tools/plugcheck/Checker.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

const char Usage[] = "usage: plugcheck PLUGIN.dll\n"
                     "\n"
                     "Loads a provider or client plug-in as the reference host does, calls its entry points\n"
                     "as the host and the scheduler call them (the routines with no block, with empty,\n"
                     "short and foreign blocks, each against memory that may not be touched past its end;\n"
                     "the configure routines as the host runs headless) and names each mistake found, one\n"
                     "line each, in the words of the table of mistakes in the SDK's Providers.md.\n"
                     "Exit status: 0 when it finds none, 1 when it finds any, 2 for a wrong command line.\n";

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == L'-') {
        std::fputs(Usage, stderr);
        return 2;
    }
    // As the reference host runs headless: no window may wait for a user. No error box either
    // when the DLL or one it needs cannot be loaded.
    _putenv("BRISVEL_HOST_HEADLESS=1");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    plugcheck::TChecker checker(argv[1], [](const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    const std::wstring path = argv[1];
    const int mistakes = checker.Run();
    if (mistakes == 0) {
        const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        std::printf("%ls: no mistakes found\n", name.c_str());
    }
    return mistakes == 0 ? 0 : 1;
}
