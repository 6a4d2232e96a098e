/*
 * Checks a job list, its jobs, their condition and action parts and the watchers registered on
 * them, both on the objects directly and through the IJob, IJobList, IJobPart and IJobSetup
 * interfaces. Part data goes in through GiveBlock and comes back through BlockText, so contents
 * and addresses can be compared separately. TTestWatcher records who was asked, who was told and
 * how many references are held, and its hooks let a test change the list from inside a call. A
 * job's end still calls its watchers, so a watcher must outlive its registrations: it is declared
 * before the list, or the job is removed before the scope closes.
 */
#include "jobs/Jobs.h"
#include "tests/support/TestWatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// A part with a block holding `text` (without terminator).
void GiveBlock(TPelmoraJobPart &part, const char *text)
{
    // The terminator is left out, so "abc" makes a block of 3 bytes and readers must go by the
    // part's size.
    auto size = static_cast<int32_t>(std::strlen(text));
    void *block = platform::AllocBlock(static_cast<size_t>(size));
    std::memcpy(block, text, static_cast<size_t>(size));
    // The part keeps this very block. SetData leaves a block it replaces to the caller, so use
    // this helper on a part that has none yet.
    part.SetData(size, block);
}

// Takes the length from DataSize because the block has no terminator. SetData lets a negative size
// stand, and the cast would turn it into a huge length, so check the size before calling.
std::string BlockText(const TPelmoraJobPart &part)
{
    return std::string(static_cast<const char *>(part.DataBlock()), static_cast<size_t>(part.DataSize));
}

// SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes is the same as comparing
// fields.
bool AllZero(const SYSTEMTIME &time)
{
    static const SYSTEMTIME zero{};
    return std::memcmp(&time, &zero, sizeof time) == 0;
}

} // namespace

TEST(JobList, NewJobStartsEmptyWithAFreshId)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    EXPECT_FALSE(job->Enabled);
    EXPECT_FALSE(job->OneTime);
    EXPECT_FALSE(job->RemoveAfterSignal);
    EXPECT_FALSE(job->Hidden);
    EXPECT_TRUE(job->Name.empty());
    EXPECT_EQ(job->Conditions.Count(), 0);
    EXPECT_EQ(job->Actions.Count(), 0);
    EXPECT_TRUE(AllZero(job->LastSignaled));
    // A fresh id lies between 0 and 2147483646; the largest int32_t is kept out of the range.
    EXPECT_GE(job->Id(), 0);
    EXPECT_LT(job->Id(), 2147483647);
    // The argument of NewJob decides Hidden and nothing else that is checked here.
    EXPECT_TRUE(list.NewJob(true)->Hidden);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0), job);
}

// A set drops duplicates, so 2000 ids left after 2000 inserts means that no two were equal, even
// when drawn in quick succession.
TEST(JobList, IdsOfABurstAreUniqueAndFindable)
{
    TPelmoraJobList list;
    std::set<int32_t> ids;
    for (int i = 0; i < 2000; ++i)
        ids.insert(list.NewJob(false)->Id());
    EXPECT_EQ(ids.size(), 2000u);
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.FindJobById(list.At(i)->Id()), list.At(i));
}

TEST(JobList, DuplicateIdsFindTheFirstInListOrder)
{
    TPelmoraJobList list;
    // Append takes a ready job and does not give it a new id: jobs from Make share id 0 until
    // SetId, which is how duplicates can arise.
    TPelmoraJob *first = list.Append(TPelmoraJob::Make(false));
    TPelmoraJob *second = list.Append(TPelmoraJob::Make(false));
    TPelmoraJob *third = list.Append(TPelmoraJob::Make(false));
    third->SetId(7);
    second->SetId(7); // set later than the third's, yet earlier in the list
    EXPECT_EQ(list.FindJobById(7), second);
    // Only the first job still has id 0 here, since the other two were moved to 7.
    EXPECT_EQ(list.FindJobById(0), first);
    // Removing the job that was found must uncover the next one with the same id, not lose the id
    // altogether.
    list.Remove(second);
    EXPECT_EQ(list.FindJobById(7), third);
    EXPECT_EQ(list.FindJobById(12345), nullptr);
}

