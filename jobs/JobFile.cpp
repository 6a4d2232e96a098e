#include "jobs/JobFile.h"

#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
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

// No path (the program's folder is unknown) must not fall back to the current directory.
void RequirePath(const std::string &path)
{
    if (path.empty())
        throw TStreamError("no job file path", 0);
}

// How long the last save of a session waits for a file that another program holds, and how often
// it tries meanwhile.
constexpr auto EndWait = std::chrono::seconds(3);
constexpr auto EndRetryPause = std::chrono::milliseconds(100);
// Names tried for a kept copy or a side file before giving up.
constexpr int NameTries = 1000;

// Appends the jobs of the source to the list; what was left unread and why, or empty when the
// source was read to its end.
std::string ReadAllJobs(TPelmoraJobList &list, platform::TByteSource &source)
{
    TReadStream stream(source);
    try {
        LoadJobs(list, stream);
    } catch (const TJobFileDamage &damage) {
        return "reading stopped at byte " + std::to_string(damage.Offset) + ", in " + damage.Field + ": " +
               damage.what();
    }
    if (const uint64_t rest = stream.Remaining())
        return "it holds " + std::to_string(rest) + " bytes after its last job";
    return "";
}

void WriteJobs(const TPelmoraJobList &list, TWriteStream &stream)
{
    for (int32_t i = 0; i < list.Count(); ++i)
        WriteJob(*list.At(i), stream);
}

std::string JobBytes(const TPelmoraJobList &list)
{
    std::string bytes;
    platform::TStringSink sink(bytes);
    TWriteStream stream(sink);
    SaveJobs(list, stream);
    stream.Flush();
    return bytes;
}

bool HoldsBytes(const std::string &path, const std::string &bytes)
{
    try {
        return platform::ReadFileBytes(path, 0) == bytes;
    } catch (const platform::TFileError &) {
        return false;
    }
}

// The side files beside `path`, in the order of their numbers.
std::vector<std::string> SideFilesOf(const std::string &path)
{
    std::vector<std::pair<long, std::string>> numbered;
    const std::string first = SideFileName(path, 1);
    for (std::string &name : platform::FilesNamedAfter(first)) {
        const std::string rest = name.substr(first.size());
        const long number = rest.empty() ? 1 : rest[0] == '-' ? std::strtol(rest.c_str() + 1, nullptr, 10) : 0;
        if (number > 0 && number < NameTries && SideFileName(path, static_cast<int>(number)) == name)
            numbered.emplace_back(number, std::move(name));
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto &entry : numbered)
        names.push_back(std::move(entry.second));
    return names;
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

void LoadJobs(TPelmoraJobList &list, TReadStream &stream)
{
    const auto count = ReadInt<int32_t>(stream, "job count");
    // Room is made only for as many jobs as the rest of the file could hold.
    if (count > 0 && static_cast<uint64_t>(count) <= stream.Remaining() / SmallestJobRecord)
        list.Reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        try {
            ReadListedJob(list, stream);
        } catch (TJobFileDamage &damage) {
            damage.Within("job", i + 1);
            throw;
        }
    }
}

void WriteJobCount(TWriteStream &stream, int32_t count) { WriteInt<int32_t>(stream, count); }

