// The job file of the walk: its bytes spelled out from the model's jobs, what a start and a stop
// make of it, and the copies kept beside it.
#pragma once

#include "tests/boundary/WalkModel.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace walk {

// The file of these jobs; `starts` receives where each record begins.
std::string Encode(const std::vector<TMJob> &jobs, std::vector<size_t> *starts = nullptr);

// The job file as the model knows it, and what a start and a stop make of it: every expectation
// about the file is here.
struct TFileModel {
    std::optional<std::string> Bytes; // on disk; none: no file
    std::vector<TMJob> Jobs;          // what a start reads of it
    bool ReadWhole = true;            // a start reads it to its end
    std::vector<std::string> Kept;    // the copies beside it, by number
    bool StartLeftUnread = false;     // the running session's start did not read it to its end
    bool Pending = false;             // held at the start: its jobs join the list at the next tick

    // The jobs a start reads: as far as the file can be read. A file held at the start is read at
    // the first tick that finds it free, its jobs appended to the list then (Join).
    std::vector<TMJob> Start(bool held)
    {
        Pending = held;
        StartLeftUnread = Bytes && !ReadWhole && !held;
        return Bytes && !held ? Jobs : std::vector<TMJob>();
    }
    // The jobs of a file held at the start; a job whose id one of the session's has takes a new one.
    std::vector<TMJob> Join() { return std::exchange(Pending, false) ? Jobs : std::vector<TMJob>(); }
    // The save of a stop writes the session's jobs; a file that its start did not read to its end is
    // kept beside it first, unless a copy of the same bytes is there already.
    void Stop(const std::vector<TMJob> &session)
    {
        if (std::exchange(StartLeftUnread, false) && Bytes && std::find(Kept.begin(), Kept.end(), *Bytes) == Kept.end())
            Kept.push_back(*Bytes);
        Jobs = session;
        for (TMJob &job : Jobs)
            job.Watchers.clear();
        Bytes = Encode(Jobs);
        ReadWhole = true;
    }
};

std::optional<std::string> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
// The name of the `number`th copy kept beside the file at `path`, from 1.
std::string KeptName(const std::string &path, size_t number);
constexpr size_t KeptNames = 9;

} // namespace walk
