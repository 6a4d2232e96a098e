// The job file of the walk: its bytes spelled out from the model's jobs, what a start and a stop
// make of it, and the copies kept beside it.
#pragma once

#include "tests/boundary/WalkModel.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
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
    bool Pending = false;             // held at the start: its jobs join the list at the next tick
    std::vector<TMJob> Seen;          // the file's jobs as the running session read them

    // The jobs a start reads: as far as the file can be read. A file held at the start is read at
    // the first tick that finds it free, its jobs appended to the list then (Join).
    std::vector<TMJob> Start(bool held)
    {
        Pending = held;
        Seen = Bytes && !held ? Jobs : std::vector<TMJob>();
        return Seen;
    }
    // The jobs of a file held at the start; a job whose id one of the session's has takes a new one.
    std::vector<TMJob> Join()
    {
        if (!std::exchange(Pending, false))
            return {};
        Seen = Jobs;
        return Jobs;
    }
    // The save of a stop: a file that cannot be read to its end is kept beside it first, unless a
    // copy of the same bytes is there already. Then each id is decided from three versions, as the
    // session saw it, as it has it, as the file has it: a side that did not change it yields to
    // the other; where both changed it, the session's is written.
    void Stop(const std::vector<TMJob> &session)
    {
        if (Bytes && !ReadWhole && std::find(Kept.begin(), Kept.end(), *Bytes) == Kept.end())
            Kept.push_back(*Bytes);
        const bool known = Bytes && ReadWhole;
        auto versions = [](const std::vector<TMJob> &jobs) {
            std::map<int32_t, std::string> of;
            for (const TMJob &job : jobs)
                of[job.Id] += Encode({job});
            return of;
        };
        const auto seen = versions(Seen), mine = versions(session), theirs = versions(Bytes ? Jobs : Seen);
        auto versionIn = [](const std::map<int32_t, std::string> &of, int32_t id) {
            const auto at = of.find(id);
            return at == of.end() ? std::optional<std::string>() : at->second;
        };
        auto takesTheirs = [&](int32_t id) {
            const auto m = versionIn(mine, id), t = versionIn(theirs, id), s = versionIn(seen, id);
            return (known || t) && m != t && m == s;
        };
        std::vector<TMJob> written;
        std::set<int32_t> placed;
        for (const TMJob &job : session) {
            if (!takesTheirs(job.Id))
                written.push_back(job);
            else if (placed.insert(job.Id).second)
                for (const TMJob &other : Jobs)
                    if (other.Id == job.Id)
                        written.push_back(other);
        }
        for (const TMJob &other : Bytes ? Jobs : std::vector<TMJob>())
            if (!mine.count(other.Id) && takesTheirs(other.Id))
                written.push_back(other);
        Jobs = written;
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
