// The job model: the job list, its jobs, each job's conditions and actions, and the watchers.
#pragma once

#include "jobs/IdTable.h"
#include "jobs/JobDef.h"
#include "jobs/OwnedList.h"
#include "jobs/SlotPositions.h"
#include "platform/ComRef.h"
#include "platform/GlobalMem.h"

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

class TPelmoraJob;
class TPelmoraJobList;
class TPelmoraJobPart;

// An interface pointer of one of the model's objects, with the object behind it.
template <class I, class Object> struct TIntfOf : I {
    Object *Self;
};

// The operation tables of the model's interfaces: Live while the object behind an interface
// exists, Dead once it has gone (every operation does nothing and answers nil, 0 or false).
template <class I> struct TOpTables;
template <> struct TOpTables<IJobPart> {
    static const IJobPartVtbl Live, Dead;
};
template <> struct TOpTables<IJob> {
    static const IJobVtbl Live, Dead;
};
template <> struct TOpTables<IJobSetup> {
    static const IJobSetupVtbl Live, Dead;
};
template <> struct TOpTables<IJobList> {
    static const IJobListVtbl Live, Dead;
};

// Where shells live: memory that is never handed out twice.
std::pmr::memory_resource &ShellMemory();
// Gives back the memory of every shell, live or dead. Only for the library's unload, once no
// client can call any more and no model object will be touched again.
void FreeShells();

// An object's interface pointer, kept in ShellMemory apart from the object. When the object goes,
// the shell stays behind on the Dead table: a client that kept the pointer (against the rules)
// reaches operations that do nothing, never freed memory, and never another object.
template <class I, class Object> class TShell {
public:
    explicit TShell(Object *self)
        : Intf(::new (ShellMemory().allocate(sizeof(TIntf), alignof(TIntf))) TIntf{{&TOpTables<I>::Live}, self})
    {
    }
    TShell(const TShell &) = delete;
    TShell &operator=(const TShell &) = delete;
    ~TShell()
    {
        Intf->lpVtbl = &TOpTables<I>::Dead;
        Intf->Self = nullptr;
    }

    I *get() const { return Intf; }
    // The object behind one of these shells; nullptr once it has gone.
    static Object *ObjectOf(I *intf) { return static_cast<TIntf *>(intf)->Self; }

private:
    using TIntf = TIntfOf<I, Object>;
    TIntf *Intf;
};

// One condition or action: a function of another plug-in with its configuration block.
class TPelmoraJobPart {
public:
    TPelmoraJobPart() = default;
    TPelmoraJobPart(const TPelmoraJobPart &) = delete;
    TPelmoraJobPart &operator=(const TPelmoraJobPart &) = delete;

    IJobPart *Intf() const { return PartIntf.get(); }
    // The part behind an interface pointer that the part handed out.
    static TPelmoraJobPart *FromIntf(IJobPart *intf);

    void *DataBlock() const { return Data.get(); }
    // Adopts `block`; the block held before is not freed (its disposal is the caller's). A positive
    // size is never more than the block holds: a larger one is cut to the block's size.
    void SetData(int32_t size, void *block);
    // DataSize, but 0 for a positive size once the block is no longer one of that many bytes, as
    // after a client freed the block that GetData only lent it: what lies there then is not the
    // part's to copy or save.
    int32_t LiveDataSize() const;
    // True when a routine that had the block wrote past its end into the guard of a block the
    // scheduler made; the guard is put back, so that the next overrun shows too.
    bool MendOverrun() const
    {
        if (GuardAt == platform::NoGuard || platform::GuardHolds(Data.get(), GuardAt))
            return false;
        platform::RestoreGuard(Data.get(), GuardAt);
        return true;
    }
    // MendOverrun after a routine that may have freed the block, as a configure routine does when
    // it hands back a new one (which may even lie at the same address): the guard is looked at only
    // while the allocator still knows the address as this part's guarded block.
    bool MendOverrunIfStillHeld() const
    {
        return GuardAt != platform::NoGuard && platform::GuardedSize(Data.get()) == GuardAt && MendOverrun();
    }

    uint16_t PluginId = 0;
    uint16_t FunctionIndex = 0;
    int32_t DataSize = 0; // 0 or less: no block is copied, written or read; never more than the block
    int32_t RefCount = 0; // counted by AddRef and Release; never ends the part's life
    std::string Description;
    bool Mandatory = false;
    bool ReportedUnavailable = false; // the history was last told that its function is missing

private:
    friend void AssignPart(TPelmoraJobPart &target, const TPelmoraJobPart &source);
    friend bool AllocatePartData(TPelmoraJobPart &part, int32_t size);
    platform::TOwnedBlock Data;
    size_t GuardAt = platform::NoGuard; // where the guard after the block lies, when it has one
    TShell<IJobPart, TPelmoraJobPart> PartIntf{this};
};

