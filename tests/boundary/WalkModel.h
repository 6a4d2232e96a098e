// The walk's reference model: the jobs, their parts and watchers as the scheduler should hold them,
// and what a tick, a delete and a watcher's question should call, in order. The model learns from
// the scheduler only what it cannot know itself: the interfaces and the ids handed out.
#pragma once

#include "sdk/brisvel.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace walk {

// ---- Providers' blocks ---------------------------------------------------------------------------

// A block of the walk: its first byte says what the routine does, the next four name the job
// (its serial) that the part was made for.
enum class TBehaviour : uint8_t {
    Nothing,     // a condition that does not hold; an action that does nothing
    Holds,       // a condition that holds; for an action the same as Nothing
    Faults,      // the routine faults
    DeletesJob,  // an action that deletes its own job through the list; a condition that does not hold
    NestedTick,  // an action that runs the host's message loop, where the next tick comes
    ReplacesJob, // an action that deletes its own job and makes a new one, which may take its memory
    Count
};

// Plug-ins of the directory: 7 active and 8 inactive, each with functions 0 and 1; 9 is not there.
constexpr uint16_t Active = 7, Inactive = 8, Missing = 9;

std::string Block(TBehaviour behaviour, int serial, size_t filler);
TBehaviour BehaviourOf(const std::string &data);
int SerialOf(const std::string &data);

// ---- The model -----------------------------------------------------------------------------------

struct TMPart {
    IJobPart *Intf = nullptr;
    uint16_t Plugin = 0, Function = 0;
    bool Mandatory = false;
    std::string Data; // the block's bytes; empty: none
    std::string Description;
};

struct TMJob {
    int Serial = 0;
    IJob *Intf = nullptr;
    int32_t Id = 0;
    std::string Name;
    bool Enabled = false, OneTime = false, RemoveAfterSignal = false, Hidden = true;
    SYSTEMTIME Stamp{};
    int StampGroup = 0; // signaled by that tick in the last call: the stamp is read from the job
    std::vector<TMPart> Conditions, Actions;
    std::vector<int> Watchers; // registrations by watcher number, in order
};

struct TWatcherBehaviour {
    bool Allow = true;
    int OnAsked = 0; // 0 nothing, 1 removes itself, 2 deletes the job
    int OnTold = 0;  // 0 nothing, 1 removes itself
};

bool Same(const SYSTEMTIME &a, const SYSTEMTIME &b);

// A part's settings from one number: plug-in (bits 0-1), function (2-3), mandatory (4), behaviour
// (5-7), a block or none (8-10), filler (11-12).
void Shape(TMPart &part, uint32_t c, int serial);

// What the scheduler should hold and call, kept beside it through one walk; the driver makes the
// model's moves and the comparison reads them.
class TModel {
  public:
    IJob *IntfOfSerial(int serial) const;
    std::string SerialText(IJob *job) const;
    TMJob *Find(int serial);
    TMJob *AnyJob(uint32_t pick) { return Jobs.empty() ? nullptr : &Jobs[pick % Jobs.size()]; }
    static std::vector<TMPart> &PartsOf(TMJob &job, bool conditions)
    {
        return conditions ? job.Conditions : job.Actions;
    }
    // A part of the job by one number: conditions first, then actions.
    static TMPart *PartOf(TMJob &job, uint32_t pick, bool *condition = nullptr);
    static std::string PartText(const TMJob &job, const TMPart &part);

    void ForgetHeld(IJobPart *part) { Held.erase(std::remove(Held.begin(), Held.end(), part), Held.end()); }
    // A job's end as the model sees it: every registration told, in order, and given back.
    void Delete(int serial);
    // The watchers registered when the question begins, each asked in turn until one refuses. A job
    // that ends meanwhile is asked about no further.
    bool CanDelete(int serial);
    // Whether the scheduler finds the part's routine: a function of the active plug-in, through the
    // host's directory.
    bool Available(const TMPart &part) const { return !NoDirectory && part.Plugin == Active && part.Function <= 1; }
    enum class TEvaluation { NotMet, Met, Faulted };
    TEvaluation Evaluate(const TMJob &job);
    // False when an action faulted.
    bool Perform(int serial);
    // A tick of the host when it is not paused.
    void Tick();

    // A job that the scheduler holds, by the serial the model gave it.
    void Learn(const TMJob &job);
    // A job that NewJob made: hidden, unnamed, without parts, with an id no other job has.
    void Append(IJob *job);

    std::vector<TWatcherBehaviour> Behaviours = std::vector<TWatcherBehaviour>(4);
    bool IsRunning = false, HasList = false;
    bool NoDirectory = false; // the session started without the host's plug-in directory
    std::vector<TMJob> Jobs;
    int NextSerial = 0, StampGroups = 0;
    std::vector<int> Signaling; // the jobs whose signal the model's ticks carry out, outermost first
    std::vector<IJobPart *> Held;
    std::vector<IJob *> MadeInCall; // jobs that routines made during the call, in order
    size_t MadeUsed = 0;
    std::vector<IJob *> Stale;
    std::map<int, IJob *> IntfBySerial;
    std::map<IJob *, int> SerialByIntf;

    std::vector<std::string> Expected; // the calls into watchers and providers the call should make
    std::string Problem;               // the first thing the scheduler was seen to do wrong
};

} // namespace walk
