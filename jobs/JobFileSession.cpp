#include "jobs/JobFileSession.h"

#include "platform/ExePath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using platform::TFileError;
using platform::TFileFault;
using platform::TWriteStream;

namespace {

// How long the last save of a session waits for a file that another program holds, and how often
// it tries meanwhile.
constexpr unsigned EndWaitMs = 3000;
constexpr unsigned EndRetryPauseMs = 100;
// Names tried for a kept copy or a side file before giving up.
constexpr int NameTries = 1000;

TJobFileEvents NoEvents;

// No path (the program's folder is unknown) must not fall back to the current directory.
void RequirePath(const std::string &path)
{
    if (path.empty())
        throw platform::TStreamError("no job file path", 0);
}

// ---- versions --------------------------------------------------------------------------------

void AddVersion(TJobVersions &versions, int32_t id, uint64_t hash)
{
    if (uint64_t *earlier = versions.Find(id))
        *earlier = (*earlier ^ hash) * 0x9E3779B97F4A7C15u + 1; // the order of a repeated id counts
    else
        versions.Add(id, hash);
}

// The records of the list's jobs from position `first` on, with the hashes their read gave.
TJobRecords RecordsOf(const TPelmoraJobList &list, int32_t first, const std::vector<uint64_t> &hashes)
{
    TJobRecords records;
    records.reserve(hashes.size());
    for (int32_t i = first; i < list.Count(); ++i)
        records.emplace_back(list.At(i)->Id(), hashes[static_cast<size_t>(i - first)]);
    return records;
}

TJobVersions VersionsOf(const TJobRecords &records)
{
    TJobVersions versions;
    versions.Reserve(records.size());
    for (const auto &[id, hash] : records)
        AddVersion(versions, id, hash);
    return versions;
}

// The versions of the list's jobs from position `first` on.
TJobVersions VersionsOf(const TPelmoraJobList &list, int32_t first)
{
    TJobVersions versions;
    versions.Reserve(static_cast<size_t>(list.Count() - first));
    TRecordHasher hasher;
    for (int32_t i = first; i < list.Count(); ++i)
        AddVersion(versions, list.At(i)->Id(), hasher.Of(*list.At(i)));
    return versions;
}

std::optional<uint64_t> VersionIn(const TJobVersions &versions, int32_t id)
{
    const uint64_t *version = versions.Find(id);
    return version ? std::optional<uint64_t>(*version) : std::nullopt;
}

// What the merge writes for one id, from the version last seen, the session's and the other
// writer's (sdk/JobFile.md has the table).
enum class TTake {
    Mine,
    Theirs,
    MineKeepingTheirs,    // both changed it: theirs goes to a kept copy
    MineAndTheirsRenamed, // both made a job with this id: theirs draws a new one
};

TTake Decide(std::optional<uint64_t> seen, std::optional<uint64_t> mine, std::optional<uint64_t> theirs,
             bool theirsKnown)
{
    if (!theirsKnown || mine == theirs)
        return TTake::Mine;
    if (mine == seen)
        return TTake::Theirs;
    if (theirs == seen)
        return TTake::Mine;
    return seen ? TTake::MineKeepingTheirs : TTake::MineAndTheirsRenamed;
}

// The jobs of the list from position `first` on, by id, in list order.
std::unordered_map<int32_t, std::vector<TPelmoraJob *>> JobsById(const TPelmoraJobList &list, int32_t first = 0)
{
    std::unordered_map<int32_t, std::vector<TPelmoraJob *>> jobs;
    for (int32_t i = first; i < list.Count(); ++i)
        jobs[list.At(i)->Id()].push_back(list.At(i));
    return jobs;
}

std::string BytesOf(const std::vector<const TPelmoraJob *> &jobs)
{
    std::string bytes;
    platform::TStringSink sink(bytes);
    TWriteStream stream(sink);
    WriteJobCount(stream, static_cast<int32_t>(jobs.size()));
    for (const TPelmoraJob *job : jobs)
        WriteJob(*job, stream);
    stream.Flush();
    return bytes;
}

int32_t FreshId(const TPelmoraJobList &list, const TPelmoraJobList &other)
{
    int32_t id;
    do
        id = list.UnusedId();
    while (other.FindJobById(id));
    return id;
}

// `target` takes everything of `source` that the file stores but its id, keeping its place. It is
// read from the source's record, so that it is what a load of that record gives, byte for byte.
void TakeContent(TPelmoraJob &target, const TPelmoraJob &source)
{
    TRecordWriter records;
    const std::string &bytes = records.Of(source);
    target.ClearConditions();
    target.ClearActions();
    const int32_t id = target.Id();
    platform::TMemorySource record(bytes.data(), bytes.size());
    platform::TReadStream stream(record, 64 << 10);
    ReadJob(target, stream);
    target.SetId(id);
}

// ---- the seen file: id and hash, 4 + 8 bytes little-endian per job --------------------------

// One entry for each id, holding its version.
std::string SeenBytes(const TJobRecords &records)
{
    TJobVersions versions = VersionsOf(records);
    std::string bytes;
    bytes.reserve(versions.Size() * 12);
    for (const auto &record : records) {
        const int32_t id = record.first;
        const uint64_t *version = versions.Find(id);
        if (!version)
            continue; // written already
        const uint64_t hash = *version;
        versions.Erase(id);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(static_cast<uint32_t>(id) >> (8 * i));
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>(hash >> (8 * i));
    }
    return bytes;
}

// Nothing when the file is missing or is not whole.
std::optional<TJobRecords> ReadSeenFile(const std::string &name)
{
    std::string bytes;
    try {
        bytes = platform::ReadFileBytes(name, 0);
    } catch (const TFileError &) {
        return std::nullopt;
    }
    if (bytes.size() % 12 != 0)
        return std::nullopt;
    TJobRecords versions;
    versions.reserve(bytes.size() / 12);
    auto *next = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += 12, next += 12) {
        uint32_t id = 0;
        uint64_t hash = 0;
        for (int i = 4; i-- > 0;)
            id = id << 8 | next[i];
        for (int i = 8; i-- > 0;)
            hash = hash << 8 | next[4 + i];
        versions.emplace_back(static_cast<int32_t>(id), hash);
    }
    return versions;
}