void SaveJobs(const TPelmoraJobList &list, TWriteStream &stream)
{
    WriteJobCount(stream, list.Count());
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

std::string KeptCopyName(const std::string &path, int number)
{
    return path + ".unread" + (number > 1 ? "-" + std::to_string(number) : std::string());
}

std::string SideFileName(const std::string &path, int number)
{
    return path + ".unsaved" + (number > 1 ? "-" + std::to_string(number) : std::string());
}

void TJobFile::Load(TPelmoraJobList &list)
{
    if (FilePath.empty())
        return;
    const uint64_t loadStart = list.NextAppendOrder();
    Pending = !ReadInto(list, platform::ShareWaitMilliseconds, loadStart);
    if (!Pending)
        ReadSideFiles(list, loadStart);
}

void TJobFile::RetryLoad(TPelmoraJobList &list)
{
    if (!Pending)
        return;
    const uint64_t loadStart = list.NextAppendOrder();
    Pending = !ReadInto(list, 0, loadStart);
    if (!Pending)
        ReadSideFiles(list, loadStart);
}

// False when the file is there but cannot be opened.
bool TJobFile::ReadInto(TPelmoraJobList &list, unsigned shareWaitMs, uint64_t loadStart)
{
    std::optional<platform::TInputFile> file;
    try {
        file.emplace(FilePath, shareWaitMs);
    } catch (const platform::TFileError &error) {
        return error.Fault == platform::TFileFault::Missing;
    }
    const std::string unread = Merge(list, *file, loadStart);
    if (unread.empty())
        Unchanged = file->Stamp();
    else
        Tell("the job file could not be read to its end (" + unread + "); the jobs before that were loaded");
    return true;
}

// A side file that cannot be opened now is left for a later load; one whose bytes could not all be
// read is removed later only when a copy of it could be kept.
void TJobFile::ReadSideFiles(TPelmoraJobList &list, uint64_t loadStart)
{
    for (const std::string &name : SideFilesOf(FilePath)) {
        try {
            platform::TInputFile file(name, 0);
            const uint64_t before = list.NextAppendOrder();
            const std::string unread = Merge(list, file, loadStart);
            Tell(JobCount(int32_t(list.NextAppendOrder() - before)) + " that an earlier session left in " + name +
                 " came back");
            if (!unread.empty())
                KeepCopy(platform::ReadFileBytes(name, 0), unread);
        } catch (const std::exception &) {
            continue;
        }
        ReadSideFileNames.push_back(name);
    }
}

// Appends the jobs of the source to the list. A job whose id is taken by a job read earlier in this
// load (from the file, or an earlier side file) takes that job's place: a side file holds a later
// state of it. One whose id is taken by a job that was in the list before the load (made while the
// file was held) draws a new id. Ids repeated within one file stay as they are.
std::string TJobFile::Merge(TPelmoraJobList &list, platform::TByteSource &source, uint64_t loadStart)
{
    const uint64_t fileStart = list.NextAppendOrder();
    const int32_t first = list.Count();
    const std::string unread = ReadAllJobs(list, source);
    std::vector<TPelmoraJob *> read;
    for (int32_t i = first; i < list.Count(); ++i)
        read.push_back(list.At(i));
    for (TPelmoraJob *job : read) {
        const int32_t id = job->Id();
        Known.insert(id);
        while (TPelmoraJob *earlier = list.FindJobById(id)) {
            if (earlier->AppendOrder() >= fileStart)
                break;
            if (earlier->AppendOrder() < loadStart) {
                job->SetId(list.UnusedId());
                break;
            }
            list.Remove(earlier);
        }
    }
    return unread;
}

void TJobFile::Save(const TPelmoraJobList &list)
{
    try {
        Replace(list, platform::ShareWaitMilliseconds);
    } catch (const std::exception &error) {
        Tell(std::string("the jobs were not saved: ") + error.what());
        throw;
    }
}

void TJobFile::SaveAtEnd(TPelmoraJobList &list)
{
    RequirePath(FilePath);
    const auto deadline = std::chrono::steady_clock::now() + EndWait;
    for (;;) {
        RetryLoad(list);
        try {
            Replace(list, 0);
            return;
        } catch (const platform::TFileError &error) {
            const bool passing =
                error.Fault == platform::TFileFault::InUse || error.Fault == platform::TFileFault::AccessDenied;
            if (!passing || std::chrono::steady_clock::now() >= deadline) {
                Tell(std::string("the jobs could not be saved in the job file: ") + error.what());
                break;
            }
        }
        std::this_thread::sleep_for(EndRetryPause);
    }
    LeaveSideFile(list);
}

void TJobFile::Replace(const TPelmoraJobList &list, unsigned shareWaitMs)
{
    RequirePath(FilePath);
    if (Pending)
        throw platform::TFileError(
            platform::TFileFault::InUse,
            "the file has not been read yet: " + platform::FaultText(platform::TFileFault::InUse), 0);
    std::string unread;
    TPelmoraJobList others; // the file's jobs that another writer added
    if (!Unchanged || !(platform::StampOf(FilePath) == Unchanged)) {
        try {
            platform::TInputFile disk(FilePath, shareWaitMs);
            unread = ReadAllJobs(others, disk);
        } catch (const platform::TFileError &error) {
            if (error.Fault != platform::TFileFault::Missing)
                throw;
        }
    }
    std::vector<TPelmoraJob *> seen;
    for (int32_t i = 0; i < others.Count(); ++i)
        if (Known.count(others.At(i)->Id()))
            seen.push_back(others.At(i));
    for (TPelmoraJob *job : seen)
        others.Remove(job);
    // An id that a job made here has too is a coincidence of two writers: the other's job draws a
    // new one.
    for (int32_t i = 0; i < others.Count(); ++i) {
        TPelmoraJob &job = *others.At(i);
        if (!list.FindJobById(job.Id()))
            continue;
        int32_t id;
        do
            id = list.UnusedId();
        while (others.FindJobById(id));
        job.SetId(id);
    }

    platform::TReplacementFile file(FilePath);
    TWriteStream stream(file);
    WriteJobCount(stream, list.Count() + others.Count());
    WriteJobs(list, stream);
    WriteJobs(others, stream);
    stream.Flush();
    if (!unread.empty())
        KeepCopy(platform::ReadFileBytes(FilePath, shareWaitMs), unread); // the bytes about to be replaced
    file.Commit();
    Unchanged = others.Count() == 0 ? platform::StampOf(FilePath) : std::nullopt;
    for (int32_t i = 0; i < list.Count(); ++i)
        Known.insert(list.At(i)->Id());
    RemoveReadSideFiles();
}

// Keeps `bytes` at the first kept-copy name that is free, unless a copy holds them already. Names
// taken by anything else are passed over, never overwritten.
void TJobFile::KeepCopy(const std::string &bytes, const std::string &unread)
{
    for (int number = 1; number < NameTries; ++number) {
        const std::string name = KeptCopyName(FilePath, number);
        if (const auto there = platform::StampOf(name)) {
            if (there->Size == bytes.size() && HoldsBytes(name, bytes))
                return;
            continue;
        }
        try {
            if (platform::WriteNewFile(name, bytes)) {
                Tell("a file that could not be read to its end (" + unread + ") is kept as " + name);
                return;
            }
        } catch (const platform::TFileError &error) {
            throw platform::TFileError(error.Fault,
                                       "the file could not be read to its end (" + unread +
                                           "), and no copy of it can be kept beside it: " + error.what(),
                                       0);
        }
    }
    throw platform::TFileError(
        platform::TFileFault::Other,
        "the file could not be read to its end (" + unread + "), and no name is free beside it for a copy", 0);
}

void TJobFile::LeaveSideFile(const TPelmoraJobList &list)
{
    const std::string bytes = JobBytes(list);
    for (int number = 1; number < NameTries; ++number)
        if (platform::WriteNewFile(SideFileName(FilePath, number), bytes)) {
            Tell("the session's " + JobCount(list.Count()) + " went to " + SideFileName(FilePath, number) +
                 " for the next start");
            RemoveReadSideFiles(); // their jobs are in this one
            return;
        }
    throw platform::TFileError(platform::TFileFault::Other, "no name is free beside the file for the session's jobs",
                               0);
}

void TJobFile::RemoveReadSideFiles()
{
    for (const std::string &name : ReadSideFileNames)
        platform::RemoveFile(name);
    ReadSideFileNames.clear();
}

std::string JobCount(int32_t count) { return std::to_string(count) + (count == 1 ? " job" : " jobs"); }

void TJobFile::Tell(const std::string &text) const
{
    if (Report)
        Report(text);
}
