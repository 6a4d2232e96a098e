// Memory handed to a plug-in that ends right where a page it may not touch begins: a read or a
// write past the end faults at once, inside the plug-in, and the fault's address tells which
// bytes were overrun.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace plugcheck {

class TFencedBytes {
  public:
    explicit TFencedBytes(size_t size); // at most a page; zero-filled
    ~TFencedBytes();
    TFencedBytes(const TFencedBytes &) = delete;
    TFencedBytes &operator=(const TFencedBytes &) = delete;

    uint8_t *Data() const { return Data_; }
    size_t Size() const { return Size_; }
    // Makes the bytes themselves read-only (true) or writable again.
    void ReadOnly(bool readOnly);
    // Whether `address` lies past the end of the bytes, in the page that fences them.
    bool Past(uintptr_t address) const;
    // Whether `address` lies in the bytes themselves.
    bool Within(uintptr_t address) const;

  private:
    uint8_t *Base_;
    uint8_t *Data_;
    size_t Size_;
};

} // namespace plugcheck
