// Fixed blocks of the Windows global allocator: the only memory that crosses the plug-in boundary.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A fixed block of `size` bytes, or nullptr when the allocator cannot supply it.
void *AllocBlock(size_t size);
void FreeBlock(void *block);
// The size the allocator reports for a live block.
size_t BlockSize(const void *block);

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