// Copies a part into a newly made one; the block is copied into a block of the target's own.
void AssignPart(TPelmoraJobPart &target, const TPelmoraJobPart &source);
// Gives the part a new, uninitialised block of `size` bytes. On failure the part keeps no block and
// DataSize 0, and the result is false.
bool AllocatePartData(TPelmoraJobPart &part, int32_t size);

using TPartList = platform::TOwnedList<std::unique_ptr<TPelmoraJobPart>>;
using TWatcherList = platform::TOwnedList<platform::TComRef<IJobWatcher>>;

// A named rule: when its conditions hold, its actions run.
//
// A job dies by leaving its list. Its watchers are told at once; while a caller holds a TJobPin on
// it (the tick, a dialog), its parts and memory stay until the last pin goes.
struct TJobRetire {
    void operator()(TPelmoraJob *job) const;
};
// A job that its holder owns; letting go of it destroys the job.
using TJobHandle = std::unique_ptr<TPelmoraJob, TJobRetire>;

class TPelmoraJob {
public:
    static TJobHandle Make(bool hidden);
    TPelmoraJob(const TPelmoraJob &) = delete;
    TPelmoraJob &operator=(const TPelmoraJob &) = delete;

    IJob *Intf() const { return JobIntf.get(); }
    IJobSetup *SetupIntf() const { return JobSetupIntf.get(); }
    static TPelmoraJob *FromIntf(IJob *intf);
    static TPelmoraJob *FromSetupIntf(IJobSetup *intf);

    int32_t Id() const { return JobId; }
    // Changes the id; the list that holds the job keeps its index up to date.
    void SetId(int32_t id);
    // False once the job has left its list.
    bool Alive() const { return !Retired; }
    // Rises with each append to a list: list order is ascending in it.
    uint64_t AppendOrder() const { return AppendSeq; }

    void AddWatcher(IJobWatcher *watcher);
    void RemoveWatcher(IJobWatcher *watcher);
    // Asks each watcher registered now, in order; the first refusal wins. A watcher may delete the
    // job, which ends the question with false: the caller holds a TJobPin on it.
    bool CanDeleteJob();

    TPelmoraJobPart *AddCondition();
    TPelmoraJobPart *AddAction();
    // Removes and destroys the part when it is one of this job's; anything else changes nothing.
    void RemovePart(IJobPart *part);
    void ClearConditions() { Conditions.Clear(); }
    void ClearActions() { Actions.Clear(); }

    bool Enabled = false;
    bool RemoveAfterSignal = false;
    bool OneTime = false;
    bool Hidden = false;
    std::string Name;
    SYSTEMTIME LastSignaled{};
    TWatcherList Watchers;
    TPartList Conditions;
    TPartList Actions;

private:
    friend class TPelmoraJobList;
    friend class TJobPin;
    friend struct TJobRetire;
    explicit TPelmoraJob(bool hidden);
    ~TPelmoraJob();
    // Tells the watchers that the job is being destroyed, gives their references back, and frees
    // the job unless it is pinned.
    void Retire();
    void Unpin()
    {
        if (--Pins == 0 && Retired)
            delete this;
    }

    int32_t JobId = 0;
    TPelmoraJobList *Owner = nullptr;
    uint64_t AppendSeq = 0; // order of appending, which is list order
    size_t Slot = 0;        // where the owner holds it
    // The other jobs of the owner with the same id, in list order.
    TPelmoraJob *SameIdBefore = nullptr;
    TPelmoraJob *SameIdAfter = nullptr;
    int32_t Pins = 0;
    bool Retired = false;
    TShell<IJob, TPelmoraJob> JobIntf{this};
    TShell<IJobSetup, TPelmoraJob> JobSetupIntf{this};
};

// The parts of the list whose block no longer checks out (a client freed the block GetData lent
// it, or wrote past its end): one line each, naming the job and the part. Such a part is saved and
// copied without its block.
std::vector<std::string> PartsWithLostBlocks(const TPelmoraJobList &list);

// Copies the settings, name and parts of `source` into `target`, a job just made by NewJob.
void CloneJob(TPelmoraJob &target, const TPelmoraJob &source);

