#include "tools/plugcheck/FencedBytes.h"

#include <new>

namespace plugcheck {

namespace {

size_t PageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

} // namespace

TFencedBytes::TFencedBytes(size_t size) : Size_(size)
{
    const size_t page = PageSize();
    Base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    if (!Base_ || size > page || !VirtualProtect(Base_ + page, page, PAGE_NOACCESS, &old))
        throw std::bad_alloc();
    Data_ = Base_ + page - size;
}

TFencedBytes::~TFencedBytes() { VirtualFree(Base_, 0, MEM_RELEASE); }

void TFencedBytes::ReadOnly(bool readOnly)
{
    DWORD old;
    VirtualProtect(Base_, PageSize(), readOnly ? PAGE_READONLY : PAGE_READWRITE, &old);
}

bool TFencedBytes::Past(uintptr_t address) const
{
    const auto end = reinterpret_cast<uintptr_t>(Data_ + Size_);
    return address >= end && address < end + PageSize();
}

bool TFencedBytes::Within(uintptr_t address) const
{
    const auto start = reinterpret_cast<uintptr_t>(Data_);
    return address >= start && address < start + Size_;
}

} // namespace plugcheck
