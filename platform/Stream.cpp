/*
 * Handles the reads that outrun the buffer and the writes that do not fit it. A read drains the
 * buffer, then refills it or, for a large remainder, goes round it; a write flushes first, so that
 * bytes reach the sink in order. The running totals move along with the data, since Position() is
 * computed from them.
 */
#include "platform/Stream.h"

#include <algorithm>

namespace platform {

TReadStream::TReadStream(TByteSource &source, size_t bufferSize, uint64_t position)
    : Source(source), Buffer(std::max<size_t>(bufferSize, 1)), Next(Buffer.data()), End(Buffer.data()),
      Consumed(position)
{
}

void TReadStream::ReadSlow(char *target, size_t size)
{
    const uint64_t start = Position();
    for (;;) {
        size_t buffered = static_cast<size_t>(End - Next);
        size_t part = std::min(buffered, size);
        if (part) {
            std::memcpy(target, Next, part);
            Next += part;
        }
        target += part;
        size -= part;
        if (size == 0)
            return;
        // A large request goes straight into the target; a small one refills the buffer.
        size_t got;
        try {
            if (size >= Buffer.size()) {
                got = Source.ReadSome(target, size);
                target += got;
                size -= got;
                Next = End = Buffer.data(); // the buffer holds none of the bytes last read
            } else {
                got = Source.ReadSome(Buffer.data(), Buffer.size());
                Next = Buffer.data();
                End = Next + got;
            }
        } catch (const TStreamError &error) {
            throw TStreamError(error.what(), start); // the source knows no field
        }
        Consumed += got;
        if (got == 0)
            throw TStreamError("the file ends early", start);
        // Only a direct read can finish here; after a refill the request is still open, and the
        // next pass copies it from the buffer.
        if (size == 0)
            return;
    }
}

TWriteStream::TWriteStream(TByteSink &sink, size_t bufferSize) : Sink(sink), Buffer(std::max<size_t>(bufferSize, 1)) {}

void TWriteStream::Flush()
{
    if (Used == 0)
        return;
    size_t used = Used;
    // Emptied before the sink is called: if WriteAll throws, Position() is unchanged and a later
    // Flush does not send these bytes again.
    Used = 0;
    Flushed += used;
    Sink.WriteAll(Buffer.data(), used);
}

void TWriteStream::WriteSlow(const char *bytes, size_t size)
{
    Flush();
    if (size >= Buffer.size()) {
        Flushed += size;
        Sink.WriteAll(bytes, size);
        return;
    }
    std::memcpy(Buffer.data(), bytes, size);
    Used = size;
}

size_t TMemorySource::ReadSome(void *target, size_t size)
{
    // Taken never exceeds Length, so the subtraction cannot wrap; at the end it gives 0.
    size_t part = std::min(size, Length - Taken);
    if (part)
        std::memcpy(target, Bytes + Taken, part);
    Taken += part;
    return part;
}

} // namespace platform
