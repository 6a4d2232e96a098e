// Configuration blocks of the sample providers: a tag naming the block's type, a version, fixed
// 32-bit numbers, then zero-terminated texts. A block is read only within the size it was given;
// one that is short, of another type or of another version reads as unconfigured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

constexpr uint32_t BlockVersion = 1;

// Walks one block from its start; every Take fails once the block runs out.
class TBlockReader {
  public:
    TBlockReader(const void *data, int32_t size, uint32_t tag);
    bool Valid() const { return Valid_; }
    bool TakeNumber(uint32_t &value);
    bool TakeText(std::string &text);

  private:
    const uint8_t *Next_ = nullptr;
    size_t Left_ = 0;
    bool Valid_ = false;
};

// Builds a block in the order it will be read.
class TBlockWriter {
  public:
    explicit TBlockWriter(uint32_t tag);
    TBlockWriter &Number(uint32_t value);
    TBlockWriter &Text(const std::string &text);
    // A new fixed global block holding the bytes; nullptr when memory runs out.
    void *NewBlock(int32_t &size) const;

  private:
    std::vector<uint8_t> Bytes_;
};

} // namespace samples