// ---- names -----------------------------------------------------------------------------------

std::string Numbered(const std::string &path, const char *suffix, int number)
{
    return path + suffix + (number > 1 ? "-" + std::to_string(number) : std::string());
}

bool HoldsBytes(const std::string &path, const std::string &bytes)
{
    try {
        return platform::ReadFileBytes(path, 0) == bytes;
    } catch (const TFileError &) {
        return false;
    }
}

// The side files beside `path`, in the order of their numbers; only names SideFileName gives.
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

std::string JobFilePath()
{
    std::string folder = platform::ExecutableDirectory();
    return folder.empty() ? std::string() : folder + "vintara.job";
}

std::string KeptCopyName(const std::string &path, int number) { return Numbered(path, ".unread", number); }
std::string ConflictCopyName(const std::string &path, int number) { return Numbered(path, ".conflict", number); }
std::string SideFileName(const std::string &path, int number) { return Numbered(path, ".unsaved", number); }
std::string SeenFileName(const std::string &sideFile) { return sideFile + ".seen"; }

std::string FallbackSidePath(const std::string &path)
{
    const std::string local = platform::LocalDataDirectory();
    if (local.empty() || path.empty())
        return std::string();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(HashBytes(path)));
    const char separator = local.back();
    const size_t cut = path.find_last_of("\\/");
    return local + "Quorvane scheduler" + separator + hex + separator +
           (cut == std::string::npos ? path : path.substr(cut + 1));
}

TJobFile::TJobFile(std::string path, TJobFileEvents *events)
    : FilePath(std::move(path)), Events(events ? events : &NoEvents)
{
}

// ---- loading ---------------------------------------------------------------------------------

void TJobFile::Load(TPelmoraJobList &list)
{
    if (FilePath.empty())
        return;
    const uint64_t loadStart = list.NextAppendOrder();
    Pending = !ReadInto(list, platform::ShareWaitMilliseconds);
    if (Pending)
        Events->LoadPending(FilePath + ": " + platform::FaultText(TFileFault::InUse));
    else
        MergeSideFiles(list, loadStart);
}

