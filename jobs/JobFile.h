// The job file: every job of the list with its parts and their blocks, in the layout described in
// sdk/JobFile.md.
#pragma once

#include "Jobs.h"
#include "Stream.h"

#include <string>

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

// The plug-in's own file: the host executable's directory + "vintara.job"; empty when that
// directory cannot be found.
std::string JobFilePath();

// The most copies of unread files kept beside a job file: FILE.unread, FILE.unread-2 ... -9.
constexpr int KeptCopies = 9;
std::string KeptCopyName(const std::string &path, int number);

// The plug-in's job file over one run of the host. A save never destroys bytes that the load did
// not read: when the load could not open an existing file, stopped at damage, or left bytes after
// the last job (or has not run at all), the first save that replaces the file keeps a copy of it
// first (KeptCopyName).
class TJobFile {
  public:
    explicit TJobFile(std::string path) : FilePath(std::move(path)) {}
    const std::string &Path() const { return FilePath; }

    // Appends the file's jobs to the list, as far as they can be read; every error is dropped.
    void Load(TPelmoraJobList &list);
    // Writes the whole list in place of the file. Throws (platform::TFileError for the file's
    // faults) when it cannot; the file is then as it was.
    void Save(const TPelmoraJobList &list);

  private:
    std::string FilePath;
    bool Unread = true; // the file on disk may hold bytes that nothing has read or kept
};
