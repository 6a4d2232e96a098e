// The job file's bytes: every job of the list with its parts and their blocks, in the layout
// described in sdk/JobFile.md. What a session does with the file on disk is jobs/JobFileSession.h.
#pragma once

#include "jobs/Jobs.h"
#include "platform/Stream.h"

#include <optional>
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
    // The job records that LoadJobs read whole before this one.
    int32_t WholeJobs = 0;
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

// Appends the jobs of the source to the list; what was left unread and why, or empty when the
// source was read to its end. With `cutShort`, a job that the damage cut short does not stay: its
// id goes there.
std::string ReadJobsFrom(TPelmoraJobList &list, platform::TByteSource &source,
                         std::optional<int32_t> *cutShort = nullptr);
// The file's bytes for the list.
std::string JobFileBytes(const TPelmoraJobList &list);

// The bytes of one job record at a time, in a buffer that is kept from one record to the next.
class TRecordWriter {
  public:
    TRecordWriter() : Sink(Bytes), Stream(Sink, 64 << 10) {}
    TRecordWriter(const TRecordWriter &) = delete;
    TRecordWriter &operator=(const TRecordWriter &) = delete;
    // Valid until the next call.
    const std::string &Of(const TPelmoraJob &job);

  private:
    std::string Bytes;
    platform::TStringSink Sink;
    platform::TWriteStream Stream;
};
