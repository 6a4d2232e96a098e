// Reading every job that can be read from a job file that is not clean: after a damaged record,
// reading goes on at the next record that looks like one the scheduler writes.
#pragma once

#include "jobs/JobFile.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TSalvage {
    // Bytes From .. To - 1 were passed over; Why says where the record at From differs from one.
    struct TSkip {
        uint64_t From;
        uint64_t To;
        TJobFileDamage Why;
    };
    std::vector<TSkip> Skipped;
    // No record followed this damage: the rest was read as the scheduler reads it, and the job
    // being read there holds the fields read up to it.
    std::optional<TJobFileDamage> Stopped;
    bool CutShort = false; // the last job handed over is the one that Stopped cut short
    int32_t Count = 0;     // the job count the file begins with
    int32_t Jobs = 0;      // the jobs handed over
    uint64_t Ignored = 0;  // bytes after the last job that hold no record, in a file read whole

    // Whether the scheduler reads every job of the file, and no other.
    bool Clean() const { return Skipped.empty() && !Stopped && Jobs <= (Count > 0 ? Count : 0); }
};

// Hands the jobs of a file's bytes to `take` in file order, each one as soon as it is read and
// gone once `take` returns, so that only one job is held however large the file. A file the
// scheduler reads whole gives the jobs it reads, and any whole records after the last job its
// count names.
TSalvage SalvageJobs(const std::string &bytes, const std::function<void(const TPelmoraJob &)> &take);
