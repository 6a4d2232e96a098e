#include "platform/LibraryHold.h"

#include <utility>

HMODULE BvReleaseOnReturn = nullptr; // declared extern "C" in the header

namespace platform {

namespace {
int Depth = 0;
HMODULE Held = nullptr;
} // namespace

TLibraryHold::TLibraryHold()
{
    if (Depth++ == 0)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&Depth), &Held);
}

TLibraryHold::~TLibraryHold()
{
    if (--Depth == 0)
        BvReleaseOnReturn = std::exchange(Held, nullptr);
}

} // namespace platform
