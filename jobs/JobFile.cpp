#include "JobFile.h"

#include "ExePath.h"
#include "FileStream.h"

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

template <class T> T ReadInt(TReadStream &stream)
{
    unsigned char bytes[sizeof(T)];
    stream.Read(bytes, sizeof bytes);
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

bool ReadBool(TReadStream &stream) { return ReadInt<uint8_t>(stream) != 0; }
void WriteBool(TWriteStream &stream, bool value) { WriteInt<uint8_t>(stream, value ? 1 : 0); }

// A size read from the file that claims more bytes than the file still holds is damage: reading
// stops there instead of allocating for it.
void RequireBytes(TReadStream &stream, int32_t size, const char *what)
{
    if (static_cast<uint64_t>(size) > stream.Remaining())
        throw TStreamError(std::string(what) + " is larger than the rest of the file", stream.Position());
}

// A text is its byte count (signed 32-bit) followed by its bytes.
std::string ReadText(TReadStream &stream)
{
    const uint64_t start = stream.Position();
    auto length = ReadInt<int32_t>(stream);
    if (length < 0)
        throw TStreamError("a text length is negative", start);
    RequireBytes(stream, length, "a text");
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0)
        stream.Read(text.data(), text.size());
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
        stream.Read(block, size);
    } catch (const TStreamError &) {
        const auto got = static_cast<size_t>(stream.Position() - start);
        std::memset(block + got, 0, size - got);
        throw;
    }
}

SYSTEMTIME ReadTime(TReadStream &stream)
{
    uint16_t fields[8];
    for (uint16_t &field : fields)
        field = ReadInt<uint16_t>(stream);
    return SYSTEMTIME{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

void WriteTime(TWriteStream &stream, const SYSTEMTIME &time)
{
    for (uint16_t field : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
                           time.wMilliseconds})
        WriteInt<uint16_t>(stream, field);
}

// ---- lists -----------------------------------------------------------------------------------

void ReadParts(TPartList &parts, TReadStream &stream)
{
    for (int32_t count = ReadInt<int32_t>(stream), i = 0; i < count; ++i)
        ReadPart(*parts.Append(std::make_unique<TPelmoraJobPart>()), stream);
}

void WriteParts(const TPartList &parts, TWriteStream &stream)
{
    WriteInt<int32_t>(stream, parts.Count());
    for (int32_t i = 0; i < parts.Count(); ++i)
        WritePart(*parts.At(i), stream);
}

// No path (the program's folder is unknown) must not fall back to the current directory.
void RequirePath(const std::string &path)
{
    if (path.empty())
        throw TStreamError("no job file path", 0);
}

template <class F> void Swallowed(F body)
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace

// ---- records ---------------------------------------------------------------------------------

void ReadPart(TPelmoraJobPart &part, TReadStream &stream)
{
    part.PluginId = ReadInt<uint16_t>(stream);
    part.FunctionIndex = ReadInt<uint16_t>(stream);
    auto size = ReadInt<int32_t>(stream);
    if (size > 0) {
        // A block larger than the whole file is damage, and nothing is allocated for it. One that
        // runs past the end of a cut file keeps its size, filled as far as the file went.
        if (static_cast<uint64_t>(size) > stream.Position() + stream.Remaining())
            throw TStreamError("a block is larger than the file", stream.Position());
        if (!AllocatePartData(part, size))
            throw TStreamError("a block cannot be allocated", stream.Position());
        ReadBlock(part, stream);
    } else {
        part.DataSize = size;
    }
    part.Description = ReadText(stream);
    part.Mandatory = ReadBool(stream);
}

void WritePart(const TPelmoraJobPart &part, TWriteStream &stream)
{
    WriteInt<uint16_t>(stream, part.PluginId);
    WriteInt<uint16_t>(stream, part.FunctionIndex);
    // A size without a block (another plug-in's SetData) has no bytes to write: it is stored as a
    // part without a block, which is what the file can hold.
    const bool hasBlock = part.DataSize > 0 && part.DataBlock();
    WriteInt<int32_t>(stream, hasBlock || part.DataSize <= 0 ? part.DataSize : 0);
    if (hasBlock)
        stream.Write(part.DataBlock(), static_cast<size_t>(part.DataSize));
    WriteText(stream, part.Description);
    WriteBool(stream, part.Mandatory);
}

namespace {

// A record from version 1 on holds an id; an earlier one leaves the job's id as it is.
void ReadJobId(TPelmoraJob &job, TReadStream &stream)
{
    if (ReadInt<int32_t>(stream) > 0)
        job.SetId(ReadInt<int32_t>(stream));
}

// The rest of the record, after the id.
void ReadJobFields(TPelmoraJob &job, TReadStream &stream)
{
    job.Enabled = ReadBool(stream);
    job.Name = ReadText(stream);
    job.OneTime = ReadBool(stream);
    job.RemoveAfterSignal = ReadBool(stream);
    job.Hidden = ReadBool(stream);
    job.LastSignaled = ReadTime(stream);
    ReadParts(job.Conditions, stream);
    ReadParts(job.Actions, stream);
}

// Appends a job and reads its record into it. The id is read before the job joins the list, so the
// list indexes it once; a record that ends before its id still leaves the job appended, with id 0.
void ReadListedJob(TPelmoraJobList &list, TReadStream &stream)
{
    TJobHandle job = TPelmoraJob::Make(false);
    try {
        ReadJobId(*job, stream);
    } catch (...) {
        list.Append(std::move(job));
        throw;
    }
    ReadJobFields(*list.Append(std::move(job)), stream);
}

} // namespace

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

void LoadJobs(TPelmoraJobList &list, TReadStream &stream)
{
    const auto count = ReadInt<int32_t>(stream);
    // Room is made only for as many jobs as the rest of the file could hold.
    if (count > 0 && static_cast<uint64_t>(count) <= stream.Remaining() / SmallestJobRecord)
        list.Reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        ReadListedJob(list, stream);
}

void SaveJobs(const TPelmoraJobList &list, TWriteStream &stream)
{
    WriteInt<int32_t>(stream, list.Count());
    for (int32_t i = 0; i < list.Count(); ++i)
        WriteJob(*list.At(i), stream);
}

// ---- files -----------------------------------------------------------------------------------

void ReadJobFile(TPelmoraJobList &list, const std::string &path)
{
    RequirePath(path);
    platform::TInputFile file(path);
    TReadStream stream(file);
    LoadJobs(list, stream);
}

void WriteJobFile(const TPelmoraJobList &list, const std::string &path)
{
    RequirePath(path);
    platform::TReplacementFile file(path);
    TWriteStream stream(file);
    SaveJobs(list, stream);
    stream.Flush();
    file.Commit();
}

std::string JobFilePath()
{
    std::string folder = platform::ExecutableDirectory();
    return folder.empty() ? std::string() : folder + "vintara.job";
}

void LoadJobFile(TPelmoraJobList &list, const std::string &path)
{
    Swallowed([&] { ReadJobFile(list, path); });
}

void SaveJobFile(const TPelmoraJobList &list, const std::string &path)
{
    Swallowed([&] { WriteJobFile(list, path); });
}