int32_t TJobFile::JoinPendingLoad(TPelmoraJobList &list)
{
    if (!Pending)
        return 0;
    const int32_t before = list.Count();
    const uint64_t loadStart = list.NextAppendOrder();
    Pending = !ReadInto(list, 0);
    if (Pending)
        return 0;
    MergeSideFiles(list, loadStart);
    const int32_t joined = list.Count() - before;
    Events->JobsJoinedLate(joined);
    return joined;
}

// False when the file is there but cannot be opened now. The file's jobs keep what the damage
// left of them (the user sees it, and the first save keeps the bytes).
bool TJobFile::ReadInto(TPelmoraJobList &list, unsigned shareWaitMs)
{
    const uint64_t loadStart = list.NextAppendOrder();
    const int32_t first = list.Count();
    std::optional<platform::TInputFile> file;
    try {
        file.emplace(FilePath, shareWaitMs);
    } catch (const TFileError &error) {
        // A folder in the file's place is nothing to wait for: the saves say what it is.
        return error.Fault == TFileFault::Missing || error.Fault == TFileFault::Folder;
    }
    std::vector<uint64_t> hashes;
    const std::string unread = ReadJobsFrom(list, *file, nullptr, &hashes);
    Seen = RecordsOf(list, first, hashes);
    SeenWhole = unread.empty();
    if (SeenWhole)
        Unchanged = file->Stamp();
    else
        Events->ReadIncompletely(unread);
    // A job made while the file was held keeps its id; the file's job draws a new one (and is new
    // to the file for the merge).
    for (int32_t i = first; first > 0 && i < list.Count(); ++i) {
        TPelmoraJob &job = *list.At(i);
        if (TPelmoraJob *earlier = list.FindJobById(job.Id()); earlier->AppendOrder() < loadStart)
            job.SetId(list.UnusedId());
    }
    return true;
}

// The merged side files go into the job file at once, and their jobs count as seen: another
// session that loads later finds them there instead of merging the side file again, so an edit it
// makes to one of those jobs is later than the side file's, and no save of this session undoes it.
// Where the file cannot be written now, the side files stay until a save of this session.
void TJobFile::MergeSideFiles(TPelmoraJobList &list, uint64_t loadStart)
{
    for (const std::string &name : SideFilesOf(FilePath))
        MergeSideFile(list, name, loadStart);
    if (const std::string fallback = FallbackSidePath(FilePath); !fallback.empty())
        for (const std::string &name : SideFilesOf(fallback))
            MergeSideFile(list, name, loadStart);
    if (ReadSideFileNames.empty())
        return;
    try {
        Replace(list, 0, true);
    } catch (const std::exception &) {
    }
}

