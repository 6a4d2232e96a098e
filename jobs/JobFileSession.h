// The plug-in's job file over one run of the host, shared with whatever else writes it (another
// host, the jobfile tool): what the session remembers of it, the merge of a save, the retries, the
// side files and the kept copies. The rules are told in sdk/JobFile.md.
#pragma once

#include "jobs/IdTable.h"
#include "jobs/JobFile.h"
#include "platform/FileStream.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The plug-in's own file: the host executable's directory + "vintara.job"; empty when that
// directory cannot be found.
std::string JobFilePath();

// Where the bytes of a job file that could not be read to its end are kept: FILE.unread, then
// FILE.unread-2, -3 ... (the first name that is free).
std::string KeptCopyName(const std::string &path, int number);
// Where another writer's version of a job that both it and the session changed is kept:
// FILE.conflict, then FILE.conflict-2, -3 ...
std::string ConflictCopyName(const std::string &path, int number);
// Where a session whose save could not replace the file leaves its jobs for the next load:
// FILE.unsaved, then FILE.unsaved-2, -3 ...
std::string SideFileName(const std::string &path, int number);
// What the session that left a side file had last seen of the job file: SIDEFILE.seen.
std::string SeenFileName(const std::string &sideFile);
// Where the side files of the job file at `path` go when its own folder refuses them: a folder of
// the scheduler in the user's local application data, with a name made from the job file's path,
// + the job file's name. Empty when there is no such folder.
std::string FallbackSidePath(const std::string &path);

// What a session has to tell beyond the result of a save; the history of runs listens here. Every
// event does nothing unless overridden.
class TJobFileEvents {
  public:
    virtual ~TJobFileEvents() = default;
    // The file was read only up to `where`; the jobs before that joined the list.
    virtual void ReadIncompletely(const std::string & /*where*/) {}
    virtual void LoadPending(const std::string & /*why*/) {}
    virtual void JobsJoinedLate(int32_t /*count*/) {}
    virtual void SideFileMerged(const std::string & /*sideFile*/, int32_t /*jobs*/) {}
    // "Save now", and the save at the end, could not replace the file.
    virtual void SaveRefused(const std::string & /*why*/) {}
    virtual void LastSaveRefused(const std::string & /*why*/) {}
    // `besideRefusal`: why the job file's folder refused it, when it went to the fallback folder.
    virtual void JobsLeftInSideFile(const std::string & /*sideFile*/, int32_t /*jobs*/,
                                    const std::string & /*besideRefusal*/) {}
    virtual void CopyKept(const std::string & /*copy*/, const std::string & /*why*/) {}
    virtual void ConflictKept(int32_t /*id*/, const std::string & /*copy*/) {}
    virtual void StaleFilesRemoved(int /*count*/) {}
};

// For each id, one hash of the records with that id in list order: a version of "the job".
using TJobVersions = platform::TIdTable<uint64_t>;
// The id and the record's hash of each job, in list order: what a merge makes its versions of.
using TJobRecords = std::vector<std::pair<int32_t, uint64_t>>;

class TJobFile {
  public:
    explicit TJobFile(std::string path, TJobFileEvents *events = nullptr);
    const std::string &Path() const { return FilePath; }

    // Appends the jobs of the file, then merges those of the side files into the list, as far as
    // they can be read; every error is dropped. A file that cannot be opened (held by another
    // program) leaves the load pending.
    void Load(TPelmoraJobList &list);
    bool LoadPending() const { return Pending; }
    // One attempt at a pending load, without waiting; the number of jobs that joined the list. A
    // job read whose id a job made meanwhile has draws a new id.
    int32_t JoinPendingLoad(TPelmoraJobList &list);
    // Merges the list into the file (sdk/JobFile.md) and writes the result in its place. Throws
    // (platform::TFileError for the file's faults) when it cannot; the file is then as it was.
    // While the load is pending the file is not replaced, and the save fails as in use.
    void Save(const TPelmoraJobList &list);
    // The last save of the session: a file held by another program is waited for a few seconds
    // (a pending load included); a file that still cannot be replaced leaves the list in a side
    // file. Throws only when even that cannot be made.
    void SaveAtEnd(TPelmoraJobList &list);

  private:
    bool ReadInto(TPelmoraJobList &list, unsigned shareWaitMs);
    void MergeSideFiles(TPelmoraJobList &list, uint64_t loadStart);
    void MergeSideFile(TPelmoraJobList &list, const std::string &name, uint64_t loadStart);
    void Replace(const TPelmoraJobList &list, unsigned shareWaitMs, bool remember);
    // The name the bytes are kept at.
    std::string KeepCopy(std::string (*nameOf)(const std::string &, int), const std::string &bytes,
                         const std::string &why);
    void KeepConflicts(const std::vector<const TPelmoraJob *> &theirs);
    void LeaveSideFile(const TPelmoraJobList &list);
    // Beside `path`; false when every name is taken. Throws TFileError when the folder refuses.
    // `besideRefusal`: why the job file's own folder did not take it, for a fallback folder.
    bool LeaveSideFileBeside(const std::string &path, const std::string &bytes, const std::string &seen,
                             int32_t jobs, const std::string &besideRefusal);
    void RemoveReadSideFiles();

    std::string FilePath;
    TJobFileEvents *Events;
    bool Pending = false;
    // The jobs as the file held them when the session last read or wrote it: the versions last
    // seen. Only a merge looks them up, so a load and a save only list them.
    TJobRecords Seen;
    // Whether the last read of the file reached its end: a job missing from a file that was not
    // read whole may lie beyond the damage, and counts as unknown rather than deleted.
    bool SeenWhole = true;
    // The file as this session last read or wrote it, when that leaves nothing to look at again (it
    // was read to its end, and holds no other writer's jobs): a save that finds it so does not read it.
    std::optional<platform::TFileStamp> Unchanged;
    std::vector<std::string> ReadSideFileNames;
};
