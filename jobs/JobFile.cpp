#include "jobs/JobFile.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using platform::TReadStream;
using platform::TStreamError;
using platform::TWriteStream;

namespace {

constexpr int32_t WrittenVersion = 1;
// The fewest bytes a job record takes: version, enabled, an empty name, three flags, the time and
// the two part counts.
constexpr uint64_t SmallestJobRecord = 4 + 1 + 4 + 3 + 16 + 4 + 4;

// ---- fields ----------------------------------------------------------------------------------

[[noreturn]] void Damaged(const char *field, const std::string &why, uint64_t offset)
{
    throw TJobFileDamage(field, why, offset);
}

void ReadFieldSlowly(TReadStream &stream, void *target, size_t size, const char *field)
{
    try {
        stream.Read(target, size);
    } catch (const TStreamError &error) {
        Damaged(field, error.what(), error.Offset);
    }
}

// Every read of the file goes through here, so that a failure names the field it stopped in. Only
// a read past the buffer can fail: the common case stays a copy from the buffer.
inline void ReadField(TReadStream &stream, void *target, size_t size, const char *field)
{
    if (!stream.ReadBuffered(target, size))
        ReadFieldSlowly(stream, target, size, field);
}

template <class T> T ReadInt(TReadStream &stream, const char *field)
{
    unsigned char bytes[sizeof(T)];
    ReadField(stream, bytes, sizeof bytes, field);
    std::make_unsigned_t<T> value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<std::make_unsigned_t<T>>((value << 8) | bytes[i]);
    return static_cast<T>(value);
}

template <class T> void WriteInt(TWriteStream &stream, T value)
{
    unsigned char bytes[sizeof(T)];
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    stream.Write(bytes, sizeof bytes);
}

bool ReadBool(TReadStream &stream, const char *field) { return ReadInt<uint8_t>(stream, field) != 0; }
void WriteBool(TWriteStream &stream, bool value) { WriteInt<uint8_t>(stream, value ? 1 : 0); }

// A text is its byte count (signed 32-bit) followed by its bytes. A count that is negative, or
// claims more bytes than the file still holds, is damage: reading stops instead of allocating.
std::string ReadText(TReadStream &stream, const char *field)
{
    const uint64_t start = stream.Position();
    auto length = ReadInt<int32_t>(stream, field);
    if (length < 0)
        Damaged(field, "the text length " + std::to_string(length) + " is negative", start);
    if (static_cast<uint64_t>(length) > stream.Remaining())
        Damaged(field, "the text length " + std::to_string(length) + " is more than the rest of the file", start);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0)
        ReadField(stream, text.data(), text.size(), field);
    return text;
}

void WriteText(TWriteStream &stream, const std::string &text)
{
    WriteInt<int32_t>(stream, static_cast<int32_t>(text.size()));
    stream.Write(text.data(), text.size());
}

// Reads the part's whole block; what a cut file leaves unread is zero.
void ReadBlock(TPelmoraJobPart &part, TReadStream &stream)
{
    auto *block = static_cast<char *>(part.DataBlock());
    const auto size = static_cast<size_t>(part.DataSize);
    const uint64_t start = stream.Position();
    try {
        ReadField(stream, block, size, "data");
    } catch (const TJobFileDamage &) {
        const auto got = static_cast<size_t>(stream.Position() - start);
        std::memset(block + got, 0, size - got);
        throw;
    }
}

