// A counted interface reference that gives its reference back when it goes. The object is another
// binary's, so its AddRef and Release are guarded calls; a Release that faults is dropped.
#pragma once

#include "platform/ForeignCall.h"

#include <utility>

namespace platform {

template <class I> class TComRef {
public:
    TComRef() = default;
    // Adopts a reference the caller already counted (an interface result).
    static TComRef Adopt(I *intf)
    {
        TComRef ref;
        ref.Intf = intf;
        return ref;
    }
    // Takes a reference of its own.
    static TComRef Share(I *intf)
    {
        if (intf)
            CallForeign([intf] { intf->AddRef(); });
        return Adopt(intf);
    }
    TComRef(const TComRef &other) : Intf(other.Intf)
    {
        if (Intf)
            CallForeign([this] { Intf->AddRef(); });
    }
    TComRef(TComRef &&other) noexcept : Intf(std::exchange(other.Intf, nullptr)) {}
    TComRef &operator=(TComRef other) noexcept
    {
        std::swap(Intf, other.Intf);
        return *this;
    }
    ~TComRef() { Reset(); }

    void Reset()
    {
        if (I *old = std::exchange(Intf, nullptr))
            CallForeignQuietly([old] { old->Release(); });
    }
    I *get() const { return Intf; }
    I *operator->() const { return Intf; }
    explicit operator bool() const { return Intf != nullptr; }

private:
    I *Intf = nullptr;
};

} // namespace platform
