// The bytes of a job file holding the list, for the fuzzers' round-trip checks.
#pragma once

#include "jobs/JobFile.h"

#include <string>

inline std::string SavedBytes(const TPelmoraJobList &list)
{
    std::string bytes;
    platform::TStringSink sink(bytes);
    platform::TWriteStream stream(sink, 4096);
    SaveJobs(list, stream);
    stream.Flush();
    return bytes;
}