SYSTEMTIME ReadTime(TReadStream &stream)
{
    unsigned char bytes[16];
    ReadField(stream, bytes, sizeof bytes, "last signaled");
    uint16_t fields[8];
    for (size_t i = 0; i < 8; ++i)
        fields[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return SYSTEMTIME{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

void WriteTime(TWriteStream &stream, const SYSTEMTIME &time)
{
    for (uint16_t field : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
                           time.wMilliseconds})
        WriteInt<uint16_t>(stream, field);
}

// ---- lists -----------------------------------------------------------------------------------

void ReadParts(TPartList &parts, TReadStream &stream, const char *countField, const char *record)
{
    const auto count = ReadInt<int32_t>(stream, countField);
    for (int32_t i = 0; i < count; ++i) {
        TPelmoraJobPart &part = *parts.Append(std::make_unique<TPelmoraJobPart>());
        try {
            ReadPart(part, stream);
        } catch (TJobFileDamage &damage) {
            damage.Within(record, i + 1);
            throw;
        }
    }
}

void WriteParts(const TPartList &parts, TWriteStream &stream)
{
    WriteInt<int32_t>(stream, parts.Count());
    for (int32_t i = 0; i < parts.Count(); ++i)
        WritePart(*parts.At(i), stream);
}

} // namespace

void TJobFileDamage::Within(const char *record, int32_t number)
{
    Field = std::string(record) + " " + std::to_string(number) + ", " + Field;
}

// ---- records ---------------------------------------------------------------------------------

void ReadPart(TPelmoraJobPart &part, TReadStream &stream)
{
    part.PluginId = ReadInt<uint16_t>(stream, "plug-in id");
    part.FunctionIndex = ReadInt<uint16_t>(stream, "function index");
    const uint64_t sizeAt = stream.Position();
    auto size = ReadInt<int32_t>(stream, "data size");
    if (size > 0) {
        // A block larger than the whole file is damage, and nothing is allocated for it. One that
        // runs past the end of a cut file keeps its size, filled as far as the file went.
        if (static_cast<uint64_t>(size) > stream.Position() + stream.Remaining())
            Damaged("data size", "a block of " + std::to_string(size) + " bytes is larger than the whole file", sizeAt);
        if (!AllocatePartData(part, size))
            Damaged("data size", "a block of " + std::to_string(size) + " bytes cannot be allocated", sizeAt);
        ReadBlock(part, stream);
    } else {
        part.DataSize = size;
    }
    part.Description = ReadText(stream, "description");
    part.Mandatory = ReadBool(stream, "mandatory");
}

void WritePart(const TPelmoraJobPart &part, TWriteStream &stream)
{
    WriteInt<uint16_t>(stream, part.PluginId);
    WriteInt<uint16_t>(stream, part.FunctionIndex);
    const int32_t size = part.LiveDataSize();
    if (size != part.DataSize)
        platform::TraceMistake("a part of plug-in " + std::to_string(part.PluginId) + ", function " +
                               std::to_string(part.FunctionIndex) + " is saved without its block of " +
                               std::to_string(part.DataSize) + " bytes, which another plug-in freed or wrote past");
    WriteInt<int32_t>(stream, size);
    if (size > 0)
        stream.Write(part.DataBlock(), static_cast<size_t>(size));
    WriteText(stream, part.Description);
    WriteBool(stream, part.Mandatory);
}

namespace {

// A record from version 1 on holds an id; an earlier one leaves the job's id as it is.
void ReadJobId(TPelmoraJob &job, TReadStream &stream)
{
    if (ReadInt<int32_t>(stream, "version") > 0)
        job.SetId(ReadInt<int32_t>(stream, "id"));
}

// The rest of the record, after the id.
void ReadJobFields(TPelmoraJob &job, TReadStream &stream)
{
    job.Enabled = ReadBool(stream, "enabled");
    job.Name = ReadText(stream, "name");
    job.OneTime = ReadBool(stream, "one-time");
    job.RemoveAfterSignal = ReadBool(stream, "remove after signal");
    job.Hidden = ReadBool(stream, "hidden");
    job.LastSignaled = ReadTime(stream);
    ReadParts(job.Conditions, stream, "condition count", "condition");
    ReadParts(job.Actions, stream, "action count", "action");
}

} // namespace

// The id is read before the job joins the list, so the list indexes it once. A record that ends
// before its id adds no job: nothing of it is known (a job count beyond the file ends this way).
void ReadListedJob(TPelmoraJobList &list, TReadStream &stream)
{
    TJobHandle job = TPelmoraJob::Make(false);
    ReadJobId(*job, stream);
    ReadJobFields(*list.Append(std::move(job)), stream);
}

void ReadJob(TPelmoraJob &job, TReadStream &stream)
{
    ReadJobId(job, stream);
    ReadJobFields(job, stream);
}

void WriteJob(const TPelmoraJob &job, TWriteStream &stream)
{
    WriteInt<int32_t>(stream, WrittenVersion);
    WriteInt<int32_t>(stream, job.Id());
    WriteBool(stream, job.Enabled);
    WriteText(stream, job.Name);
    WriteBool(stream, job.OneTime);
    WriteBool(stream, job.RemoveAfterSignal);
    WriteBool(stream, job.Hidden);
    WriteTime(stream, job.LastSignaled);
    WriteParts(job.Conditions, stream);
    WriteParts(job.Actions, stream);
}

namespace {

// Whether `size` bytes at `record`, which were read into `job`, are what WriteJob writes for it:
// a record of the written version with every flag 0 or 1 (the reader takes any other byte as true).
bool WrittenAsRead(const TPelmoraJob &job, const char *record, size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(record);
    if (size < SmallestJobRecord + 4 || bytes[0] != WrittenVersion || bytes[1] || bytes[2] || bytes[3])
        return false;
    size_t at = 8;
    auto flag = [&] { return at < size && bytes[at++] <= 1; };
    if (!flag())
        return false;
    at += 4 + job.Name.size();
    if (!flag() || !flag() || !flag())
        return false;
    at += 16;
    for (const TPartList *parts : {&job.Conditions, &job.Actions}) {
        at += 4;
        for (int32_t i = 0; i < parts->Count(); ++i) {
            const TPelmoraJobPart &part = *parts->At(i);
            at += 8 + static_cast<size_t>(std::max(part.DataSize, 0)) + 4 + part.Description.size();
            if (!flag())
                return false;
        }
    }
    return at == size;
}

// The list's jobs read so far, and with `hashes` their hashes.
void LoadJobs(TPelmoraJobList &list, TReadStream &stream, std::vector<uint64_t> *hashes)
{
    const auto count = ReadInt<int32_t>(stream, "job count");
    // Room is made only for as many jobs as the rest of the file could hold.
    if (count > 0 && static_cast<uint64_t>(count) <= stream.Remaining() / SmallestJobRecord) {
        list.Reserve(static_cast<size_t>(count));
        if (hashes)
            hashes->reserve(hashes->size() + static_cast<size_t>(count));
    }
    TRecordHasher encoded;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t start = stream.Position();
        try {
            ReadListedJob(list, stream);
        } catch (TJobFileDamage &damage) {
            damage.Within("job", i + 1);
            damage.WholeJobs = i;
            throw;
        }
        if (!hashes)
            continue;
        // The record's bytes are hashed where the buffer still has them; a record that a refill
        // split, or that is not as WriteJob writes it, is written again for its hash.
        const TPelmoraJob &job = *list.At(list.Count() - 1);
        const auto size = static_cast<size_t>(stream.Position() - start);
        const char *record = stream.Behind(start);
        hashes->push_back(record && WrittenAsRead(job, record, size) ? HashBytes(record, size) : encoded.Of(job));
    }
}

} // namespace