TEST(JobParts, ConditionsStartMandatoryActionsOptional)
{
    TJobHandle job = TPelmoraJob::Make(false);
    EXPECT_TRUE(job->AddCondition()->Mandatory);
    EXPECT_FALSE(job->AddAction()->Mandatory);
}

// Without a positive size there is nothing to copy, and the target ends with size 0 and no block
// even for a source size of -5. The other settings are copied all the same.
TEST(JobParts, AssignCopiesBlockOnlyForPositiveSizes)
{
    for (int32_t size : {0, -5}) {
        TPelmoraJobPart source, target;
        source.SetData(size, nullptr);
        source.Description = "d";
        source.Mandatory = true;
        AssignPart(target, source);
        EXPECT_EQ(target.DataSize, 0) << size;
        EXPECT_EQ(target.DataBlock(), nullptr);
        EXPECT_EQ(target.Description, "d");
        EXPECT_TRUE(target.Mandatory);
    }
    TPelmoraJobPart source, target;
    GiveBlock(source, "abc");
    // Set to a value other than zero so that copying it would show: references belong to the
    // holders of one part and must not pass to its copy.
    source.RefCount = 4;
    AssignPart(target, source);
    EXPECT_EQ(BlockText(target), "abc");
    // Equal text at different addresses: both parts free their own block, so sharing one would
    // free it twice.
    EXPECT_NE(target.DataBlock(), source.DataBlock());
    EXPECT_EQ(target.RefCount, 0);
}

// Sizes come from other binaries: a claim beyond the block is cut to what the block holds, so that a
// copy (and the file, and every routine the block is handed to) stays inside it.
TEST(JobParts, SetDataCutsAClaimToTheBlock)
{
    struct TCase {
        int32_t Claimed;
        int Block; // bytes, -1 for none
        int32_t Size;
    };
    // A positive claim becomes the smaller of claim and block: 4096 for 16 bytes gives 16, 4 for
    // 16 stays 4, and 100 without a block gives 0. Claims of zero or less are kept as they are, so
    // -3 stays -3.
    const TCase cases[] = {{4096, 16, 16}, {16, 16, 16}, {4, 16, 4},        {100, -1, 0},
                           {-3, -1, -3},   {0, 16, 0},   {0x7FFFFFFF, 1, 1}};
    for (const TCase &c : cases) {
        void *block = c.Block < 0 ? nullptr : platform::AllocBlock(static_cast<size_t>(c.Block));
        if (block)
            std::memset(block, 'x', static_cast<size_t>(c.Block));
        TPelmoraJobPart source, target;
        source.SetData(c.Claimed, block);
        EXPECT_EQ(source.DataSize, c.Size) << c.Claimed << " for " << c.Block;
        EXPECT_EQ(source.DataBlock(), block);
        AssignPart(target, source);
        // The copy does not carry a negative size on: -3 in the source becomes 0 in the target.
        EXPECT_EQ(target.DataSize, c.Size > 0 ? c.Size : 0);
        // BlockText needs a block with bytes in it, so the cases that end at size 0 stop here.
        if (target.DataSize > 0) {
            EXPECT_EQ(BlockText(target), std::string(static_cast<size_t>(c.Size), 'x'));
        }
    }
}

