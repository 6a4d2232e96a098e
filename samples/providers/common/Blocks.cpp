/*
 * Reads and writes the tagged configuration blocks. TBlockWriter appends to a byte vector and
 * copies it out at the end; TBlockReader checks the tag and version first, then hands out values
 * in the order they were written.
 */
#include "samples/providers/common/Blocks.h"

#include <cstring>
#include <windows.h>

namespace samples {

TBlockReader::TBlockReader(const void *data, int32_t size, uint32_t tag)
{
    if (!data || size <= 0)
        return;
    Next_ = static_cast<const uint8_t *>(data);
    Left_ = static_cast<size_t>(size);
    uint32_t blockTag = 0, version = 0;
    // Set before the header is read, because TakeNumber refuses to work on an invalid reader.
    Valid_ = true;
    Valid_ = TakeNumber(blockTag) && TakeNumber(version) && blockTag == tag && version == BlockVersion;
}

bool TBlockReader::TakeNumber(uint32_t &value)
{
    // A failure is lasting: once Valid_ is false, later Takes fail too.
    if (!Valid_ || Left_ < sizeof value)
        return Valid_ = false;
    // Copied bytewise, since a number after a text may be unaligned.
    std::memcpy(&value, Next_, sizeof value);
    Next_ += sizeof value;
    Left_ -= sizeof value;
    return true;
}

bool TBlockReader::TakeText(std::string &text)
{
    // The terminator must lie within the bytes left, so an unterminated text fails.
    const void *end = Valid_ ? std::memchr(Next_, 0, Left_) : nullptr;
    if (!end)
        return Valid_ = false;
    size_t length = static_cast<const uint8_t *>(end) - Next_;
    text.assign(reinterpret_cast<const char *>(Next_), length);
    Next_ += length + 1;
    Left_ -= length + 1;
    return true;
}

TBlockWriter::TBlockWriter(uint32_t tag) { Number(tag).Number(BlockVersion); }

TBlockWriter &TBlockWriter::Number(uint32_t value)
{
    const size_t at = Bytes_.size();
    Bytes_.resize(at + sizeof value);
    std::memcpy(&Bytes_[at], &value, sizeof value);
    return *this;
}

TBlockWriter &TBlockWriter::Text(const std::string &text)
{
    Bytes_.insert(Bytes_.end(), text.begin(), text.end());
    Bytes_.push_back(0);
    return *this;
}

void *TBlockWriter::NewBlock(int32_t &size) const
{
    // With GMEM_FIXED the handle is the pointer itself. The caller owns the block; `size` is set
    // only on success.
    void *block = GlobalAlloc(GMEM_FIXED, Bytes_.size());
    if (block) {
        std::memcpy(block, Bytes_.data(), Bytes_.size());
        size = static_cast<int32_t>(Bytes_.size());
    }
    return block;
}

} // namespace samples
