// Long seeded sequences of calls through the published interfaces, each step checked against a
// small reference model of the job list. A failure names its seed; replay it with
//   BRISVEL_SEED=<seed> BRISVEL_STEPS=<steps> model_tests --gtest_filter='RandomizedJobList.*'
#include "jobs/Jobs.h"
#include "tests/support/TestWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected state of one part. Intf is used to recognise the part and carries no reference of
// its own, as AddPart releases it.
struct TModelPart {
    IJobPart *Intf;
    uint16_t PluginId = 0;
    uint16_t FunctionIndex = 0;
    bool Mandatory;
    std::string Data; // the block's bytes; empty: no block
};

// The expected state of one job. Jobs and parts stand in the same order as in the list, which lets
// CompareJob go by position.
struct TModelJob {
    IJob *Intf;
    int32_t Id;
    std::string Name;
    // Jobs made through the interface's NewJob are hidden; AppendWithAnId passes false instead.
    bool Hidden = true;
    std::vector<TModelPart> Conditions, Actions;
    std::vector<int> Watchers; // registrations, by watcher number, in order
};

// A watcher of the pool, with what the model expects of it.
struct TPoolWatcher : TTestWatcher {
    bool RemovesItselfWhenAsked = false;
    bool RemovesItselfWhenTold = false;
    // What the model has counted so far; WatcherDifference holds these against what the watcher
    // recorded.
    int ExpectedRefs = 0;
    size_t ExpectedAsked = 0;
    size_t ExpectedTold = 0;
    // Names read during the calls at a job's end, until CompareNamesTold matches them with the
    // expected ones and takes them out.
    std::vector<std::string> NamesWhenTold;
};

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0,
// which for the seed means the default seeds.
unsigned long EnvNumber(const char *name, unsigned long fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

// Keeps the real list and its model in step. Step applies one random operation to both and
// Difference compares them; the random draws come from the one generator, so a seed fixes the
// whole sequence.
class TRun {
  public:
    explicit TRun(uint32_t seed) : Random(seed)
    {
        // The hooks capture their watcher by reference, and jobs hold its address, so the pool
        // must not change its size after this loop.
        for (size_t i = 0; i < Pool.size(); ++i) {
            TPoolWatcher &w = Pool[i];
            w.Allow = Chance(2, 3);
            w.RemovesItselfWhenAsked = Chance(1, 4);
            w.RemovesItselfWhenTold = Chance(1, 4);
            w.OnAsked = [this, &w](IJob *job) {
                if (w.RemovesItselfWhenAsked)
                    job->RemoveWatcher(&w);
            };
            w.OnTold = [&w](IJob *job) {
                platform::TOwnedText name(job->GetName()); // the job is still whole
                w.NamesWhenTold.push_back(platform::TextOf(name.get()));
                if (w.RemovesItselfWhenTold)
                    job->RemoveWatcher(&w);
            };
        }
        // A job and part of a second list, given to calls on the first list that must ignore them.
        TPelmoraJob *foreign = Foreign.NewJob(false);
        ForeignJob = foreign->Intf();
        ForeignPart = foreign->AddCondition()->Intf();
    }

    // One random operation; its name, for the failure message.
    std::string Step()
    {
        // Most operations pick a job and need at least one, so an empty list always gets one
        // first. New jobs come only below 40 here and up to 30 in the default case below, which
        // keeps the list at 40 or fewer.
        if (Jobs.empty() || (Jobs.size() < 40 && Chance(1, 6)))
            return Chance(1, 5) ? AppendWithAnId() : NewJob();
        switch (Below(14)) {
        case 0:
            return DeleteJob();
        case 1:
            return RemoveAfterVeto();
        case 2:
            return Rename();
        case 3:
            return AddPart(true);
        case 4:
            return AddPart(false);
        case 5:
            return ChangePart();
        case 6:
            return RemovePart();
        case 7:
            return AddWatcher();
        case 8:
            return RemoveWatcher();
        case 9:
            return SetHidden();
        case 10:
            return GetById();
        case 11:
            return GetOutside();
        case 12:
            return FlipWatcher();
        default:
            // Above 30 jobs this case deletes and otherwise adds, which pulls the length back
            // towards the middle.
            return Jobs.size() > 30 ? DeleteJob() : NewJob();
        }
    }

    // The first difference between the list and the model, or "" when they agree.
    std::string Difference()
    {
        // A stream position of 0 means that nothing has been written yet. The checks here and in
        // the helpers test it so that only the first difference is reported.
        std::ostringstream out;
        if (Intf->GetCount() != static_cast<int32_t>(Jobs.size()))
            out << "count " << Intf->GetCount() << ", model " << Jobs.size();
        for (size_t i = 0; i < Jobs.size() && out.tellp() == 0; ++i)
            CompareJob(static_cast<int32_t>(i), Jobs[i], out);
        if (out.tellp() == 0 && Foreign.Count() != 1)
            out << "the other list changed";
        if (out.tellp() == 0)
            out << WatcherDifference();
        return out.str();
    }

    // Checks that the end of the list tells every remaining registration.
    std::string DifferenceAfterTheEnd()
    {
        // The expectations are noted while the model still has the registrations and names; only
        // then is the list destroyed. Step and Difference must not be called after this, since
        // Intf points to the list that is gone.
        for (TModelJob &job : Jobs)
            ExpectDestruction(job);
        Jobs.clear();
        List.reset();
        return WatcherDifference();
    }

  private:
    std::string WatcherDifference()
    {
        std::ostringstream out;
        for (size_t i = 0; i < Pool.size() && out.tellp() == 0; ++i) {
            const TPoolWatcher &w = Pool[i];
            if (w.Refs != w.ExpectedRefs || w.Asked.size() != w.ExpectedAsked || w.Told.size() != w.ExpectedTold)
                out << "watcher " << i << ": refs " << w.Refs << "/" << w.ExpectedRefs << ", asked " << w.Asked.size()
                    << "/" << w.ExpectedAsked << ", told " << w.Told.size() << "/" << w.ExpectedTold;
        }
        // Names are compared only once the counts agree, because the matching relies on equal
        // numbers of calls.
        if (out.tellp() == 0)
            CompareNamesTold(out);
        return out.str();
    }

    // True in `in` out of `of` cases: Chance(1, 4) draws 0 to 3 and holds for 0 alone.
    bool Chance(int in, int of) { return Below(of) < in; }
    // Needs n of at least 1, as the range 0 to n - 1 would otherwise be empty.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }
    // Needs a job in the model. The reference is good until a job is added to Jobs or erased from
    // it.
    TModelJob &AnyJob() { return Jobs[static_cast<size_t>(Below(static_cast<int>(Jobs.size())))]; }
    int AnyWatcher() { return Below(static_cast<int>(Pool.size())); }

    std::string NewJob()
    {
        IJob *job = Intf->NewJob();
        int32_t id = job->GetId();
        // Compared with the ids appended jobs brought along as well, so a new id must also avoid
        // those.
        bool taken = std::any_of(Jobs.begin(), Jobs.end(), [id](const TModelJob &j) { return j.Id == id; });
        EXPECT_TRUE(id >= 0 && id < 2147483647 && !taken) << "id " << id;
        Jobs.push_back({job, id, "", true, {}, {}, {}});
        return "NewJob";
    }

    // As the job file reader does: ids are not tested, so several jobs may share one.
    std::string AppendWithAnId()
    {
        // With jobs present, about a third each: 0, the id of an existing job, or a number from 0
        // to 999. The first two make duplicates common.
        int32_t id = Chance(1, 3) ? 0 : Chance(1, 2) && !Jobs.empty() ? AnyJob().Id : Below(1000);
        TPelmoraJob *job = List->Append(TPelmoraJob::Make(false));
        job->SetId(id);
        Jobs.push_back({job->Intf(), id, "", false, {}, {}, {}});
        return "Append with id " + std::to_string(id);
    }

    // A plain scan in list order, the reference answer for GetJobById when several jobs share an
    // id.
    const TModelJob *FirstWithId(int32_t id) const
    {
        auto found = std::find_if(Jobs.begin(), Jobs.end(), [id](const TModelJob &j) { return j.Id == id; });
        return found == Jobs.end() ? nullptr : &*found;
    }

    // What the destruction of a job tells its watchers and gives back to them.
    void ExpectDestruction(const TModelJob &job)
    {
        // One call and one returned reference for each registration, so a watcher registered twice
        // counts twice. Removing itself while told changes neither number, as the set to tell is
        // already fixed and the reference is given back once either way.
        for (int w : job.Watchers) {
            ++Pool[static_cast<size_t>(w)].ExpectedTold;
            --Pool[static_cast<size_t>(w)].ExpectedRefs;
            ExpectedNames.push_back({w, job.Name});
        }
    }

    // Takes a job out of the model, if it is there. Nil, the other list's job and stale addresses
    // usually match nothing, and then no change is expected of the list either. References into
    // Jobs are invalid after the erase.
    void Forget(IJob *intf)
    {
        auto found = std::find_if(Jobs.begin(), Jobs.end(), [intf](const TModelJob &j) { return j.Intf == intf; });
        if (found == Jobs.end())
            return;
        ExpectDestruction(*found);
        // Kept as a mere address for later calls to DeleteJob, which must cope with jobs that are
        // gone.
        Stale.push_back(intf);
        Jobs.erase(found);
    }

    std::string DeleteJob()
    {
        IJob *target;
        // Three of the five draws pick targets that are normally to be ignored; the other two
        // delete a job of the list.
        switch (Below(5)) {
        case 0:
            target = nullptr;
            break;
        case 1:
            target = ForeignJob;
            break;
        case 2:
            target = Stale.empty() ? nullptr : Stale[static_cast<size_t>(Below(static_cast<int>(Stale.size())))];
            break;
        default:
            target = AnyJob().Intf;
        }
        Forget(target); // a stale address that a new job now has is that job's
        Intf->DeleteJob(target);
        return "DeleteJob";
    }

    // The Jobs window's Remove: ask the watchers, then take the job out.
    std::string RemoveAfterVeto()
    {
        TModelJob &job = AnyJob();
        // A copy, because registrations may go while the loop runs. With watchers 2, 5, 2 all
        // agreeing and 2 removing itself, three are asked and only 5 is left to be told.
        std::vector<int> asked = job.Watchers; // fixed when the question begins
        bool allowed = true;
        for (int w : asked) {
            TPoolWatcher &watcher = Pool[static_cast<size_t>(w)];
            ++watcher.ExpectedAsked;
            // Comes before the refusal is looked at: a watcher that refuses has already run its
            // hook and may have removed itself.
            if (watcher.RemovesItselfWhenAsked) {
                auto first = std::find(job.Watchers.begin(), job.Watchers.end(), w);
                if (first != job.Watchers.end()) {
                    job.Watchers.erase(first);
                    --watcher.ExpectedRefs;
                }
            }
            if (!watcher.Allow) {
                allowed = false;
                // Watchers after the first refusal are not asked, so their counts stay.
                break;
            }
        }
        // Looked up before Forget, which erases the model's job and leaves `job` invalid.
        TPelmoraJob *object = List->JobOfIntf(job.Intf);
        bool answer = object->CanDeleteJob();
        EXPECT_EQ(answer, allowed);
        if (answer) {
            IJob *intf = job.Intf;
            Forget(intf);
            List->Remove(object);
        }
        return "CanDeleteJob and Remove";
    }

    std::string Rename()
    {
        TModelJob &job = AnyJob();
        std::string name;
        // A name of 0 to 11 letters.
        for (int n = Below(12); n > 0; --n)
            name += static_cast<char>('a' + Below(26));
        void *setup = nullptr;
        EXPECT_EQ(job.Intf->QueryInterface(IID_IJobSetup, &setup), BV_S_OK);
        if (Chance(1, 8))
            name.clear(); // and given as nil
        // An empty name goes in either as nil or as an empty text block, and both must read back
        // as "". A block that is passed belongs to SetName from here on.
        static_cast<IJobSetup *>(setup)->SetName(name.empty() && Chance(1, 2) ? nullptr : platform::NewTextBlock(name));
        job.Name = name;
        return "SetName";
    }

    std::string AddPart(bool condition)
    {
        TModelJob &job = AnyJob();
        // The condition flag is also the expected Mandatory: conditions start mandatory, actions
        // optional.
        IJobPart *part = condition ? job.Intf->AddCondition() : job.Intf->AddAction();
        (condition ? job.Conditions : job.Actions).push_back({part, 0, 0, condition, ""});
        // Gives back the reference that the call handed out; the part stays with its job.
        part->Release();
        return condition ? "AddCondition" : "AddAction";
    }

    // Draws one number over both lists, so each part is equally likely. With 2 conditions and 3
    // actions, 3 means the action at position 1. Nil when the job has no parts; the pointer is
    // good until a part is added or removed.
    TModelPart *AnyPart(TModelJob &job)
    {
        size_t total = job.Conditions.size() + job.Actions.size();
        if (total == 0)
            return nullptr;
        size_t n = static_cast<size_t>(Below(static_cast<int>(total)));
        return n < job.Conditions.size() ? &job.Conditions[n] : &job.Actions[n - job.Conditions.size()];
    }

    std::string ChangePart()
    {
        TModelPart *part = AnyPart(AnyJob());
        if (!part)
            return "nothing";
        part->PluginId = static_cast<uint16_t>(Below(65536));
        part->FunctionIndex = static_cast<uint16_t>(Below(65536));
        part->Mandatory = Chance(1, 2);
        part->Intf->SetPluginId(part->PluginId);
        part->Intf->SetFunctionIndex(part->FunctionIndex);
        part->Intf->SetMandatory(part->Mandatory);
        if (Chance(1, 2)) {
            std::string data;
            // Up to 15 bytes of any value, zero included, so data that was treated as text would
            // be cut short and differ.
            for (int n = Below(16); n > 0; --n)
                data += static_cast<char>(Below(256));
            void *block = nullptr;
            if (!data.empty()) {
                block = platform::AllocBlock(data.size());
                std::memcpy(block, data.data(), data.size());
            }
            int32_t oldSize = 0;
            void *old = nullptr;
            // The old block must be fetched before SetData, as afterwards the part no longer knows
            // it.
            part->Intf->GetData(&oldSize, &old);
            part->Intf->SetData(static_cast<int32_t>(data.size()), block);
            platform::FreeBlock(old); // replaced: the caller disposes of the old block
            part->Data = data;
        }
        return "change a part";
    }

    std::string RemovePart()
    {
        TModelJob &job = AnyJob();
        IJobPart *target = nullptr;
        switch (Below(4)) {
        case 0:
            target = Chance(1, 2) ? ForeignPart : nullptr;
            break;
        case 1: { // a part of another job of this list
            // This may happen to draw the same job, and then it is an ordinary removal; the search
            // below covers both cases.
            TModelPart *other = AnyPart(AnyJob());
            target = other ? other->Intf : nullptr;
            break;
        }
        default: {
            TModelPart *own = AnyPart(job);
            target = own ? own->Intf : nullptr;
        }
        }
        // Searches just the chosen job's parts, as RemovePart should. A part of another job is not
        // found and the model stays unchanged.
        for (std::vector<TModelPart> *parts : {&job.Conditions, &job.Actions}) {
            auto found =
                std::find_if(parts->begin(), parts->end(), [target](const TModelPart &p) { return p.Intf == target; });
            if (found != parts->end()) {
                parts->erase(found);
                break;
            }
        }
        job.Intf->RemovePart(target);
        return "RemovePart";
    }

    std::string AddWatcher()
    {
        TModelJob &job = AnyJob();
        if (Chance(1, 10)) {
            // Nil makes no registration, so the model records nothing.
            job.Intf->AddWatcher(nullptr);
            return "AddWatcher(nil)";
        }
        int w = AnyWatcher();
        job.Watchers.push_back(w);
        ++Pool[static_cast<size_t>(w)].ExpectedRefs;
        job.Intf->AddWatcher(&Pool[static_cast<size_t>(w)]);
        return "AddWatcher";
    }

    std::string RemoveWatcher()
    {
        TModelJob &job = AnyJob();
        int w = AnyWatcher();
        // The earliest of several equal registrations goes: 3, 1, 3 becomes 1, 3. The order
        // matters later, since it decides who is asked before a refusal.
        auto first = std::find(job.Watchers.begin(), job.Watchers.end(), w);
        if (first != job.Watchers.end()) {
            job.Watchers.erase(first);
            --Pool[static_cast<size_t>(w)].ExpectedRefs;
        }
        job.Intf->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
        return "RemoveWatcher";
    }

    // Without this, a watcher that refuses from the start would block RemoveAfterVeto for the
    // whole run.
    std::string FlipWatcher()
    {
        TPoolWatcher &w = Pool[static_cast<size_t>(AnyWatcher())];
        w.Allow = !w.Allow;
        return "flip a watcher's answer";
    }

    std::string SetHidden()
    {
        TModelJob &job = AnyJob();
        void *setup = nullptr;
        // The result is not released, since a job's interfaces keep no running count.
        job.Intf->QueryInterface(IID_IJobSetup, &setup);
        job.Hidden = Chance(1, 2);
        static_cast<IJobSetup *>(setup)->SetHidden(job.Hidden);
        return "SetHidden";
    }

    std::string GetById()
    {
        // Half the draws look for an id known to exist. The mask keeps the others at zero or
        // above, and they mostly find nothing.
        int32_t id = Chance(1, 2) ? AnyJob().Id : static_cast<int32_t>(Random() & 0x7FFFFFFF);
        const TModelJob *first = FirstWithId(id);
        EXPECT_EQ(Intf->GetJobById(id), first ? first->Intf : nullptr) << "id " << id;
        return "GetJobById";
    }

    std::string GetOutside()
    {
        auto count = static_cast<int32_t>(Jobs.size());
        // Positions -1 to -3, or from the count itself to two beyond it.
        EXPECT_EQ(Intf->GetJob(Chance(1, 2) ? -1 - Below(3) : count + Below(3)), nullptr);
        TModelJob &job = AnyJob();
        // The number of conditions is the first position past the last one.
        EXPECT_EQ(job.Intf->GetCondition(static_cast<int32_t>(job.Conditions.size())), nullptr);
        EXPECT_EQ(job.Intf->GetAction(-1), nullptr);
        return "positions outside";
    }

    static void CompareParts(IJob *job, bool conditions, const std::vector<TModelPart> &model, std::ostream &out)
    {
        const char *kind = conditions ? "condition " : "action ";
        // Does nothing when a difference was already written, so CompareJob can call this without
        // a check of its own.
        for (size_t i = 0; i < model.size() && out.tellp() == 0; ++i) {
            const TModelPart &expected = model[i];
            // The getter hands out a counted reference, which is released on both ways out of the
            // loop body.
            IJobPart *part =
                conditions ? job->GetCondition(static_cast<int32_t>(i)) : job->GetAction(static_cast<int32_t>(i));
            if (part != expected.Intf) {
                out << kind << i << " is another part";
                if (part)
                    part->Release();
                return;
            }
            int32_t size = -1;
            void *data = nullptr;
            part->GetData(&size, &data);
            std::string held = size > 0 ? std::string(static_cast<char *>(data), static_cast<size_t>(size)) : "";
            if (part->GetPluginId() != expected.PluginId || part->GetFunctionIndex() != expected.FunctionIndex ||
                part->GetMandatory() != expected.Mandatory || held != expected.Data)
                out << kind << i << " differs";
            part->Release();
        }
    }

    // Compares identity first and the contents only if the job is the expected one. The lookup by
    // id always has an answer in the model, because the expected job itself has that id.
    void CompareJob(int32_t position, const TModelJob &expected, std::ostream &out)
    {
        IJob *job = Intf->GetJob(position);
        if (job != expected.Intf) {
            out << "job " << position << " is another job";
            return;
        }
        platform::TOwnedText name(job->GetName());
        void *setup = nullptr;
        job->QueryInterface(IID_IJobSetup, &setup);
        if (job->GetId() != expected.Id || platform::TextOf(name.get()) != expected.Name ||
            static_cast<IJobSetup *>(setup)->GetHidden() != expected.Hidden)
            out << "job " << position << " (" << expected.Name << ") differs";
        else if (job->GetConditionCount() != static_cast<int32_t>(expected.Conditions.size()) ||
                 job->GetActionCount() != static_cast<int32_t>(expected.Actions.size()))
            out << "job " << position << " has other counts";
        else if (List->JobOfIntf(job)->Watchers.Count() != static_cast<int32_t>(expected.Watchers.size()))
            out << "job " << position << " has other registrations";
        else if (Intf->GetJobById(expected.Id) != FirstWithId(expected.Id)->Intf)
            out << "id " << expected.Id << " finds another job than the first in list order";
        CompareParts(job, true, expected.Conditions, out);
        CompareParts(job, false, expected.Actions, out);
    }

    // Takes one matching name out of the watcher's record for each one expected. The order of the
    // calls is not compared. As the counts are already equal, a wrong name shows up as an expected
    // one that is missing.
    void CompareNamesTold(std::ostream &out)
    {
        for (const auto &[w, name] : ExpectedNames) {
            std::vector<std::string> &seen = Pool[static_cast<size_t>(w)].NamesWhenTold;
            auto found = std::find(seen.begin(), seen.end(), name);
            if (found == seen.end()) {
                out << "watcher " << w << " was not told of \"" << name << "\" with its name";
                return;
            }
            seen.erase(found);
        }
        // What was matched is done with, so the next step starts with just its own expectations.
        ExpectedNames.clear();
    }

    std::mt19937 Random;
    std::vector<TPoolWatcher> Pool = std::vector<TPoolWatcher>(6); // outlive the lists below
    std::vector<std::pair<int, std::string>> ExpectedNames;
    TPelmoraJobList Foreign;
    IJob *ForeignJob;
    IJobPart *ForeignPart;
    // Held by pointer so that DifferenceAfterTheEnd can destroy the list while the pool and the
    // model are still there to be compared.
    std::unique_ptr<TPelmoraJobList> List = std::make_unique<TPelmoraJobList>();
    // Initialised from List and therefore declared after it.
    IJobList *Intf = List->Intf();
    std::vector<TModelJob> Jobs;
    std::vector<IJob *> Stale;
};

} // namespace