// RemovePart looks the interface up among the job's own conditions and actions. A part of another
// job, or nil, matches nothing and leaves both jobs as they were.
TEST(JobParts, RemovePartTakesOnlyThisJobsParts)
{
    TJobHandle job = TPelmoraJob::Make(false);
    TJobHandle other = TPelmoraJob::Make(false);
    TPelmoraJobPart *first = job->AddCondition();
    TPelmoraJobPart *second = job->AddCondition();
    job->AddAction();
    TPelmoraJobPart *foreign = other->AddCondition();

    job->RemovePart(foreign->Intf());
    job->RemovePart(nullptr);
    EXPECT_EQ(job->Conditions.Count(), 2);
    EXPECT_EQ(other->Conditions.Count(), 1);

    job->RemovePart(first->Intf());
    EXPECT_EQ(job->Conditions.Count(), 1);
    // The second condition moves up to position 0; the action list is not touched by removing a
    // condition.
    EXPECT_EQ(job->Conditions.At(0), second);
    EXPECT_EQ(job->Actions.Count(), 1);
}

TEST(CloneJob, CopiesSettingsNameAndSeparatePartsButNotIdStampOrWatchers)
{
    TTestWatcher watcher;
    TPelmoraJobList list;
    TPelmoraJob *source = list.NewJob(false);
    source->Enabled = source->OneTime = source->RemoveAfterSignal = true;
    source->Name = "Backup";
    // A stamp other than zero in the source, so that a clone which copied it would fail the check
    // below.
    source->LastSignaled.wYear = 2026;
    TPelmoraJobPart *condition = source->AddCondition();
    condition->Mandatory = false;
    condition->PluginId = 7;
    condition->FunctionIndex = 2;
    condition->Description = "every 5 s";
    GiveBlock(*condition, "five");
    GiveBlock(*source->AddAction(), "act");
    source->AddWatcher(&watcher);

    TPelmoraJob *clone = list.NewJob(false);
    // CloneJob fills a job that is already in a list, so the id that list gave it must survive the
    // call.
    int32_t cloneId = clone->Id();
    CloneJob(*clone, *source);

    EXPECT_TRUE(clone->Enabled && clone->OneTime && clone->RemoveAfterSignal);
    EXPECT_EQ(clone->Name, "Backup");
    EXPECT_EQ(clone->Id(), cloneId);
    EXPECT_TRUE(AllZero(clone->LastSignaled));
    EXPECT_EQ(clone->Watchers.Count(), 0);
    ASSERT_EQ(clone->Conditions.Count(), 1);
    TPelmoraJobPart *copy = clone->Conditions.At(0);
    EXPECT_FALSE(copy->Mandatory);
    EXPECT_EQ(copy->PluginId, 7);
    EXPECT_EQ(copy->FunctionIndex, 2);
    EXPECT_EQ(copy->Description, "every 5 s");
    // Removing the source destroys its parts and their blocks. Reading the clone's blocks
    // afterwards shows that they are separate copies.
    list.Remove(source);
    EXPECT_EQ(BlockText(*copy), "five");
    EXPECT_EQ(BlockText(*clone->Actions.At(0)), "act");
}

TEST(Watchers, VetoStopsAtTheFirstRefusal)
{
    TTestWatcher yes1, no, yes2; // outlive the job, which tells them at its end
    TJobHandle job = TPelmoraJob::Make(false);
    // With no watchers there is nobody to refuse, so the answer is yes.
    EXPECT_TRUE(job->CanDeleteJob());
    no.Allow = false;
    job->AddWatcher(&yes1);
    job->AddWatcher(&no);
    job->AddWatcher(&yes2);
    // Watchers are asked in the order they were added, and the first refusal settles the answer:
    // yes2 is never reached.
    EXPECT_FALSE(job->CanDeleteJob());
    EXPECT_EQ(yes1.Asked.size(), 1u);
    EXPECT_EQ(no.Asked.size(), 1u);
    EXPECT_TRUE(yes2.Asked.empty());
}

