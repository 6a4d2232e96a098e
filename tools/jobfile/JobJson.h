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

// Every job with its flags, stamp and parts; blocks in hex. Texts are 8-bit: bytes outside
// printable ASCII are written as \u00XX escapes, so that import gives back the same bytes.
std::string JobsToJson(const TPelmoraJobList &list);
// Reads a JSON document in the form JobsToJson writes (RFC 8259, each member at most once) and
// hands over each job as soon as it is complete; throws TJsonError at the first fault, having
// handed over the jobs before it. Holds no more than the job being read.
void ReadJsonJobs(const std::string &json, const std::function<void(TJobHandle)> &take);
// Appends the jobs of such a document. Throws TJsonError.
void JobsFromJson(TPelmoraJobList &list, const std::string &json);
// One line per job and per part.
std::string JobsListing(const TPelmoraJobList &list);