// Keeps a job's memory valid while its holder works on it, even if it leaves the list meanwhile.
class TJobPin {
public:
    explicit TJobPin(TPelmoraJob &job) : Job(&job) { ++Job->Pins; }
    TJobPin(const TJobPin &) = delete;
    TJobPin &operator=(const TJobPin &) = delete;
    ~TJobPin() { Job->Unpin(); }
    TPelmoraJob &operator*() const { return *Job; }
    TPelmoraJob *operator->() const { return Job; }

private:
    TPelmoraJob *Job;
};

// The one job list. Its order is the order of the tick and of the job file.
class TPelmoraJobList {
public:
    TPelmoraJobList();
    TPelmoraJobList(const TPelmoraJobList &) = delete;
    TPelmoraJobList &operator=(const TPelmoraJobList &) = delete;
    ~TPelmoraJobList();

    IJobList *Intf() const { return ListIntf.get(); }
    static TPelmoraJobList *FromIntf(IJobList *intf);

    int32_t Count() const { return static_cast<int32_t>(Slots.size() - Holes); }
    // The job at a 0-based position, or nullptr outside 0 .. Count() - 1.
    // Inline: the tick asks it twice a job.
    TPelmoraJob *At(int32_t position) const
    {
        if (position < 0 || position >= Count())
            return nullptr;
        const auto index = static_cast<size_t>(position);
        return Slots[Holes == 0 ? index : Positions.SlotAt(index)].Job.get();
    }
    TPelmoraJob *Append(TJobHandle job);
    // Makes room for `more` jobs beyond those held, so that appending them allocates only the jobs.
    void Reserve(size_t more);
    // Takes the job out of the list, which destroys it; no veto is asked. A job of another list, one
    // that has left, or nil changes nothing.
    void Remove(TPelmoraJob *job);
    // Whether a job that still exists (it may be pinned after leaving) is in this list. A job kept
    // past its end is looked up by its interface instead (JobOfIntf).
    bool Contains(const TPelmoraJob *job) const { return job && job->Owner == this; }
    // The first job in list order with this id, or nullptr.
    TPelmoraJob *FindJobById(int32_t id) const;
    // The job behind one of this list's IJob pointers, found without touching `intf`; nullptr
    // for anything else (a foreign or stale pointer, nil).
    TPelmoraJob *JobOfIntf(const IJob *intf) const;
    TPelmoraJob *NewJob(bool hidden);
    // An id that no job of the list has, drawn as NewJob draws one.
    int32_t UnusedId() const;
    // The AppendOrder that the next job appended will get: every job in the list now lies below it.
    uint64_t NextAppendOrder() const { return NextSeq; }
    // The position of the first job appended after `job`, which may have left the list; Count() when
    // there is none.
    int32_t PositionAfter(const TPelmoraJob &job) const;

private:
    friend class TPelmoraJob;
    // Takes a job of this list out of it and hands it over; the list is whole without it.
    TJobHandle Take(TPelmoraJob *job);
    // Closes the gaps that jobs which left have made.
    void Compact();

    // The jobs with one id, first and last in list order, chained through the jobs (ids read from a
    // file may repeat).
    struct TIdChain {
        TPelmoraJob *First;
        TPelmoraJob *Last;
    };
    // The chain of an id, made empty if no job has the id; the only step of indexing that can fail.
    // Valid until the index next changes.
    TIdChain &ChainOf(int32_t id);
    static void Link(TIdChain &chain, TPelmoraJob *job);
    // Takes the job out of its id's chain, and the chain out of the index when it empties.
    void Unlink(TPelmoraJob *job);

    // The nodes of the interface index come from a pool of the list's own: they lie together in
    // memory instead of among the jobs, and making one is cheaper than a heap allocation.
    std::pmr::unsynchronized_pool_resource IndexNodes;
    // A job of the list, or a hole where one has left. The hole keeps the append order, so that a
    // place in the list is found again by it.
    struct TSlot {
        uint64_t Seq;
        TJobHandle Job;
    };
    // The jobs in list order. A job that leaves empties its slot, so no other job moves; the gaps
    // are closed once they outnumber the jobs.
    std::vector<TSlot> Slots;
    size_t Holes = 0;
    platform::TSlotPositions Positions; // of the slots, for positions while there are holes
    uint64_t NextSeq = 0;
    platform::TIdTable<TIdChain> ById;
    std::pmr::unordered_map<const IJob *, TPelmoraJob *> ByIntf{&IndexNodes};
    TShell<IJobList, TPelmoraJobList> ListIntf{this};
};