TEST(Watchers, RegistrationsAreCountedAndReleased)
{
    TTestWatcher twice, removed;
    {
        TPelmoraJobList list;
        TPelmoraJob *job = list.NewJob(false);
        // The same watcher may be registered more than once. Each registration holds its own
        // reference and brings its own call at the job's end, hence 2 references here and 2 calls
        // after the removal.
        job->AddWatcher(&twice);
        job->AddWatcher(&twice);
        job->AddWatcher(&removed);
        job->AddWatcher(nullptr);
        EXPECT_EQ(twice.Refs, 2);
        job->RemoveWatcher(&removed);
        EXPECT_EQ(removed.Refs, 0);
        job->RemoveWatcher(&removed); // not registered: nothing happens
        list.Remove(job);
        EXPECT_EQ(twice.Told.size(), 2u);
        EXPECT_TRUE(removed.Told.empty());
        EXPECT_EQ(twice.Refs, 0);
        job = list.NewJob(false);
        job->AddWatcher(&twice);
        job->AddWatcher(&twice);
        // Takes back one registration, not both, so one of the two remains for the list's end to
        // tell.
        job->RemoveWatcher(&twice);
        EXPECT_EQ(job->Watchers.Count(), 1);
    }
    // Two calls from the first job and one from the second make three.
    EXPECT_EQ(twice.Told.size(), 3u) << "the list's end destroys its jobs and tells their watchers";
    EXPECT_EQ(twice.Refs, 0);
}

TEST(Watchers, TheSetAskedOrToldIsFixedWhenItBegins)
{
    TTestWatcher first, second, late;
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    // Changes the registrations in the middle of the question. The walk must go over a set fixed
    // beforehand, or the removal would shift or drop the entries still to come.
    first.OnAsked = [&](IJob *) { job->RemoveWatcher(&second); };
    job->AddWatcher(&first);
    job->AddWatcher(&second);
    EXPECT_TRUE(job->CanDeleteJob());
    EXPECT_EQ(second.Asked.size(), 1u) << "removed during the question, still asked";
    EXPECT_EQ(job->Watchers.Count(), 1);

    // The question above took this registration away, so it is made again for the second half,
    // where the same is tried while watchers are told.
    job->AddWatcher(&second);
    first.OnTold = [&](IJob *) {
        job->RemoveWatcher(&second);
        job->AddWatcher(&late);
    };
    list.Remove(job);
    EXPECT_EQ(second.Told.size(), 1u);
    EXPECT_TRUE(late.Told.empty());
    // No reference may stay behind, not even for a watcher added while the job is already on its
    // way out.
    EXPECT_EQ(first.Refs + second.Refs + late.Refs, 0);
}

// A watcher that deletes the job while it is asked ends the question: the watchers after it were
// told of the job's end and are not asked about it any more.
TEST(Watchers, AJobDeletedDuringTheQuestionIsAskedAboutNoFurther)
{
    TTestWatcher deleter, after;
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    deleter.OnAsked = [&](IJob *intf) { list.Intf()->DeleteJob(intf); };
    job->AddWatcher(&deleter);
    job->AddWatcher(&after);
    TJobPin pin(*job); // as the window and the tick hold the job they ask about
    // The deleter itself agrees. The answer is no because the job is gone by then, so a caller
    // does not go on to remove it a second time.
    EXPECT_FALSE(job->CanDeleteJob());
    // The deletion inside the question tells the later watcher, which is why asking it afterwards
    // would be out of order.
    EXPECT_EQ(after.Told.size(), 1u);
    EXPECT_TRUE(after.Asked.empty());
    EXPECT_EQ(deleter.Refs + after.Refs, 0);
}

TEST(Watchers, JobIsWholeWhileTheyAreTold)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    job->Name = "Report";
    GiveBlock(*job->AddCondition(), "cfg");
    TTestWatcher watcher;
    std::string seen;
    // Reads the job through its interface alone, as a watcher would. The name is a block of the
    // caller's own and the condition is a counted reference, so both are given back; the data is
    // the part's own block and is not freed.
    watcher.OnTold = [&](IJob *intf) {
        char *name = intf->GetName();
        IJobPart *part = intf->GetCondition(0);
        int32_t size = 0;
        void *data = nullptr;
        part->GetData(&size, &data);
        seen = std::string(name) + ":" + std::string(static_cast<char *>(data), static_cast<size_t>(size));
        part->Release();
        platform::FreeBlock(name);
    };
    job->AddWatcher(&watcher);
    list.Remove(job);
    EXPECT_EQ(seen, "Report:cfg");
}

