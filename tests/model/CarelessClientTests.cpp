// Clients that break the rules of the published interfaces: nil where an address belongs, and
// interface pointers kept after their object's end. Neither may touch freed memory (reported by
// AddressSanitizer) or reach another object.
#include "jobs/Jobs.h"
#include "tests/support/TestWatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

int32_t RefCountOf(IJobPart *part) { return TPelmoraJobPart::FromIntf(part)->RefCount; }

// An interface result of a dead shell still empties the caller's variable, releasing what it held.
void ExpectResultEmptiesVariable(const std::function<void(IJobPart **)> &call, IJobPart *held)
{
    held->AddRef();
    const int32_t before = RefCountOf(held);
    IJobPart *slot = held;
    call(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(RefCountOf(held), before - 1);
    call(nullptr);
}

// Every operation of a job's interfaces after the job's end: nothing happens, every answer is nil,
// 0 or false. `held` is a live part of another job, which must stay as it is.
void ExpectDeadJob(IJob *job, IJobSetup *setup, IJobPart *held)
{
    void *out = job;
    EXPECT_EQ(job->QueryInterface(IID_IJob, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = job;
    EXPECT_EQ(setup->QueryInterface(IID_IJobSetup, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(job->QueryInterface(IID_IJob, nullptr), BV_E_POINTER);
    EXPECT_EQ(job->AddRef(), 0u);
    EXPECT_EQ(setup->Release(), 0u);
    EXPECT_EQ(job->GetJobObject(), nullptr);

    TTestWatcher watcher;
    job->AddWatcher(&watcher);
    job->RemoveWatcher(&watcher);
    EXPECT_EQ(watcher.Refs, 0);

    EXPECT_EQ(job->GetName(), nullptr);
    EXPECT_EQ(job->GetId(), 0);
    EXPECT_EQ(job->GetLastSignaled(), nullptr);
    EXPECT_EQ(job->AddCondition(), nullptr);
    EXPECT_EQ(job->AddAction(), nullptr);
    job->RemovePart(held);
    EXPECT_EQ(job->GetConditionCount(), 0);
    EXPECT_EQ(job->GetActionCount(), 0);
    EXPECT_EQ(job->GetCondition(0), nullptr);
    EXPECT_EQ(job->GetAction(0), nullptr);
    ExpectResultEmptiesVariable([job](IJobPart **slot) { job->lpVtbl->AddCondition(slot, job); }, held);
    ExpectResultEmptiesVariable([job](IJobPart **slot) { job->lpVtbl->GetAction(slot, job, 0); }, held);

#ifndef _WIN32 // only the native stand-in allocator counts its blocks
    const long blocks = platform::LiveBlockCount();
#endif
    setup->SetName(platform::NewTextBlock("too late"));
#ifndef _WIN32
    EXPECT_EQ(platform::LiveBlockCount(), blocks) << "the name's block is freed all the same";
#endif
    setup->SetHidden(true);
    EXPECT_FALSE(setup->GetHidden());
}

// Every operation of a part's interface after the part's end.
void ExpectDeadPart(IJobPart *part)
{
    void *out = part;
    EXPECT_EQ(part->QueryInterface(IID_IJobPart, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(part->AddRef(), 0u);
    EXPECT_EQ(part->Release(), 0u);
    part->SetMandatory(true);
    EXPECT_FALSE(part->GetMandatory());

    int32_t size = 5;
    void *data = &size;
    part->GetData(&size, &data);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data, nullptr);
    part->GetData(nullptr, nullptr);

    void *block = platform::AllocBlock(4);
    part->SetData(4, block);
    platform::FreeBlock(block); // not taken over: nothing is there to own it

    part->SetPluginId(7);
    part->SetFunctionIndex(9);
    EXPECT_EQ(part->GetPluginId(), 0);
    EXPECT_EQ(part->GetFunctionIndex(), 0);
    EXPECT_EQ(part->GetPartObject(), nullptr);
}

IJobSetup *SetupOf(IJob *job)
{
    void *setup = nullptr;
    EXPECT_EQ(job->QueryInterface(IID_IJobSetup, &setup), BV_S_OK);
    return static_cast<IJobSetup *>(setup);
}

// A job of another plug-in with a name and one condition, which careless calls must leave alone.
struct TSurvivor {
    explicit TSurvivor(TPelmoraJobList &list) : Job(list.NewJob(true))
    {
        Job->Name = "survivor";
        Part = Job->AddCondition()->Intf();
    }
    void ExpectIntact(const TPelmoraJobList &list) const
    {
        EXPECT_TRUE(list.Contains(Job));
        EXPECT_EQ(Job->Name, "survivor");
        EXPECT_EQ(Job->Conditions.Count(), 1);
        EXPECT_EQ(Job->Conditions.At(0)->Intf(), Part);
    }
    TPelmoraJob *Job;
    IJobPart *Part;
};

} // namespace

TEST(StaleInterfaces, AJobsInterfacesAnswerNothingAfterDeleteJob)
{
    TPelmoraJobList list;
    IJobList *intf = list.Intf();
    IJob *doomed = intf->NewJob();
    IJobSetup *setup = SetupOf(doomed);
    IJobPart *condition = doomed->AddCondition();
    IJobPart *action = doomed->AddAction();
    TTestWatcher watcher; // keeps the IJob it is told about, as careless watchers do
    doomed->AddWatcher(&watcher);
    TSurvivor survivor(list);

    intf->DeleteJob(doomed);
    ASSERT_EQ(watcher.Told.size(), 1u);
    IJob *told = watcher.Told[0];
    ExpectDeadJob(told, setup, survivor.Part);
    ExpectDeadPart(condition);
    ExpectDeadPart(action);

    intf->DeleteJob(told);
    survivor.Job->Intf()->RemovePart(condition);
    survivor.ExpectIntact(list);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(watcher.Refs, 0);
}

TEST(StaleInterfaces, APartAnswersNothingAfterRemovePart)
{
    TPelmoraJobList list;
    IJob *job = list.Intf()->NewJob();
    IJobPart *removed = job->AddAction();
    IJobPart *kept = job->AddAction();
    job->RemovePart(removed);
    ExpectDeadPart(removed);
    job->RemovePart(removed);
    ASSERT_EQ(job->GetActionCount(), 1);
    EXPECT_EQ(job->GetAction(0), kept);
}

TEST(StaleInterfaces, EverythingAnswersNothingAfterTheListsEnd)
{
    IJobList *staleList;
    IJob *job;
    IJobSetup *setup;
    IJobPart *part;
    {
        TPelmoraJobList list;
        staleList = list.Intf();
        job = staleList->NewJob();
        setup = SetupOf(job);
        part = job->AddCondition();
    }
    TPelmoraJobList next; // the scheduler loaded again: stale pointers must not reach it
    TSurvivor survivor(next);
    ExpectDeadJob(job, setup, survivor.Part);
    ExpectDeadPart(part);

    void *out = staleList;
    EXPECT_EQ(staleList->QueryInterface(IID_IJobList, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(staleList->GetCount(), 0);
    EXPECT_EQ(staleList->GetJob(0), nullptr);
    EXPECT_EQ(staleList->GetJobById(survivor.Job->Id()), nullptr);
    EXPECT_EQ(staleList->NewJob(), nullptr);
    staleList->DeleteJob(survivor.Job->Intf());
    survivor.ExpectIntact(next);
    EXPECT_EQ(next.Count(), 1);
}

// A job deleted while the tick works on it stays whole until the tick lets go; what a client does
// with it meanwhile goes with it.
TEST(StaleInterfaces, AJobDeletedWhilePinnedAnswersUntilItsLastPin)
{
    TPelmoraJobList list;
    TPelmoraJob *object = list.NewJob(true);
    IJob *job = object->Intf();
    IJobSetup *setup = object->SetupIntf();
    TTestWatcher late;
    TSurvivor survivor(list);
    {
        TJobPin pin(*object);
        list.Intf()->DeleteJob(job);
        job->AddWatcher(&late);
        IJobPart *part = job->AddCondition();
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(job->GetConditionCount(), 1);
        EXPECT_EQ(late.Refs, 1);
    }
    EXPECT_EQ(late.Refs, 0) << "the registration goes with the job";
    ExpectDeadJob(job, setup, survivor.Part);
    survivor.ExpectIntact(list);
}

TEST(NilAddresses, InterfaceResultsWithoutAVariableDoNothing)
{
    TPelmoraJobList list;
    IJobList *intf = list.Intf();
    IJob *job = intf->NewJob();
    job->AddCondition();
    job->AddAction();
    const std::function<void()> calls[] = {
        [&] { intf->lpVtbl->NewJob(nullptr, intf); },
        [&] { intf->lpVtbl->GetJob(nullptr, intf, 0); },
        [&] { intf->lpVtbl->GetJobById(nullptr, intf, job->GetId()); },
        [&] { job->lpVtbl->AddCondition(nullptr, job); },
        [&] { job->lpVtbl->AddAction(nullptr, job); },
        [&] { job->lpVtbl->GetCondition(nullptr, job, 0); },
        [&] { job->lpVtbl->GetAction(nullptr, job, 0); },
    };
    for (const auto &call : calls)
        call();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(job->GetConditionCount(), 1);
    EXPECT_EQ(job->GetActionCount(), 1);
}

TEST(NilAddresses, GetDataWritesOnlyTheOutputsItIsGiven)
{
    TJobHandle job = TPelmoraJob::Make(false);
    TPelmoraJobPart *object = job->AddCondition();
    void *block = platform::AllocBlock(3);
    object->SetData(3, block);
    IJobPart *part = object->Intf();
    int32_t size = 0;
    void *data = nullptr;
    part->GetData(nullptr, nullptr);
    part->GetData(&size, nullptr);
    EXPECT_EQ(size, 3);
    part->GetData(nullptr, &data);
    EXPECT_EQ(data, block);
}

TEST(NilAddresses, QueryInterfaceWithoutAnAddressAnswersEPointer)
{
    TPelmoraJobList list;
    IJob *job = list.Intf()->NewJob();
    IJobSetup *setup = SetupOf(job);
    IJobPart *part = job->AddAction();
    using TQuery = std::function<HRESULT(const GUID *, void **)>;
    const TQuery queries[] = {
        [&](const GUID *iid, void **out) { return list.Intf()->lpVtbl->QueryInterface(list.Intf(), iid, out); },
        [&](const GUID *iid, void **out) { return job->lpVtbl->QueryInterface(job, iid, out); },
        [&](const GUID *iid, void **out) { return setup->lpVtbl->QueryInterface(setup, iid, out); },
        [&](const GUID *iid, void **out) { return part->lpVtbl->QueryInterface(part, iid, out); },
    };
    for (const TQuery &query : queries) {
        EXPECT_EQ(query(&IID_BvUnknown, nullptr), BV_E_POINTER);
        void *out = job;
        EXPECT_EQ(query(nullptr, &out), BV_E_POINTER);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(query(nullptr, nullptr), BV_E_POINTER);
    }
}

#ifdef _WIN32 // only the real allocator can still tell a freed block, without touching it
// A client frees the block GetData only lent it. A copy of the part (Clone in the Jobs window,
// Modify in the Job properties dialog) is then made without a block: the part's stored size is
// not what lies at that address any more.
TEST(FreedBlocks, APartWhoseBlockAClientFreedIsCopiedWithoutIt)
{
    std::unique_ptr<TPelmoraJobPart> alone; // the dialog's copy, outside any job
    const std::function<const TPelmoraJobPart &(TPelmoraJobList &, const TPelmoraJob &)> copies[] = {
        [](TPelmoraJobList &list, const TPelmoraJob &source) -> const TPelmoraJobPart & {
            TPelmoraJob *clone = list.NewJob(false);
            CloneJob(*clone, source);
            return *clone->Conditions.At(0);
        },
        [&alone](TPelmoraJobList &, const TPelmoraJob &source) -> const TPelmoraJobPart & {
            alone = std::make_unique<TPelmoraJobPart>();
            AssignPart(*alone, *source.Conditions.At(0));
            return *alone;
        },
    };
    for (const auto &copyOf : copies) {
        TPelmoraJobList list;
        TPelmoraJob *job = list.NewJob(false);
        TPelmoraJobPart *part = job->AddCondition();
        ASSERT_TRUE(AllocatePartData(*part, 64));
        std::memset(part->DataBlock(), 'x', 64);
        int32_t size = 0;
        void *data = nullptr;
        part->Intf()->GetData(&size, &data);
        GlobalFree(data); // against the rules
        const TPelmoraJobPart &copy = copyOf(list, *job);
        EXPECT_EQ(copy.DataSize, 0);
        EXPECT_EQ(copy.DataBlock(), nullptr);
        part->SetData(0, nullptr); // lets go of the freed address without freeing it again
    }
}
#endif