// A side file holds what its session made of the jobs, and its seen file what that session had
// seen of the job file; the merge with the jobs of this load is the save's. A side file that cannot
// be opened now is left for a later load; one whose bytes could not all be read is removed later
// only when a copy of it could be kept.
void TJobFile::MergeSideFile(TPelmoraJobList &list, const std::string &name, uint64_t loadStart)
{
    TPelmoraJobList side;
    std::vector<uint64_t> sideHashes;
    std::optional<int32_t> cut;
    std::string unread;
    try {
        platform::TInputFile file(name, 0);
        unread = ReadJobsFrom(side, file, &cut, &sideHashes);
        if (!unread.empty())
            KeepCopy(KeptCopyName, platform::ReadFileBytes(name, 0), name + ": " + unread);
    } catch (const std::exception &) {
        return;
    }
    int32_t first = 0;
    while (first < list.Count() && list.At(first)->AppendOrder() < loadStart)
        ++first;
    const std::optional<TJobRecords> seenRecords = ReadSeenFile(SeenFileName(name));
    const std::optional<TJobVersions> seen =
        seenRecords ? std::optional<TJobVersions>(VersionsOf(*seenRecords)) : std::nullopt;
    const TJobVersions mine = VersionsOf(RecordsOf(side, 0, sideHashes)), theirs = VersionsOf(list, first);
    auto loaded = JobsById(list, first);
    const auto sideJobs = JobsById(side);

    // Without a seen file, what the side file's session saw is unknown: its jobs take the place of
    // the file's, and it deletes nothing; nor does a side file that was not read whole, whose
    // missing jobs may lie beyond the damage. The job the damage cut is left as the file has it.
    std::vector<int32_t> ids;
    std::unordered_map<int32_t, bool> listed;
    for (int32_t i = 0; i < side.Count(); ++i)
        if (listed.emplace(side.At(i)->Id(), true).second)
            ids.push_back(side.At(i)->Id());
    if (seen && unread.empty())
        for (const auto &entry : *seenRecords)
            if (listed.emplace(entry.first, true).second)
                ids.push_back(entry.first);
    if (cut)
        ids.erase(std::remove(ids.begin(), ids.end(), *cut), ids.end());
    std::vector<std::pair<int32_t, TTake>> takes;
    std::vector<const TPelmoraJob *> conflicts;
    for (int32_t id : ids) {
        const std::optional<uint64_t> theirsNow = VersionIn(theirs, id);
        const TTake take = Decide(seen ? VersionIn(*seen, id) : theirsNow, VersionIn(mine, id), theirsNow,
                                  SeenWhole || theirsNow);
        if (take == TTake::Theirs)
            continue;
        takes.emplace_back(id, take);
        if (take == TTake::MineKeepingTheirs)
            for (const TPelmoraJob *job : loaded[id])
                conflicts.push_back(job);
    }
    if (!conflicts.empty()) {
        try {
            KeepConflicts(conflicts);
        } catch (const std::exception &) {
            return; // merged later, when the other versions can be kept
        }
    }

    for (const auto &[id, take] : takes) {
        const auto found = sideJobs.find(id);
        static const std::vector<TPelmoraJob *> none;
        const std::vector<TPelmoraJob *> &from = found == sideJobs.end() ? none : found->second;
        std::vector<TPelmoraJob *> &into = loaded[id];
        if (take == TTake::MineAndTheirsRenamed)
            into.clear(); // the file's jobs stay as they are, the side file's are added
        size_t k = 0;
        for (; k < from.size() && k < into.size(); ++k)
            TakeContent(*into[k], *from[k]);
        for (size_t extra = k; extra < into.size(); ++extra)
            list.Remove(into[extra]);
        for (; k < from.size(); ++k) {
            TPelmoraJob &job = *list.NewJob(false);
            TakeContent(job, *from[k]);
            if (take != TTake::MineAndTheirsRenamed && !list.FindJobById(id))
                job.SetId(id);
        }
    }
    ReadSideFileNames.push_back(name);
    Events->SideFileMerged(name, side.Count());
}

// ---- saving ----------------------------------------------------------------------------------

void TJobFile::Save(const TPelmoraJobList &list)
{
    try {
        Replace(list, platform::ShareWaitMilliseconds, true);
    } catch (const std::exception &error) {
        Events->SaveRefused(error.what());
        throw;
    }
}

void TJobFile::SaveAtEnd(TPelmoraJobList &list)
{
    RequirePath(FilePath);
    std::string why;
    try {
        platform::RetryWhileHeld(EndWaitMs, EndRetryPauseMs, [&] {
            JoinPendingLoad(list);
            Replace(list, 0, false);
        });
        return;
    } catch (const TFileError &error) {
        why = error.what();
    }
    Events->LastSaveRefused(why);
    LeaveSideFile(list);
}

