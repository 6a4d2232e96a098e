// The job file: every job of the list with its parts and their blocks, in the layout described in
// sdk/JobFile.md.
#pragma once

#include "Jobs.h"
#include "Stream.h"

#include <string>

// Stream level. The readers throw platform::TStreamError where reading stops; what was read up to
// there stays (a job or part is appended before its record is read).
void LoadJobs(TPelmoraJobList &list, platform::TReadStream &stream);
void SaveJobs(const TPelmoraJobList &list, platform::TWriteStream &stream);
void ReadJob(TPelmoraJob &job, platform::TReadStream &stream);
void WriteJob(const TPelmoraJob &job, platform::TWriteStream &stream);
void ReadPart(TPelmoraJobPart &part, platform::TReadStream &stream);
void WritePart(const TPelmoraJobPart &part, platform::TWriteStream &stream);

// File level, throwing on failure. Writing replaces the file only once the new one is complete.
void ReadJobFile(TPelmoraJobList &list, const std::string &path);
void WriteJobFile(const TPelmoraJobList &list, const std::string &path);

// The plug-in's own file: the host executable's directory + "vintara.job"; empty when that
// directory cannot be found.
std::string JobFilePath();
// As the plug-in uses them: every error is dropped. A failed save leaves the old file as it was.
void LoadJobFile(TPelmoraJobList &list, const std::string &path);
void SaveJobFile(const TPelmoraJobList &list, const std::string &path);
