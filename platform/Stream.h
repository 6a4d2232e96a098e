// Buffered byte streams over a source or a sink, so that a reader or writer of many small fields
// makes few system calls, and the same code runs over files and memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A read or write that could not be completed. `Offset` is the stream position where the failed
// field began.
class TStreamError : public std::runtime_error {
  public:
    TStreamError(const std::string &what, uint64_t offset) : std::runtime_error(what), Offset(offset) {}
    uint64_t Offset;
};

class TByteSource {
  public:
    virtual ~TByteSource() = default;
    // Up to `size` bytes into `target`; 0 at the end. Throws TStreamError when reading fails.
    virtual size_t ReadSome(void *target, size_t size) = 0;
    // The number of bytes the source held when it was opened.
    virtual uint64_t Size() const = 0;
};

class TByteSink {
  public:
    virtual ~TByteSink() = default;
    // All `size` bytes, or throws TStreamError.
    virtual void WriteAll(const void *bytes, size_t size) = 0;
};

constexpr size_t StreamBufferSize = 1 << 20;

class TReadStream {
  public:
    // `position` is where the source stands when the stream takes it over, for a source that starts
    // in the middle of its bytes.
    explicit TReadStream(TByteSource &source, size_t bufferSize = StreamBufferSize, uint64_t position = 0);

    // Fills `target` with `size` bytes. When the source ends or fails first, what it had is in
    // `target` and TStreamError is thrown.
    void Read(void *target, size_t size)
    {
        if (!ReadBuffered(target, size))
            ReadSlow(static_cast<char *>(target), size);
    }
    // Fills `target` from the buffer when it holds `size` bytes; false, taking nothing, when not.
    bool ReadBuffered(void *target, size_t size)
    {
        if (size > static_cast<size_t>(End - Next))
            return false;
        std::memcpy(target, Next, size);
        Next += size;
        return true;
    }
    // The bytes read from `position` up to Position(), where the buffer still holds them all;
    // nullptr where it does not.
    const char *Behind(uint64_t position) const
    {
        const uint64_t back = Position() - position;
        return back <= static_cast<uint64_t>(Next - Buffer.data()) ? Next - back : nullptr;
    }
    // Bytes read so far.
    uint64_t Position() const { return Consumed - static_cast<uint64_t>(End - Next); }
    // Bytes left before the end of the source as it was when opened.
    uint64_t Remaining() const
    {
        uint64_t size = Source.Size();
        return size > Position() ? size - Position() : 0;
    }

  private:
    void ReadSlow(char *target, size_t size);

    TByteSource &Source;
    std::vector<char> Buffer;
    const char *Next;
    const char *End;
    uint64_t Consumed; // where the source stands: the bytes before what it gives next
};

// Bytes written go to the sink in large pieces. Flush before the sink is done with: what is
// still buffered when the stream goes is dropped.
class TWriteStream {
  public:
    explicit TWriteStream(TByteSink &sink, size_t bufferSize = StreamBufferSize);

    void Write(const void *bytes, size_t size)
    {
        if (size <= Buffer.size() - Used) {
            std::memcpy(Buffer.data() + Used, bytes, size);
            Used += size;
            return;
        }
        WriteSlow(static_cast<const char *>(bytes), size);
    }
    void Flush();
    // Bytes written so far.
    uint64_t Position() const { return Flushed + Used; }
    // The bytes written from `position` up to Position(), where the buffer still holds them all;
    // nullptr where it does not.
    const char *Behind(uint64_t position) const
    {
        const uint64_t back = Position() - position;
        return back <= Used ? Buffer.data() + (Used - back) : nullptr;
    }

  private:
    void WriteSlow(const char *bytes, size_t size);

    TByteSink &Sink;
    std::vector<char> Buffer;
    size_t Used = 0;
    uint64_t Flushed = 0; // bytes handed to the sink
};

// Bytes in memory that the source does not own, read from `start` on.
class TMemorySource : public TByteSource {
  public:
    TMemorySource(const void *bytes, size_t size, size_t start = 0)
        : Bytes(static_cast<const char *>(bytes)), Length(size), Taken(start < size ? start : size)
    {
    }
    size_t ReadSome(void *target, size_t size) override;
    uint64_t Size() const override { return Length; }

  private:
    const char *Bytes;
    size_t Length;
    size_t Taken;
};

// Appends to a string.
class TStringSink : public TByteSink {
  public:
    explicit TStringSink(std::string &target) : Target(target) {}
    void WriteAll(const void *bytes, size_t size) override { Target.append(static_cast<const char *>(bytes), size); }

  private:
    std::string &Target;
};

} // namespace platform
