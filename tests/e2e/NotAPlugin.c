/* A DLL without the plug-in entry points. */
#include <windows.h>

__declspec(dllexport) int Unrelated(void) { return 1; }