// `remember`: the versions written become the ones last seen, for a later save of this session.
void TJobFile::Replace(const TPelmoraJobList &list, unsigned shareWaitMs, bool remember)
{
    RequirePath(FilePath);
    if (Pending)
        throw TFileError(TFileFault::InUse, "the file has not been read yet: " + platform::FaultText(TFileFault::InUse),
                         0);
    if (const int removed = platform::RemoveStaleTemporaries(FilePath))
        Events->StaleFilesRemoved(removed);

    if (Unchanged && platform::StampOf(FilePath) == Unchanged) {
        // The file is as this session left it: the list is the whole merge.
        TJobRecords written;
        platform::WriteFileWhole(FilePath, [&](TWriteStream &stream) {
            written.clear(); // of an earlier attempt
            written.reserve(remember ? static_cast<size_t>(list.Count()) : 0);
            TRecordHasher hasher;
            WriteJobCount(stream, list.Count());
            for (int32_t i = 0; i < list.Count(); ++i) {
                const TPelmoraJob &job = *list.At(i);
                if (remember)
                    written.emplace_back(job.Id(), hasher.Written(job, stream));
                else
                    WriteJob(job, stream);
            }
        });
        Unchanged = platform::StampOf(FilePath);
        if (remember)
            Seen = std::move(written);
        RemoveReadSideFiles();
        return;
    }

    // What another writer's record the damage cut short was is unknown: that job is not carried,
    // and the session's version of it is kept.
    TPelmoraJobList disk;
    std::vector<uint64_t> diskHashes;
    std::optional<int32_t> cut;
    std::string unread;
    bool diskWhole = false; // a missing file tells nothing of what was deleted
    try {
        platform::TInputFile file(FilePath, shareWaitMs);
        unread = ReadJobsFrom(disk, file, &cut, &diskHashes);
        diskWhole = unread.empty();
    } catch (const TFileError &error) {
        if (error.Fault != TFileFault::Missing)
            throw;
    }
    const TJobVersions seen = VersionsOf(Seen), theirs = VersionsOf(RecordsOf(disk, 0, diskHashes));
    // The ids whose version in the file is not the one last seen, with the file's jobs of each.
    // Only for these does the session's version decide anything: a job that the other writer left
    // as it was is written as the session has it, whatever that is.
    platform::TIdTable<std::vector<const TPelmoraJob *>> contested;
    for (int32_t i = 0; i < disk.Count(); ++i)
        if (const int32_t id = disk.At(i)->Id(); VersionIn(theirs, id) != VersionIn(seen, id))
            contested.Add(id, {}).push_back(disk.At(i));
    for (const auto &record : Seen)
        if (!theirs.Find(record.first))
            contested.Add(record.first, {});
    TJobVersions mine;
    TRecordHasher hasher;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (contested.Find(list.At(i)->Id()))
            AddVersion(mine, list.At(i)->Id(), hasher.Of(*list.At(i)));

    platform::TIdTable<TTake> takes;
    takes.Reserve(static_cast<size_t>(list.Count() + disk.Count()));
    // What is written for the id, and whether this is the first time it is asked.
    auto takeFor = [&](int32_t id) {
        if (const TTake *decided = takes.Find(id))
            return std::make_pair(*decided, false);
        TTake take = TTake::Mine;
        if (contested.Find(id)) {
            const std::optional<uint64_t> theirsNow = VersionIn(theirs, id);
            const bool known = (diskWhole || theirsNow) && id != cut;
            take = Decide(VersionIn(seen, id), VersionIn(mine, id), theirsNow, known);
        }
        return std::make_pair(takes.Add(id, take), true);
    };

    // What the file will hold, each with its position in the list, or -1 for the other writer's.
    std::vector<std::pair<const TPelmoraJob *, int32_t>> written;
    std::vector<const TPelmoraJob *> conflicts;
    written.reserve(static_cast<size_t>(list.Count() + disk.Count()));
    bool carried = false; // the file will hold what the list does not
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TPelmoraJob *job = list.At(i);
        const auto [take, first] = takeFor(job->Id());
        if (take != TTake::Theirs) {
            written.emplace_back(job, i);
        } else if (first) {
            // In the place of the session's job: the other writer's version, or its deletion.
            carried = true;
            for (const TPelmoraJob *theirsJob : *contested.Find(job->Id()))
                written.emplace_back(theirsJob, -1);
        }
    }
    for (int32_t i = 0; i < disk.Count(); ++i) {
        TPelmoraJob *job = disk.At(i);
        const TTake take = takeFor(job->Id()).first;
        if (take == TTake::MineKeepingTheirs) {
            conflicts.push_back(job);
        } else if (take == TTake::MineAndTheirsRenamed) {
            job->SetId(FreshId(list, disk));
            written.emplace_back(job, -1);
            carried = true;
        } else if (take == TTake::Theirs && !list.FindJobById(job->Id())) {
            written.emplace_back(job, -1); // added by the other writer
            carried = true;
        }
    }

    if (!unread.empty())
        KeepCopy(KeptCopyName, platform::ReadFileBytes(FilePath, shareWaitMs), FilePath + ": " + unread);
    if (!conflicts.empty())
        KeepConflicts(conflicts);
    // The session's records are hashed as they are written, for the versions it has seen next.
    std::vector<uint64_t> listHashes(remember ? static_cast<size_t>(list.Count()) : 0);
    platform::WriteFileWhole(FilePath, [&](TWriteStream &stream) {
        WriteJobCount(stream, static_cast<int32_t>(written.size()));
        for (const auto &[job, position] : written) {
            if (remember && position >= 0)
                listHashes[static_cast<size_t>(position)] = hasher.Written(*job, stream);
            else
                WriteJob(*job, stream);
        }
    });
    Unchanged = carried ? std::nullopt : platform::StampOf(FilePath);
    if (remember) {
        TJobRecords records;
        records.reserve(listHashes.size());
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TPelmoraJob &job = *list.At(i);
            const bool replaced = *takes.Find(job.Id()) == TTake::Theirs;
            records.emplace_back(job.Id(), replaced ? hasher.Of(job) : listHashes[static_cast<size_t>(i)]);
        }
        Seen = std::move(records);
        SeenWhole = true;
    }
    RemoveReadSideFiles();
}

