// The job file as JSON and as a short listing, for the jobfile tool.
#pragma once

#include "jobs/Jobs.h"

#include <functional>
#include <stdexcept>
#include <string>

// Bad JSON: the message names the line where the fault is; input bytes in it are printable.
class TJsonError : public std::runtime_error {
  public:
    TJsonError(int line, const std::string &what);
    int Line;
};

// The jobs as JSON, written one at a time: every job with its flags, stamp and parts; blocks in
// hex. Texts are 8-bit: bytes outside printable ASCII are written as \u00XX escapes, so that
// import gives back the same bytes. The document goes to `put` in pieces of a few kilobytes, and
// no more than a piece is held: a large block or text is never held whole in its JSON form.
class TJsonJobsWriter {
  public:
    explicit TJsonJobsWriter(std::function<void(const std::string &)> put);
    void Add(const TPelmoraJob &job);
    // Ends the document and hands over the rest of it.
    void Finish();

  private:
    static constexpr size_t PieceSize = 64 * 1024;
    // Hands over what is pending once it fills a piece.
    void Spill();
    void AppendText(const std::string &text);
    void AppendHex(const void *block, int32_t size);
    void AppendPart(const TPelmoraJobPart &part);
    void AppendParts(const char *name, const TPartList &parts);

    std::function<void(const std::string &)> Put;
    std::string Pending;
    int32_t Jobs = 0;
};
// The whole document of a list.
std::string JobsToJson(const TPelmoraJobList &list);
// Reads a JSON document in the form TJsonJobsWriter writes (RFC 8259, each member at most once)
// and hands over each job as soon as it is complete; throws TJsonError at the first fault, having
// handed over the jobs before it. Holds no more than the job being read.
void ReadJsonJobs(const std::string &json, const std::function<void(TJobHandle)> &take);
// Appends the jobs of such a document. Throws TJsonError.
void JobsFromJson(TPelmoraJobList &list, const std::string &json);
// The listing: a line with the number of jobs, then for each job a line, and a line per part.
std::string JobCountLine(int32_t count);
std::string JobLines(int32_t position, const TPelmoraJob &job);
