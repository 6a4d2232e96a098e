// The job file's bytes: every job of the list with its parts and their blocks, in the layout
// described in sdk/JobFile.md. What a session does with the file on disk is jobs/JobFileSession.h.
#pragma once

#include "jobs/Jobs.h"
#include "platform/Stream.h"

#include <optional>
#include <string>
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
// id goes there. With `hashes`, what TRecordHasher gives for each job that joined the list, in
// list order, hashed from the bytes read wherever they are what WriteJob writes for the job.
std::string ReadJobsFrom(TPelmoraJobList &list, platform::TByteSource &source,
                         std::optional<int32_t> *cutShort = nullptr, std::vector<uint64_t> *hashes = nullptr);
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

// A 64-bit hash of bytes.
uint64_t HashBytes(const char *bytes, size_t size);
inline uint64_t HashBytes(const std::string &bytes) { return HashBytes(bytes.data(), bytes.size()); }

// The hash of a job's record as WriteJob writes it, one job at a time.
class TRecordHasher {
  public:
    uint64_t Of(const TPelmoraJob &job)
    {
        const std::string &bytes = Records.Of(job);
        return HashBytes(bytes);
    }

    // Writes the job's record to the stream; its hash, taken from the stream's buffer where that
    // still holds the record.
    uint64_t Written(const TPelmoraJob &job, platform::TWriteStream &stream);

  private:
    TRecordWriter Records;
};