TEST(Watchers, AWatcherMayDeleteAnotherJobWhileTold)
{
    TPelmoraJobList list;
    TPelmoraJob *a = list.NewJob(false);
    TPelmoraJob *b = list.NewJob(false);
    TTestWatcher watcher;
    watcher.OnTold = [&](IJob *intf) {
        // The end of b comes back into this same hook, nested in the telling about a; the test on
        // the job keeps that inner call from deleting again.
        if (intf == a->Intf())
            list.Intf()->DeleteJob(b->Intf());
    };
    a->AddWatcher(&watcher);
    b->AddWatcher(&watcher);
    list.Remove(a);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(watcher.Told.size(), 2u);
}

// Removal takes the job out of the list and tells its watchers at once, but the object stays
// readable while a pin holds it. Alive tells the two states apart.
TEST(JobPin, KeepsARemovedJobReadableUntilReleased)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    GiveBlock(*job->AddAction(), "still here");
    TTestWatcher watcher;
    job->AddWatcher(&watcher);
    {
        TJobPin pin(*job);
        list.Remove(job);
        EXPECT_EQ(watcher.Told.size(), 1u) << "watchers are told at once";
        EXPECT_EQ(watcher.Refs, 0);
        EXPECT_FALSE(pin->Alive());
        EXPECT_EQ(BlockText(*pin->Actions.At(0)), "still here");
        EXPECT_EQ(list.Count(), 0);
    }
    // under AddressSanitizer a use or leak of the job after its last pin would be reported
}

TEST(JobInterfaces, QueryInterfaceAnswersAndIdentity)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(true);
    void *out = nullptr;
    EXPECT_EQ(job->Intf()->QueryInterface(IID_IJobSetup, &out), BV_S_OK);
    auto *setup = static_cast<IJobSetup *>(out);
    EXPECT_TRUE(setup->GetHidden());
    void *unknownFromSetup = nullptr, *unknownFromJob = nullptr;
    setup->QueryInterface(IID_BvUnknown, &unknownFromSetup);
    // COM identity: asking for IUnknown through either interface of one object must give the same
    // pointer.
    job->Intf()->QueryInterface(IID_BvUnknown, &unknownFromJob);
    EXPECT_EQ(unknownFromSetup, unknownFromJob);
    // Starts as something other than nil to show that a refused query clears the variable.
    out = job;
    EXPECT_EQ(job->Intf()->QueryInterface(IID_IJobList, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list.Intf()->QueryInterface(IID_IJob, &out), BV_E_NOINTERFACE);
    EXPECT_EQ(list.Intf()->QueryInterface(IID_BvUnknown, &out), BV_S_OK);
    EXPECT_EQ(out, list.Intf());
    // The list and its jobs keep no running count: AddRef answers 1 and Release 0 even after
    // several queries. Their lifetime is governed by the list, not by references.
    EXPECT_EQ(list.Intf()->AddRef(), 1u);
    EXPECT_EQ(list.Intf()->Release(), 0u);
    EXPECT_EQ(job->Intf()->AddRef(), 1u);
    EXPECT_EQ(setup->Release(), 0u);

    IJobPart *part = job->Intf()->AddCondition();
    ASSERT_NE(part, nullptr);
    int32_t counted = static_cast<int32_t>(part->AddRef());
    EXPECT_EQ(static_cast<int32_t>(part->AddRef()), counted + 1);
    // Five releases against the three references taken above. The part survives because its job
    // owns it, and the result of Release is a constant, not a count.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(part->Release(), static_cast<uint32_t>(-1));
    EXPECT_EQ(part->GetPartObject(), job->Conditions.At(0));
    EXPECT_EQ(part->QueryInterface(IID_IJob, &out), BV_E_NOINTERFACE);
}

