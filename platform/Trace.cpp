#include "platform/Trace.h"

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <cstdio>
#endif

namespace platform {

#ifdef _WIN32
void TraceMistake(const std::string &line) { OutputDebugStringW(WideText("Brisvel: " + line + "\n").c_str()); }
#else
void TraceMistake(const std::string &line) { std::fprintf(stderr, "Brisvel: %s\n", line.c_str()); }
#endif

} // namespace platform
