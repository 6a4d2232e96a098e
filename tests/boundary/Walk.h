// A walk over the scheduler's whole boundary: a list of calls in a small language (sessions
// started and stopped, jobs and parts made, changed and deleted, watchers, ticks with scripted
// providers, the job file replaced or damaged between sessions), run against the scheduler and
// against a plain reference model side by side. After every call the two must agree: the jobs and
// their order, ids, parts, the references held, the calls the scheduler made into watchers and
// providers and their order, and after every unload the job file byte for byte with the copies
// kept beside it.
//
// The scheduler is reached through a TSession: in-process on the job model (native), or the real
// DLL through its entry points (target).
//
// Its units: the language and the runs (Walk.cpp), the reference model (WalkModel), the job file's
// model (WalkFile), the driver that makes each call on both sides (WalkDriver) and the comparison
// of the two (WalkCompare).
#pragma once

#include "sdk/brisvel.h"
#include "tests/support/FakeDirectory.h"
#include "tests/support/TestWatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace walk {

// ---- The language ------------------------------------------------------------------------------

enum class TOpKind : uint8_t {
    Load,          // A: how the host behaves at the start (THostAtLoad)
    Unload,        // A: how the host behaves at the stop (THostAtUnload)
    NewJob,        //
    DeleteJob,     // A: the job (nil, a stale one, or one of the list)
    SetName,       // A: the job; B: the name (nil now and then)
    SetHidden,     // A: the job; B: the flag
    AddPart,       // A: the job; B: condition or action; C: the result is held
    ChangePart,    // A: the job; B: the part; C: plug-in, function, mandatory, block and its behaviour
    RemovePart,    // A: the job; B: the part (or another job's, or nil)
    HoldPart,      // A: the job; B: the part, taken by position and held
    ReleasePart,   // A: one of the references held
    AddWatcher,    // A: the job; B: the watcher of the pool
    RemoveWatcher, // A: the job; B: the watcher
    SetWatcher,    // A: the watcher; B: its answer and what it does when asked and when told
    Tick,          //
    Pause,         // A: the host's pause switch
    WriteFile,     // A: what the file holds (between sessions)
    DamageFile,    // A: how; B: where (between sessions)
    HoldFile,      // another program holds the file through the next start (between sessions)
    CloneJob,      // A: the job, copied as the Jobs window's Clone does
    Count
};

struct TOp {
    TOpKind Kind = TOpKind::Tick;
    uint32_t A = 0, B = 0, C = 0;
};

enum class THostAtLoad : uint32_t { Normal, RefusesControl, AddonEntryFaults, NoDirectory, Count };
enum class THostAtUnload : uint32_t { Normal, RemoveAddonFaults, AnnounceFaults, Count };

// One line per call: the kind and its three numbers, "SetName 3 1 41".
std::string Text(const TOp &op);
std::optional<TOp> Parse(const std::string &line);
std::string Text(const std::vector<TOp> &walk);
std::vector<TOp> ParseWalk(const std::string &text);
// The byte form a fuzzer writes: per call, a byte for the kind and 16 bits each for A, B and C.
std::vector<TOp> FromBytes(const uint8_t *bytes, size_t size);

// ---- What the walk needs of the scheduler ------------------------------------------------------

// The host objects the scheduler calls: the pause switch and the plug-in directory.
struct THostControl : IHostControl {
    bool Paused = false;
    int Refs = 0;
    THostControl();
};

class TSession {
  public:
    virtual ~TSession() = default;
    // Whether this build can make the host behave so.
    virtual bool Can(THostAtLoad) const = 0;
    virtual bool Can(THostAtUnload) const = 0;
    virtual bool CanHoldFile() const = 0;
    // The host's start of the plug-in; its answer.
    virtual bool Load(THostAtLoad host) = 0;
    virtual void Unload(THostAtUnload host) = 0;
    // What ControlGate hands out now (nil without a list).
    virtual IJobList *Gate() = 0;
    // One tick, as the timer's event runs it; may run inside a routine of an outer tick.
    virtual void Tick() = 0;
    // A copy of the job appended to the list, as the Jobs window's Clone makes it; nil where the
    // build cannot reach the window's code.
    virtual IJob *Clone(IJob *source) = 0;
    // Holds the job file without sharing until ReleaseFile.
    virtual void HoldFile() = 0;
    virtual void ReleaseFile() = 0;
    virtual std::string FilePath() const = 0;
    // References the scheduler holds on the host object; once a session has ended, 0.
    virtual int HostReferences() const = 0;
    // References to the directory that a running session with a list keeps.
    virtual int DirectoryReferencesWhileLoaded() const = 0;
};

// Makes a fresh scheduler (a fresh library on the target) with a clean job file folder.
using TSessionMaker = std::unique_ptr<TSession> (*)(IHostControl *control, IPluginDirectory *directory);

// How a provider routine faults: a structured exception on the target, a C++ exception natively.
[[noreturn]] void Fault();

// ---- Running walks -----------------------------------------------------------------------------

// A random walk of `steps` calls, the same for the same seed.
std::vector<TOp> RandomWalk(uint32_t seed, size_t steps);

// Calls the scheduler made into watchers and providers, by kind ("check", "act", "ask", "told"), and
// the walks run ("walks").
using TStats = std::map<std::string, size_t>;

// Runs the walk; "" when the scheduler and the model agreed throughout, or else the call at which
// they first differed and how, with the calls up to there. Adds what the scheduler called to `stats`.
std::string Run(const std::vector<TOp> &walk, TSessionMaker make, TStats *stats = nullptr);

// The shortest walk found that still fails: calls are taken out while the failure stays, for at most
// a minute.
std::vector<TOp> Shrink(std::vector<TOp> walk, TSessionMaker make);

// The kept walks (`folder`/*.walk), each replayed; then random walks for `seconds`. A failing walk
// is shrunk, written to `failureFile` and reported with its calls. "" when all agreed.
// BRISVEL_WALK_FILE=path runs the walk of that file alone, BRISVEL_WALK_SEED=N the random walk of
// that seed.
std::string Explore(const std::string &folder, double seconds, TSessionMaker make, const std::string &failureFile,
                    TStats *stats);
// One line of what the walks did.
std::string Summary(const TStats &stats);

} // namespace walk