// Every way a part's reference is handed out counts one reference for the holder, and each
// holder's Release gives exactly that one back.
TEST(JobInterfaces, EachPartResultHeldCountsOneReference)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    IJob *intf = job->Intf();
    auto query = [](IJobPart *part, const GUID &iid) {
        void *out = nullptr;
        part->QueryInterface(iid, &out);
        return static_cast<IJobPart *>(out);
    };
    struct TCase {
        const char *Name;
        std::function<IJobPart *()> Hand;
    };
    // The order matters: the first two cases create the condition and action that the later ones
    // fetch at position 0.
    const TCase cases[] = {
        {"AddCondition", [&] { return intf->AddCondition(); }},
        {"AddAction", [&] { return intf->AddAction(); }},
        {"GetCondition", [&] { return intf->GetCondition(0); }},
        {"GetAction", [&] { return intf->GetAction(0); }},
        {"QueryInterface for IJobPart", [&] { return query(job->Actions.At(0)->Intf(), IID_IJobPart); }},
        {"QueryInterface for IUnknown", [&] { return query(job->Conditions.At(0)->Intf(), IID_BvUnknown); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Keyed by part, since three calls to AddCondition give three parts held once, while three
        // calls to GetCondition(0) give one part held three times.
        std::map<IJobPart *, int32_t> held; // references the test holds, by part
        for (int i = 0; i < 3; ++i)
            ++held[c.Hand()];
        for (const auto &[part, count] : held)
            EXPECT_EQ(TPelmoraJobPart::FromIntf(part)->RefCount, count);
        // Gives back what was counted, so the next case starts again from zero references.
        for (const auto &[part, count] : held)
            for (int32_t i = 0; i < count; ++i)
                part->Release();
        for (const auto &[part, count] : held)
            EXPECT_EQ(TPelmoraJobPart::FromIntf(part)->RefCount, 0);
    }
}

TEST(JobInterfaces, PositionsOutsideGiveNilAndResultsReplaceTheVariable)
{
    TPelmoraJobList list;
    IJobList *intf = list.Intf();
    for (int32_t index : {-1, 0, 1})
        EXPECT_EQ(intf->GetJob(index), nullptr);
    TPelmoraJob *job = list.NewJob(false);
    EXPECT_EQ(intf->GetJob(1), nullptr);
    EXPECT_EQ(intf->GetJob(0), job->Intf());
    EXPECT_EQ(intf->GetJobById(job->Id()), job->Intf());
    // Flipping the lowest bit gives an id that differs from that of the only job.
    EXPECT_EQ(intf->GetJobById(job->Id() ^ 1), nullptr);

    IJobPart *held = job->Intf()->AddAction();
    int32_t before = job->Actions.At(0)->RefCount;
    IJobPart *slot = held;
    // Called through the table to reach the result variable itself. The call first releases the
    // action that the variable holds, then stores nil, as the job has no conditions.
    job->Intf()->lpVtbl->GetCondition(&slot, job->Intf(), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(job->Actions.At(0)->RefCount, before - 1) << "what the variable held is released first";
    EXPECT_EQ(job->Intf()->GetAction(-1), nullptr);
    EXPECT_EQ(job->Intf()->GetCondition(0), nullptr);
}

TEST(JobInterfaces, NamesTravelInGlobalBlocks)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(true);
    char *empty = job->Intf()->GetName();
    // An empty name is still a block, holding just the terminator, so callers can free the result
    // without a special case.
    EXPECT_EQ(platform::BlockSize(empty), 1u);
    EXPECT_EQ(empty[0], 0);
    platform::FreeBlock(empty);

    void *out = nullptr;
    job->Intf()->QueryInterface(IID_IJobSetup, &out);
    // SetName takes the block over; it is not freed here.
    static_cast<IJobSetup *>(out)->SetName(platform::NewTextBlock("Nightly"));
    char *a = job->Intf()->GetName();
    char *b = job->Intf()->GetName();
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "Nightly");
    // Seven letters and the terminator make 8 bytes.
    EXPECT_EQ(platform::BlockSize(a), 8u);
    platform::FreeBlock(a);
    platform::FreeBlock(b);
    static_cast<IJobSetup *>(out)->SetName(nullptr);
    EXPECT_EQ(job->Name, "");
}