void LoadJobs(TPelmoraJobList &list, TReadStream &stream) { LoadJobs(list, stream, nullptr); }

void WriteJobCount(TWriteStream &stream, int32_t count) { WriteInt<int32_t>(stream, count); }

void SaveJobs(const TPelmoraJobList &list, TWriteStream &stream)
{
    WriteJobCount(stream, list.Count());
    for (int32_t i = 0; i < list.Count(); ++i)
        WriteJob(*list.At(i), stream);
}

// ---- hashes ----------------------------------------------------------------------------------

// Thirty-two bytes at a time in four lanes that do not wait on each other.
uint64_t HashBytes(const char *next, size_t left)
{
    constexpr uint64_t Mul = 0x9E3779B97F4A7C15u;
    uint64_t lanes[4] = {0x243F6A8885A308D3u ^ left, 0x13198A2E03707344u, 0xA4093822299F31D0u, 0x082EFA98EC4E6C89u};
    auto mix = [&lanes](const char *bytes) {
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, bytes + 8 * i, 8);
            lanes[i] = (lanes[i] ^ word) * Mul;
            lanes[i] ^= lanes[i] >> 29;
        }
    };
    for (; left >= 32; left -= 32, next += 32)
        mix(next);
    char tail[32] = {};
    std::memcpy(tail, next, left);
    mix(tail);
    uint64_t h = lanes[0] ^ (lanes[1] >> 17 | lanes[1] << 47) ^ (lanes[2] >> 31 | lanes[2] << 33) ^
                 (lanes[3] >> 43 | lanes[3] << 21);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93u;
    return h ^ (h >> 32);
}

uint64_t TRecordHasher::Written(const TPelmoraJob &job, TWriteStream &stream)
{
    const uint64_t start = stream.Position();
    WriteJob(job, stream);
    const char *record = stream.Behind(start);
    return record ? HashBytes(record, static_cast<size_t>(stream.Position() - start)) : Of(job);
}

// ---- whole sources --------------------------------------------------------------------------

std::string ReadJobsFrom(TPelmoraJobList &list, platform::TByteSource &source, std::optional<int32_t> *cutShort,
                         std::vector<uint64_t> *hashes)
{
    const int32_t before = list.Count();
    TReadStream stream(source);
    try {
        LoadJobs(list, stream, hashes);
    } catch (const TJobFileDamage &damage) {
        if (cutShort && list.Count() - before > damage.WholeJobs) {
            TPelmoraJob *cut = list.At(list.Count() - 1);
            *cutShort = cut->Id();
            list.Remove(cut);
        }
        if (hashes && list.Count() - before > damage.WholeJobs)
            hashes->push_back(TRecordHasher().Of(*list.At(list.Count() - 1))); // what the damage left of it
        return "reading stopped at byte " + std::to_string(damage.Offset) + ", in " + damage.Field + ": " +
               damage.what();
    }
    if (const uint64_t rest = stream.Remaining())
        return "it holds " + std::to_string(rest) + " bytes after its last job";
    return "";
}

std::string JobFileBytes(const TPelmoraJobList &list)
{
    std::string bytes;
    platform::TStringSink sink(bytes);
    TWriteStream stream(sink);
    SaveJobs(list, stream);
    stream.Flush();
    return bytes;
}

const std::string &TRecordWriter::Of(const TPelmoraJob &job)
{
    Bytes.clear();
    WriteJob(job, Stream);
    Stream.Flush();
    return Bytes;
}
