#include "jobs/Jobs.h"

#include "platform/Clock.h"
#include "platform/ForeignCall.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

template <class Handle> std::vector<Handle> Snapshot(const TWatcherList &watchers)
{
    std::vector<Handle> refs;
    refs.reserve(static_cast<size_t>(watchers.Count()));
    for (int32_t i = 0; i < watchers.Count(); ++i)
        refs.push_back(Handle::Share(watchers.At(i)));
    return refs;
}

using TWatcherRef = platform::TComRef<IJobWatcher>;

// Never destroyed by the runtime: at process exit a client may still call a shell. Monotonic:
// what it hands out is never handed out again until FreeShells.
std::pmr::monotonic_buffer_resource *Shells = nullptr;

} // namespace

// ---- Shells ----------------------------------------------------------------------------------

std::pmr::memory_resource &ShellMemory()
{
    if (!Shells)
        Shells = new std::pmr::monotonic_buffer_resource;
    return *Shells;
}

void FreeShells() { delete std::exchange(Shells, nullptr); }

// ---- TPelmoraJobPart -------------------------------------------------------------------------

TPelmoraJobPart *TPelmoraJobPart::FromIntf(IJobPart *intf) { return decltype(PartIntf)::ObjectOf(intf); }

void TPelmoraJobPart::SetData(int32_t size, void *block)
{
    (void)Data.release(); // by contract the previous block is the caller's to dispose of
    Data.reset(block);
    // The size comes from another binary, the block's own size from the allocator: a larger claim
    // is cut to the block (to 0 without one), so that nothing reads or writes past it.
    GuardAt = block ? platform::GuardedSize(block) : platform::NoGuard;
    const size_t held = block ? platform::BlockSize(block) : 0;
    DataSize = size > 0 && static_cast<size_t>(size) > held ? static_cast<int32_t>(held) : size;
}

int32_t TPelmoraJobPart::LiveDataSize() const
{
    const bool gone = DataSize > 0 && (!Data || platform::BlockSize(Data.get()) < static_cast<size_t>(DataSize));
    return gone ? 0 : DataSize;
}

bool AllocatePartData(TPelmoraJobPart &part, int32_t size)
{
    part.Data.reset();
    part.DataSize = 0;
    part.GuardAt = platform::NoGuard;
    if (size <= 0)
        return true;
    part.Data.reset(platform::AllocGuardedBlock(static_cast<size_t>(size)));
    if (!part.Data)
        return false;
    part.DataSize = size;
    part.GuardAt = static_cast<size_t>(size);
    return true;
}

void AssignPart(TPelmoraJobPart &target, const TPelmoraJobPart &source)
{
    target.PluginId = source.PluginId;
    target.FunctionIndex = source.FunctionIndex;
    target.Mandatory = source.Mandatory;
    target.Description = source.Description;
    target.Data.reset();
    target.DataSize = 0;
    const int32_t size = source.LiveDataSize();
    if (size > 0 && AllocatePartData(target, size))
        std::memcpy(target.Data.get(), source.Data.get(), static_cast<size_t>(size));
}

// ---- TPelmoraJob -----------------------------------------------------------------------------

TPelmoraJob::TPelmoraJob(bool hidden) : Hidden(hidden) {}

TJobHandle TPelmoraJob::Make(bool hidden) { return TJobHandle(new TPelmoraJob(hidden)); }

void TJobRetire::operator()(TPelmoraJob *job) const { job->Retire(); }

TPelmoraJob::~TPelmoraJob()
{
    Watchers.Clear();
    Conditions.Clear();
    Actions.Clear();
}

TPelmoraJob *TPelmoraJob::FromIntf(IJob *intf) { return decltype(JobIntf)::ObjectOf(intf); }

TPelmoraJob *TPelmoraJob::FromSetupIntf(IJobSetup *intf) { return decltype(JobSetupIntf)::ObjectOf(intf); }

void TPelmoraJob::SetId(int32_t id)
{
    if (Owner && id != JobId) {
        Owner->ChainOf(id); // first, so that failing leaves the job under its old id
        Owner->Unlink(this);
        Owner->Link(Owner->ChainOf(id), this); // found again: the unlinking may have moved it
    }
    JobId = id;
}

void TPelmoraJob::AddWatcher(IJobWatcher *watcher)
{
    if (watcher)
        Watchers.Append(TWatcherRef::Share(watcher));
}

void TPelmoraJob::RemoveWatcher(IJobWatcher *watcher)
{
    if (watcher)
        Watchers.Remove(watcher);
}

bool TPelmoraJob::CanDeleteJob()
{
    // The watchers asked are those registered when the question begins; each is held for the
    // question, so one that another removes meanwhile is still there to be asked. A job that a
    // watcher deleted meanwhile has told them all of its end: nobody is asked about it after that.
    for (const TWatcherRef &watcher : Snapshot<TWatcherRef>(Watchers))
        if (!Alive() || !platform::CallForeign([&] { return watcher->CanDeleteJob(Intf()); }))
            return false;
    return Alive();
}

