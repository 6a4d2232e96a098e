#include "plugin/LinkedRuntime.h"

// The C++ runtime's own: gives back the memory it keeps for the life of the process.
namespace __gnu_cxx {
void __freeres();
}

// The imported TlsAlloc, under the name the link's --wrap gives it.
extern "C" DWORD(WINAPI *const ImportedTlsAlloc)() asm("___real__imp__TlsAlloc@0");

namespace {

// The threads runtime takes a thread-local storage slot for its own use and never gives it back,
// so each copy of the library loaded would keep one of the process's 1,088 after its unload, and
// the runtime ends the process when none is left. The link routes the runtime's only TlsAlloc
// through RecordRuntimeSlot, which notes the slot for the unload to free.
DWORD RuntimeSlot = TLS_OUT_OF_INDEXES;

DWORD WINAPI RecordRuntimeSlot()
{
    RuntimeSlot = ImportedTlsAlloc();
    return RuntimeSlot;
}

// FreeLibrary tells the library nothing of the thread that unloads it, and the threads runtime
// keeps what it made for that thread (its thread and event handles, its thread-local data) until
// the thread ends: the library's thread-detach callbacks are run for it here, as for a thread that
// ends.
void LeaveThread(HMODULE module)
{
    auto *base = reinterpret_cast<const BYTE *>(module);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (!entry.VirtualAddress)
        return;
    auto *tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY *>(base + entry.VirtualAddress);
    for (auto *callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK *>(tls->AddressOfCallBacks); callback && *callback;
         ++callback)
        (*callback)(module, DLL_THREAD_DETACH, nullptr);
}

} // namespace

// What the runtime calls for TlsAlloc (the name the link's --wrap gives it).
extern "C" DWORD(WINAPI *const RuntimeTlsAlloc)() asm("___wrap__imp__TlsAlloc@0") = RecordRuntimeSlot;

void ReleaseLinkedRuntime(HMODULE module)
{
    // The C++ runtime keeps its reserve for exceptions thrown when memory is short until the
    // process ends; a library that is loaded again would make another.
    __gnu_cxx::__freeres();
    LeaveThread(module);
    if (RuntimeSlot != TLS_OUT_OF_INDEXES)
        TlsFree(RuntimeSlot); // after the callbacks above, which read it
}