TEST(JobInterfaces, DeleteJobTellsButDoesNotAskAndIgnoresStrangers)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    TTestWatcher refusing;
    // A refusal that must have no effect: DeleteJob skips the question that CanDeleteJob would
    // put.
    refusing.Allow = false;
    job->AddWatcher(&refusing);

    TPelmoraJobList otherList;
    TPelmoraJob *stranger = otherList.NewJob(false);
    list.Intf()->DeleteJob(stranger->Intf());
    list.Intf()->DeleteJob(nullptr);
    EXPECT_EQ(otherList.Count(), 1);
    EXPECT_EQ(list.Count(), 1);

    IJob *intf = job->Intf();
    list.Intf()->DeleteJob(intf);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(refusing.Asked.empty());
    EXPECT_EQ(refusing.Told.size(), 1u);
    list.Intf()->DeleteJob(intf); // stale now: found by identity only, so never touched
    EXPECT_EQ(list.Count(), 0);
}

// Two actions against one condition, so counts that were swapped would show, and removing an
// action must lower just its own count.
TEST(JobInterfaces, CountsPositionsTwelveAndThirteen)
{
    TPelmoraJobList list;
    IJob *job = list.NewJob(true)->Intf();
    IJobPart *c = job->AddCondition();
    IJobPart *a1 = job->AddAction();
    IJobPart *a2 = job->AddAction();
    EXPECT_EQ(job->GetActionCount(), 2);
    EXPECT_EQ(job->GetConditionCount(), 1);
    EXPECT_TRUE(c->GetMandatory());
    EXPECT_FALSE(a1->GetMandatory() || a2->GetMandatory());
    job->RemovePart(a1);
    EXPECT_EQ(job->GetActionCount(), 1);
    EXPECT_EQ(job->GetConditionCount(), 1);
}

TEST(JobList, ItsEndLetsEachJobGoBeforeTheNextIsTold)
{
    // These outlive the inner block because the hook still writes to them while the list is being
    // destroyed.
    TTestWatcher watcher;
    std::vector<int32_t> countsSeen;
    std::vector<IJob *> stillFound;
    {
        TPelmoraJobList list;
        TPelmoraJob *a = list.NewJob(false);
        TPelmoraJob *b = list.NewJob(false);
        int32_t idA = a->Id(), idB = b->Id();
        IJob *intfA = a->Intf(), *intfB = b->Intf();
        // The ids and interfaces are captured by value: they are declared after the list, so they
        // are already gone when its destructor calls this hook.
        watcher.OnTold = [&, idA, idB, intfA, intfB](IJob *) {
            IJobList *intf = list.Intf();
            countsSeen.push_back(intf->GetCount());
            for (int32_t id : {idA, idB})
                if (IJob *found = intf->GetJobById(id))
                    stillFound.push_back(found);
            intf->DeleteJob(intfA); // the job being told about, or one already gone: no effect
            intf->DeleteJob(intfB);
        };
        a->AddWatcher(&watcher);
        b->AddWatcher(&watcher);
    }
    // The job being told about has already left, so the first call sees one job and the second
    // none.
    EXPECT_EQ(countsSeen, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(stillFound.size(), 1u) << "only the job not yet reached is found";
    EXPECT_EQ(watcher.Refs, 0);
}