TPelmoraJobPart *TPelmoraJob::AddCondition()
{
    TPelmoraJobPart *part = Conditions.Append(std::make_unique<TPelmoraJobPart>());
    part->Mandatory = true;
    return part;
}

TPelmoraJobPart *TPelmoraJob::AddAction() { return Actions.Append(std::make_unique<TPelmoraJobPart>()); }

void TPelmoraJob::RemovePart(IJobPart *intf)
{
    // Found by identity among this job's own parts; `intf` itself is never dereferenced.
    auto find = [intf](const TPartList &list) -> TPelmoraJobPart * {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.At(i)->Intf() == intf)
                return list.At(i);
        return nullptr;
    };
    if (!intf)
        return;
    if (TPelmoraJobPart *part = find(Conditions))
        Conditions.Remove(part);
    else if (TPelmoraJobPart *action = find(Actions))
        Actions.Remove(action);
}

void TPelmoraJob::Retire()
{
    Retired = true;
    Owner = nullptr;
    // The registrations present now are the ones told. Taking them out allocates nothing, so the
    // destruction of a job cannot fail; a watcher that removes itself meanwhile finds nothing to
    // remove and its reference goes back with the others.
    std::vector<TWatcherRef> told = Watchers.TakeAll();
    // Told while the job is still whole: name, settings and parts can be read.
    // A watcher that faults is passed over: the job goes all the same.
    for (const TWatcherRef &watcher : told)
        platform::CallForeignQuietly([&] { watcher->JobDeleted(Intf()); });
    told.clear();
    Watchers.Clear(); // registered while the others were told
    if (Pins == 0)
        delete this;
}

void CloneJob(TPelmoraJob &target, const TPelmoraJob &source)
{
    target.Enabled = source.Enabled;
    target.RemoveAfterSignal = source.RemoveAfterSignal;
    target.OneTime = source.OneTime;
    target.Hidden = source.Hidden;
    target.Name = source.Name;
    for (int32_t i = 0; i < source.Conditions.Count(); ++i)
        AssignPart(*target.AddCondition(), *source.Conditions.At(i));
    for (int32_t i = 0; i < source.Actions.Count(); ++i)
        AssignPart(*target.AddAction(), *source.Actions.At(i));
}

std::vector<std::string> PartsWithLostBlocks(const TPelmoraJobList &list)
{
    std::vector<std::string> lost;
    auto look = [&](const TPelmoraJob &job, const TPartList &parts, const char *kind) {
        for (int32_t i = 0; i < parts.Count(); ++i) {
            const TPelmoraJobPart &part = *parts.At(i);
            if (part.DataSize > 0 && part.LiveDataSize() == 0)
                lost.push_back("\"" + job.Name + "\", " + kind + " " + std::to_string(i + 1) + " (plug-in " +
                               std::to_string(part.PluginId) + ", function " + std::to_string(part.FunctionIndex) +
                               "): its block of " + std::to_string(part.DataSize) + " bytes");
        }
    };
    for (int32_t position = 0; position < list.Count(); ++position) {
        const TPelmoraJob &job = *list.At(position);
        look(job, job.Conditions, "condition");
        look(job, job.Actions, "action");
    }
    return lost;
}

// ---- TPelmoraJobList -------------------------------------------------------------------------

TPelmoraJobList::TPelmoraJobList() = default;

TPelmoraJobList::~TPelmoraJobList()
{
    const bool watched = std::any_of(Slots.begin(), Slots.end(),
                                     [](const TSlot &slot) { return slot.Job && slot.Job->Watchers.Count() > 0; });
    if (!watched) {
        // No watcher is told, so nothing sees the list while it goes: the jobs go in one pass, in
        // the order they were made, which is the order the heap frees fastest.
        for (TSlot &slot : Slots)
            slot.Job.reset();
        return;
    }
    // One at a time, last first, so a watcher told of one job's end finds the list without it.
    while (!Slots.empty())
        Take(Slots.back().Job.get());
}

TPelmoraJobList *TPelmoraJobList::FromIntf(IJobList *intf) { return decltype(ListIntf)::ObjectOf(intf); }

TPelmoraJob *TPelmoraJobList::Append(TJobHandle owned)
{
    TPelmoraJob *job = owned.get();
    const size_t slot = Slots.size();
    // Room everywhere first; taking the job in afterwards cannot fail.
    TIdChain &chain = ChainOf(job->JobId);
    try {
        ByIntf.emplace(job->Intf(), job);
        Positions.Push();
        Slots.push_back({NextSeq, nullptr});
    } catch (...) { // out of memory: the list stays as it was and the job goes
        if (Positions.Slots() > slot)
            Positions.Pop();
        ByIntf.erase(job->Intf());
        if (!chain.First)
            ById.Erase(job->JobId);
        throw;
    }
    Slots.back().Job = std::move(owned);
    job->AppendSeq = NextSeq++;
    job->Slot = slot;
    job->Owner = this;
    Link(chain, job);
    return job;
}

