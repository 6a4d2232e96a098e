// Job files read and written whole, for tests and benchmarks that set up or look at a file.
#pragma once

#include "jobs/JobFile.h"
#include "platform/FileStream.h"

#include <string>

// Throws as the format's readers and the files do.
inline void ReadJobFile(TPelmoraJobList &list, const std::string &path)
{
    platform::TInputFile file(path);
    platform::TReadStream stream(file);
    LoadJobs(list, stream);
}

inline void WriteJobFile(const TPelmoraJobList &list, const std::string &path)
{
    platform::WriteFileWhole(path, [&list](platform::TWriteStream &stream) { SaveJobs(list, stream); });
}
