// The C++ and threads runtimes are linked into the library, so that nothing but system DLLs need
// stand beside it. They were made to last as long as the process and each keeps something past
// FreeLibrary; a library loaded and freed again and again would lose it every time, and in the end
// the process with it. Their unload gives it back.
#pragma once

#include <windows.h>

// What the runtimes keep for the process and for the thread that frees the library, given back.
// The last step of an explicit unload: after it no exception may be thrown and no thread-local
// data of the runtime read.
void ReleaseLinkedRuntime(HMODULE module);