void TPelmoraJobList::Reserve(size_t more)
{
    const size_t count = static_cast<size_t>(Count()) + more;
    Slots.reserve(Slots.size() + more);
    Positions.Reserve(Slots.size() + more);
    ById.Reserve(count);
    ByIntf.reserve(count);
}

void TPelmoraJobList::Remove(TPelmoraJob *job)
{
    if (Contains(job))
        Take(job);
} // the job is destroyed here, after the list is whole again

TJobHandle TPelmoraJobList::Take(TPelmoraJob *job)
{
    Unlink(job);
    ByIntf.erase(job->Intf());
    TJobHandle leaving = std::move(Slots[job->Slot].Job);
    if (job->Slot + 1 < Slots.size()) {
        Positions.Empty(job->Slot);
        if (++Holes > static_cast<size_t>(Count()))
            Compact();
        return leaving;
    }
    // The last slot goes, and the holes before it with it: the last slot is never a hole.
    Slots.pop_back();
    Positions.Pop();
    while (!Slots.empty() && !Slots.back().Job) {
        Slots.pop_back();
        Positions.Pop();
        --Holes;
    }
    return leaving;
}

void TPelmoraJobList::Compact()
{
    size_t kept = 0;
    for (TSlot &slot : Slots)
        if (slot.Job) {
            slot.Job->Slot = kept;
            Slots[kept++] = std::move(slot);
        }
    Slots.resize(kept);
    Positions.Reset(kept);
    Holes = 0;
}

int32_t TPelmoraJobList::PositionAfter(const TPelmoraJob &job) const
{
    const auto after = std::upper_bound(Slots.begin(), Slots.end(), job.AppendSeq,
                                        [](uint64_t seq, const TSlot &slot) { return seq < slot.Seq; });
    const auto slot = static_cast<size_t>(after - Slots.begin());
    return static_cast<int32_t>(Holes == 0 ? slot : Positions.FullBefore(slot));
}

TPelmoraJob *TPelmoraJobList::JobOfIntf(const IJob *intf) const
{
    auto found = ByIntf.find(intf);
    return found == ByIntf.end() ? nullptr : found->second;
}

TPelmoraJobList::TIdChain &TPelmoraJobList::ChainOf(int32_t id)
{
    return ById.Add(id, TIdChain{nullptr, nullptr});
}

void TPelmoraJobList::Link(TIdChain &chain, TPelmoraJob *job)
{
    // Jobs are indexed as they join the list, so a job nearly always goes last; one whose id is
    // changed later finds its place from the end.
    TPelmoraJob *before = chain.Last;
    while (before && before->AppendSeq > job->AppendSeq)
        before = before->SameIdBefore;
    TPelmoraJob *after = before ? before->SameIdAfter : chain.First;
    job->SameIdBefore = before;
    job->SameIdAfter = after;
    (before ? before->SameIdAfter : chain.First) = job;
    (after ? after->SameIdBefore : chain.Last) = job;
}

void TPelmoraJobList::Unlink(TPelmoraJob *job)
{
    TIdChain &chain = *ById.Find(job->JobId);
    TPelmoraJob *before = job->SameIdBefore, *after = job->SameIdAfter;
    (before ? before->SameIdAfter : chain.First) = after;
    (after ? after->SameIdBefore : chain.Last) = before;
    if (!chain.First)
        ById.Erase(job->JobId);
}

TPelmoraJob *TPelmoraJobList::FindJobById(int32_t id) const
{
    const TIdChain *chain = ById.Find(id);
    return chain ? chain->First : nullptr;
}

int32_t TPelmoraJobList::UnusedId() const
{
    // Reseeded from the clock on every call. A call counter is mixed in so that a burst of calls
    // within one clock step still starts from different seeds.
    static uint32_t calls = 0;
    const uint64_t now = platform::FineTicks();
    std::minstd_rand generator(static_cast<uint32_t>(now ^ (now >> 32)) + 0x9E3779B9u * ++calls);
    std::uniform_int_distribution<int32_t> draw(0, 2147483646);
    int32_t id = draw(generator);
    while (FindJobById(id))
        id = draw(generator);
    return id;
}

TPelmoraJob *TPelmoraJobList::NewJob(bool hidden)
{
    TJobHandle job = TPelmoraJob::Make(hidden);
    job->JobId = UnusedId(); // given before it is indexed, so the index is written once
    return Append(std::move(job));
}