TEST(RandomizedJobList, AgreesWithTheModelAfterEveryStep)
{
    const unsigned long steps = EnvNumber("BRISVEL_STEPS", 50000);
    // 0 stands for no choice: seeds 1 to 4 are run. With BRISVEL_SEED=3 the loop runs from 3 to 3.
    const unsigned long only = EnvNumber("BRISVEL_SEED", 0);
#ifndef _WIN32
    // Taken before the first run. Each TRun ends inside the loop, so its blocks must be back by
    // the time of the last check.
    const long blocksBefore = platform::LiveBlockCount();
#endif
    for (uint32_t seed = only ? only : 1; seed <= (only ? only : 4); ++seed) {
        TRun run(seed);
        for (unsigned long step = 1; step <= steps; ++step) {
            std::string operation = run.Step();
            std::string difference = run.Difference();
            // Gives the current step as BRISVEL_STEPS, so a replay stops right at the failure; the
            // draws do not depend on the number of steps.
            ASSERT_EQ(difference, "") << "BRISVEL_SEED=" << seed << " BRISVEL_STEPS=" << step << " (after " << operation
                                      << ")";
            // Operations check some results themselves with EXPECT, which does not stop the test;
            // this ends it at the step where that happened.
            ASSERT_FALSE(HasFailure()) << "BRISVEL_SEED=" << seed << " BRISVEL_STEPS=" << step << " (in " << operation
                                       << ")";
        }
        ASSERT_EQ(run.DifferenceAfterTheEnd(), "") << "BRISVEL_SEED=" << seed << " at the list's end";
    }
#ifndef _WIN32
    EXPECT_EQ(platform::LiveBlockCount(), blocksBefore) << "every block was given back";
#endif
}
