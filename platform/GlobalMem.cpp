#include "platform/GlobalMem.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <cstdlib>
#endif

namespace platform {

#ifdef _WIN32

void *AllocBlock(size_t size) { return GlobalAlloc(GMEM_FIXED, size); }
void FreeBlock(void *block)
{
    if (block)
        GlobalFree(block);
}
static size_t AllocatorSize(const void *block) { return GlobalSize(const_cast<void *>(block)); }

#else

// The stand-in keeps each block's size in a header in front of it, as the real allocator does.
namespace {
struct alignas(std::max_align_t) THeader {
    size_t Size;
};
std::atomic<long> Live{0};
} // namespace

void *AllocBlock(size_t size)
{
    // A request for 0 bytes still gets one byte after the header, while BlockSize reports 0.
    auto *header = static_cast<THeader *>(std::malloc(sizeof(THeader) + (size ? size : 1)));
    if (!header)
        return nullptr;
    header->Size = size;
    ++Live;
    return header + 1;
}

void FreeBlock(void *block)
{
    if (!block)
        return;
    --Live;
    std::free(static_cast<THeader *>(block) - 1);
}

static size_t AllocatorSize(const void *block) { return (static_cast<const THeader *>(block) - 1)->Size; }

long LiveBlockCount() { return Live; }

#endif

namespace {
uint32_t SealOf(const void *block, size_t size) { return detail::WordAt(block, size + GuardBytes - 4); }
} // namespace

void RestoreGuard(void *block, size_t size)
{
    auto *end = static_cast<unsigned char *>(block) + size;
    const uint32_t words[] = {detail::GuardWord, detail::GuardWord, detail::GuardWord, detail::Seal(block, size)};
    static_assert(sizeof words == GuardBytes);
    std::memcpy(end, words, sizeof words);
}

void *AllocGuardedBlock(size_t size)
{
    void *block = AllocBlock(size + GuardBytes);
    if (block)
        RestoreGuard(block, size);
    return block;
}

size_t GuardedSize(const void *block)
{
    const size_t held = AllocatorSize(block);
    if (held < GuardBytes)
        return NoGuard;
    const size_t size = held - GuardBytes;
    return SealOf(block, size) == detail::Seal(block, size) ? size : NoGuard;
}

size_t BlockSize(const void *block)
{
    const size_t guarded = GuardedSize(block);
    return guarded != NoGuard ? guarded : AllocatorSize(block);
}

char *NewTextBlock(std::string_view text, size_t blockSize)
{
    // For "abc", a blockSize of 0 or 3 gives 4 bytes and 10 gives 10, so the terminator fits.
    size_t size = blockSize > text.size() ? blockSize : text.size() + 1;
    auto *block = static_cast<char *>(AllocBlock(size));
    if (!block)
        return nullptr;
    std::memset(block, 0, size);
    std::memcpy(block, text.data(), text.size());
    return block;
}

std::string TextOf(const char *buffer) { return buffer ? std::string(buffer) : std::string(); }

} // namespace platform