// ---- kept copies and side files --------------------------------------------------------------

// Keeps `bytes` at the first name of `nameOf` that is free, unless a copy holds them already. Names
// taken by anything else (a dangling link included) are passed over, never overwritten.
std::string TJobFile::KeepCopy(std::string (*nameOf)(const std::string &, int), const std::string &bytes,
                               const std::string &why)
{
    for (int number = 1; number < NameTries; ++number) {
        const std::string name = nameOf(FilePath, number);
        if (const auto there = platform::StampOf(name)) {
            if (there->Size == bytes.size() && HoldsBytes(name, bytes))
                return name;
            continue;
        }
        try {
            if (platform::WriteNewFile(name, bytes)) {
                Events->CopyKept(name, why);
                return name;
            }
        } catch (const TFileError &error) {
            throw TFileError(error.Fault, why + ", and no copy can be kept beside it: " + error.what(), 0);
        }
    }
    throw TFileError(TFileFault::Other, why + ", and no name is free beside it for a copy", 0);
}

void TJobFile::KeepConflicts(const std::vector<const TPelmoraJob *> &theirs)
{
    const std::string copy = KeepCopy(ConflictCopyName, BytesOf(theirs), "two writers changed the same jobs");
    for (const TPelmoraJob *job : theirs)
        Events->ConflictKept(job->Id(), copy);
}

// A folder that refuses the side file (read-only, full) sends it to the fallback folder.
void TJobFile::LeaveSideFile(const TPelmoraJobList &list)
{
    const std::string bytes = JobFileBytes(list), seen = SeenBytes(Seen);
    std::string refusal = "no name is free beside the file for the session's jobs";
    try {
        if (LeaveSideFileBeside(FilePath, bytes, seen, list.Count(), ""))
            return;
    } catch (const TFileError &error) {
        refusal = error.what();
    }
    const std::string fallback = FallbackSidePath(FilePath);
    const size_t cut = fallback.find_last_of("\\/");
    if (fallback.empty() || !platform::MakeFolders(fallback.substr(0, cut + 1)))
        throw TFileError(TFileFault::Other, "the session's jobs could not be kept: " + refusal, 0);
    try {
        if (LeaveSideFileBeside(fallback, bytes, seen, list.Count(), refusal))
            return;
    } catch (const TFileError &error) {
        throw TFileError(error.Fault, "the session's jobs could not be kept: " + refusal + "; " + error.what(), 0);
    }
    throw TFileError(TFileFault::Other, "the session's jobs could not be kept: no name is free", 0);
}

bool TJobFile::LeaveSideFileBeside(const std::string &path, const std::string &bytes, const std::string &seen,
                                   int32_t jobs, const std::string &besideRefusal)
{
    for (int number = 1; number < NameTries; ++number) {
        const std::string name = SideFileName(path, number);
        // The seen file goes first: a side file is never found without it.
        if (!platform::WriteNewFile(SeenFileName(name), seen))
            continue;
        bool written = false;
        try {
            written = platform::WriteNewFile(name, bytes);
        } catch (...) {
            platform::RemoveFile(SeenFileName(name));
            throw;
        }
        if (written) {
            RemoveReadSideFiles(); // their jobs are in this one
            Events->JobsLeftInSideFile(name, jobs, besideRefusal);
            return true;
        }
        platform::RemoveFile(SeenFileName(name));
    }
    return false;
}

void TJobFile::RemoveReadSideFiles()
{
    for (const std::string &name : ReadSideFileNames) {
        platform::RemoveFile(name);
        platform::RemoveFile(SeenFileName(name));
    }
    ReadSideFileNames.clear();
}
