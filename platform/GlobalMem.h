// Fixed blocks of the Windows global allocator: the only memory that crosses the plug-in boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A fixed block of `size` bytes, or nullptr when the allocator cannot supply it.
void *AllocBlock(size_t size);
void FreeBlock(void *block);
// The size of a live block: for one of AllocGuardedBlock, the size its owner asked for; for any
// other, the size the allocator reports.
size_t BlockSize(const void *block);

// A configuration block of `size` bytes followed by a guard: a routine that writes a little past
// the end writes into the guard, not into the allocator's record of the next block, and the guard
// tells afterwards. The allocator reports GuardBytes more than `size` for it.
constexpr size_t GuardBytes = 16;
void *AllocGuardedBlock(size_t size);
// For a live block of AllocGuardedBlock whose guard is whole, the size its owner asked for;
// NoGuard for any other block.
constexpr size_t NoGuard = static_cast<size_t>(-1);
size_t GuardedSize(const void *block);
namespace detail {
constexpr uint32_t GuardWord = 0xBDBDBDBDu; // the guard's first 12 bytes
// The guard's last word: made of the owner's size and the block's address, it tells a guarded
// block from any other.
inline uint32_t Seal(const void *block, size_t size)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) * 0x9E3779B1u) ^ static_cast<uint32_t>(size) ^
           0x5EA1B10Cu;
}
inline uint32_t WordAt(const void *block, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char *>(block) + offset, sizeof word);
    return word;
}
} // namespace detail

// Whether the guard after the first `size` bytes of a guarded block is as it was made. Inline:
// it is asked after every routine call.
inline bool GuardHolds(const void *block, size_t size)
{
    using namespace detail;
    return WordAt(block, size) == GuardWord && WordAt(block, size + 4) == GuardWord &&
           WordAt(block, size + 8) == GuardWord && WordAt(block, size + 12) == Seal(block, size);
}
// Writes the guard after the first `size` bytes again.
void RestoreGuard(void *block, size_t size);

struct TBlockFree {
    void operator()(void *block) const { FreeBlock(block); }
};
// An owned block; the owner gives it back to the allocator.
using TOwnedBlock = std::unique_ptr<void, TBlockFree>;
using TOwnedText = std::unique_ptr<char, TBlockFree>;

// A text buffer: `text` and a terminator in a new block of `blockSize` bytes (at least the text's
// length + 1; 0 means exactly that). nullptr when the block cannot be allocated.
char *NewTextBlock(std::string_view text, size_t blockSize = 0);
// The text of a buffer; a null buffer reads as empty.
std::string TextOf(const char *buffer);

#ifndef _WIN32
// Blocks currently allocated through the stand-in allocator (native builds only, for tests).
long LiveBlockCount();
#endif

} // namespace platform
