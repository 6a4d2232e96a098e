// Small changes to one job of a job file, as an administrator scripts them.
#pragma once

#include "jobs/Jobs.h"

#include <functional>
#include <stdexcept>
#include <string>

// An edit that the file's content does not allow: no job or several jobs with the id, or a file
// that is not clean (the edit would drop what was not read).
class TEditRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Applies `edit` to the one job with the id in the job file at `path`, and puts the whole new file
// in its place in one step. Throws TEditRefused, or platform::TFileError for the file (InUse when
// another program holds it); the file then stays as it was.
void EditJobFile(const std::string &path, int32_t id,
                 const std::function<void(TPelmoraJobList &, TPelmoraJob &)> &edit);
