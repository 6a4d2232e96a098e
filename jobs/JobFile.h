// The job file: every job of the list with its parts and their blocks, in the layout described in
// sdk/JobFile.md.
#pragma once

#include "platform/FileStream.h"
#include "jobs/Jobs.h"
#include "platform/Stream.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Where and why reading stopped: `Offset` is where the failed field begins, `Field` names it
// ("job 3, condition 1, data size").
class TJobFileDamage : public platform::TStreamError {
  public:
    TJobFileDamage(std::string field, const std::string &why, uint64_t offset)
        : TStreamError(why, offset), Field(std::move(field))
    {
    }
    // Puts the record that holds the field in front: "condition 1, " + Field.
    void Within(const char *record, int32_t number);

    std::string Field;
};

// Stream level. The readers throw TJobFileDamage where reading stops; what was read up to there
// stays (a part is appended before its record is read, a job once its id is read).
void LoadJobs(TPelmoraJobList &list, platform::TReadStream &stream);
void SaveJobs(const TPelmoraJobList &list, platform::TWriteStream &stream);
// The count SaveJobs writes first, for a writer that has the jobs one at a time.
void WriteJobCount(platform::TWriteStream &stream, int32_t count);
void ReadJob(TPelmoraJob &job, platform::TReadStream &stream);
// One record as LoadJobs reads it: the job joins the list once its id is read.
void ReadListedJob(TPelmoraJobList &list, platform::TReadStream &stream);
void WriteJob(const TPelmoraJob &job, platform::TWriteStream &stream);
void ReadPart(TPelmoraJobPart &part, platform::TReadStream &stream);
void WritePart(const TPelmoraJobPart &part, platform::TWriteStream &stream);

// File level, throwing on failure. Writing replaces the file only once the new one is complete.
void ReadJobFile(TPelmoraJobList &list, const std::string &path);
void WriteJobFile(const TPelmoraJobList &list, const std::string &path);

// "1 job", "3 jobs": how the reports count.
std::string JobCount(int32_t count);

// The plug-in's own file: the host executable's directory + "vintara.job"; empty when that
// directory cannot be found.
std::string JobFilePath();

// Where the bytes of a job file that could not be read to its end are kept: FILE.unread, then
// FILE.unread-2, -3 ... (the first name that is free).
std::string KeptCopyName(const std::string &path, int number);
// Where a session whose save could not replace the file leaves its jobs for the next load:
// FILE.unsaved, then FILE.unsaved-2, -3 ...
std::string SideFileName(const std::string &path, int number);

// The plug-in's job file over one run of the host, shared with whatever else writes it (another
// host, the jobfile tool). What the session remembers of it: the ids it has read from the file or
// written to it, whether the file is still to be read (another program held it at the start), and
// the side files of earlier sessions it has read (removed once their jobs are safely elsewhere).
//
// A save replaces only what this session knows: a job in the file whose id it has never seen was
// put there by another writer and is kept; one whose id it knows and no longer holds was deleted
// here and goes. Bytes that nothing has read are never destroyed: a file that cannot be read to its
// end is copied aside (KeptCopyName) before it is replaced, once for the same bytes.
class TJobFile {
  public:
    explicit TJobFile(std::string path) : FilePath(std::move(path)) {}
    const std::string &Path() const { return FilePath; }

    // Told, as one sentence, what happened to the file that the user should know of: a load that
    // stopped early, a copy kept, a save refused, jobs left in a side file or taken back from one.
    std::function<void(const std::string &)> Report;

    // Appends the jobs of the file, then those of the side files, to the list, as far as they can
    // be read; every error is dropped. A file that cannot be opened (held by another program)
    // leaves the load pending.
    void Load(TPelmoraJobList &list);
    bool LoadPending() const { return Pending; }
    // One attempt at a pending load, without waiting. A job read whose id a job made meanwhile has
    // draws a new id.
    void RetryLoad(TPelmoraJobList &list);
    // Writes the list, and the jobs another writer added, in place of the file. Throws
    // (platform::TFileError for the file's faults) when it cannot; the file is then as it was.
    // While the load is pending the file is not replaced, and the save fails as in use.
    void Save(const TPelmoraJobList &list);
    // The last save of the session: a file held by another program is waited for a few seconds
    // (a pending load included); a file that still cannot be replaced leaves the list in a side
    // file. Throws only when even that cannot be made.
    void SaveAtEnd(TPelmoraJobList &list);

  private:
    bool ReadInto(TPelmoraJobList &list, unsigned shareWaitMs, uint64_t loadStart);
    void ReadSideFiles(TPelmoraJobList &list, uint64_t loadStart);
    std::string Merge(TPelmoraJobList &list, platform::TByteSource &source, uint64_t loadStart);
    void Replace(const TPelmoraJobList &list, unsigned shareWaitMs);
    void KeepCopy(const std::string &bytes, const std::string &unread);
    void LeaveSideFile(const TPelmoraJobList &list);
    void RemoveReadSideFiles();
    void Tell(const std::string &text) const;

    std::string FilePath;
    bool Pending = false;
    std::unordered_set<int32_t> Known;
    // The file as this session last read or wrote it, when that leaves nothing to look at again (it
    // was read to its end, and holds no other writer's jobs): a save that finds it so does not read it.
    std::optional<platform::TFileStamp> Unchanged;
    std::vector<std::string> ReadSideFileNames;
};
