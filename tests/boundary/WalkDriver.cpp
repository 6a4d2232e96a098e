// The walk's driver: each call of a walk made on the scheduler and on the model, the scheduler's
// calls into the walk's providers and watchers taken down as they come, and the two sides compared.
#include "tests/boundary/Walk.h"
#include "tests/boundary/WalkCompare.h"
#include "tests/boundary/WalkFile.h"
#include "tests/boundary/WalkModel.h"

#include "platform/GlobalMem.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace walk {

namespace {

// One walk: the scheduler with the host's objects it is given, the model beside it.
class TWalk {
  public:
    // The handlers capture `this`, so a TWalk has to stay where it was built. The session is made
    // last because it is given the control and the directory, which must be set up by then.
    TWalk(TSessionMaker make)
    {
        for (uint16_t id : {Active, Inactive}) {
            TFakeDirectory::TPlugin &plugin = Directory.AddPlugin(id, {0, 1});
            plugin.Active = id == Active;
            plugin.Check = [this](const TFakeCall &call) { return Check(call); };
            plugin.Act = [this](const TFakeCall &call) { Act(call); };
        }
        Directory.LogCalls = false;
        for (size_t w = 0; w < Pool.size(); ++w) {
            Pool[w].OnAsked = [this, w](IJob *job) { Asked(static_cast<int>(w), job); };
            Pool[w].OnTold = [this, w](IJob *job) { Told(static_cast<int>(w), job); };
        }
        Session = make(&Control, Directory.Intf());
    }
    // Model, Observed and Done are declared after Session and would be destroyed before it. Ending
    // the session here keeps them alive for handlers that its end may still call. The held parts
    // go first, while the scheduler that made them exists.
    ~TWalk()
    {
        ReleaseHeld();
        Session.reset();
    }

    // Runs one call on both sides; "" when they agree afterwards.
    std::string Step(const TOp &op)
    {
        // Both lists of calls cover one step only, and so do the jobs that Act makes while the
        // step runs.
        Observed.clear();
        Model.Expected.clear();
        Done.clear();
        Model.MadeInCall.clear();
        Model.MadeUsed = 0;
        Do(op);
        // The first word of a line is its kind, so "check #12" counts under "check".
        for (const std::string &call : Observed)
            ++Stats[call.substr(0, call.find(' '))];
        // The calls are compared before the state, with their order, because a call too many or
        // too few usually explains the differences in state that follow from it.
        if (Observed != Model.Expected)
            return "the calls made differ:\n" + Calls("  scheduler: ", Observed) +
                   Calls("  model:     ", Model.Expected);
        if (!Model.Problem.empty())
            return Model.Problem;
        // This has to come before Difference, which compares the stamps learned here. It may set
        // Problem itself, so Problem is looked at again.
        LearnStamps(Model);
        return Model.Problem.empty() ? Difference(Model, Side()) : Model.Problem;
    }
    // What the last call did, as the model read it.
    const std::string &LastCall() const { return Done; }
    bool Running() const { return Model.IsRunning; }

  private:
    // ---- the real side's reactions ----

    bool Check(const TFakeCall &call)
    {
        const std::string data =
            call.Data ? std::string(static_cast<const char *>(call.Data), static_cast<size_t>(call.DataSize)) : "";
        // The serial comes from the part's block. The blocks of a cloned job keep the serial of
        // the job they were copied from, so its checks are taken down under that number. The
        // record passed in is then not that job's, which the line says as well.
        const int serial = SerialOf(data);
        IJob *job = Model.IntfOfSerial(serial);
        const bool ownRecord = job && call.LastSignaled == job->GetLastSignaled();
        // Written down before the behaviour is played, so that a routine that faults still leaves
        // its line.
        Observed.push_back("check #" + std::to_string(serial) + (job && !ownRecord ? " with another record" : ""));
        const TBehaviour behaviour = BehaviourOf(data);
        if (behaviour == TBehaviour::Faults)
            Fault();
        return behaviour == TBehaviour::Holds;
    }
    void Act(const TFakeCall &call)
    {
        const std::string data =
            call.Data ? std::string(static_cast<const char *>(call.Data), static_cast<size_t>(call.DataSize)) : "";
        const int serial = SerialOf(data);
        Observed.push_back("act #" + std::to_string(serial));
        switch (BehaviourOf(data)) {
        case TBehaviour::Faults:
            Fault();
        // The job goes while its own action is still running, which the scheduler has to survive.
        // The serial in the block decides which job that is.
        case TBehaviour::DeletesJob:
            if (IJobList *list = Session->Gate())
                list->DeleteJob(Model.IntfOfSerial(serial));
            break;
        case TBehaviour::NestedTick:
            // The calls of the inner tick land in the same list, after this action's line and
            // before whatever the outer tick does next.
            Session->Tick();
            break;
        case TBehaviour::ReplacesJob:
            if (IJobList *list = Session->Gate()) {
                list->DeleteJob(Model.IntfOfSerial(serial));
                // The model cannot know the address of a job made in the middle of a tick, so it
                // is kept here for the model.
                Model.MadeInCall.push_back(list->NewJob());
            }
            break;
        default:
            break;
        }
    }
    void Asked(int w, IJob *job)
    {
        // Taken down before the reaction, so that the calls a deletion sets off follow the
        // question that caused them.
        Observed.push_back("ask w" + std::to_string(w) + " " + Model.SerialText(job));
        // Only the side effect is played here: 1 takes the watcher off the job while it is being
        // asked, 2 deletes the job from inside the question. The answer itself comes from the
        // watcher's Allow.
        const TWatcherBehaviour &behaviour = Model.Behaviours[static_cast<size_t>(w)];
        if (behaviour.OnAsked == 1)
            job->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
        else if (behaviour.OnAsked == 2)
            if (IJobList *list = Session->Gate())
                list->DeleteJob(job);
    }
    void Told(int w, IJob *job)
    {
        platform::TOwnedText name(job->GetName()); // the job is still whole
        // The name and the counts are part of the line. A job with two conditions and one action
        // ends it with 2/1, and one told after its parts were gone would not match the model's
        // line.
        Observed.push_back("told w" + std::to_string(w) + " " + Model.SerialText(job) + " '" +
                           platform::TextOf(name.get()) + "' " + std::to_string(job->GetConditionCount()) + "/" +
                           std::to_string(job->GetActionCount()));
        if (Model.Behaviours[static_cast<size_t>(w)].OnTold == 1)
            job->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
    }

    // ---- calls ----

    void Do(const TOp &op)
    {
        // The kinds in this switch do not need a list. Numbers are reduced with % wherever they
        // pick something, so whatever a fuzzer writes is a valid call. A call that does not apply
        // returns with Done empty, and Run leaves it out of the report.
        switch (op.Kind) {
        case TOpKind::Load:
            return Load(static_cast<THostAtLoad>(op.A % static_cast<uint32_t>(THostAtLoad::Count)));
        case TOpKind::Unload:
            return Unload(static_cast<THostAtUnload>(op.A % static_cast<uint32_t>(THostAtUnload::Count)));
        case TOpKind::WriteFile:
            return WriteFileOp(op.A);
        case TOpKind::DamageFile:
            return DamageFileOp(op.A, op.B);
        case TOpKind::HoldFile:
            // Only a file that is exactly the encoding of the model's jobs is held, so a damaged
            // one is not. The flag is a promise for the next start; Load does the holding.
            if (!Model.IsRunning && Session->CanHoldFile() && File.Bytes && *File.Bytes == Encode(File.Jobs)) {
                HoldAtNextLoad = true;
                Done = "HoldFile";
            }
            return;
        case TOpKind::SetWatcher: {
            TWatcherBehaviour &b = Model.Behaviours[op.A % Model.Behaviours.size()];
            // Bit 0 refuses, the bits from 1 up give the reaction when asked, bit 3 the one when
            // told. For B = 11 the watcher refuses, 5 % 3 = 2 deletes the job when asked, and 1
            // removes the watcher when told.
            b = {(op.B & 1) == 0, static_cast<int>((op.B >> 1) % 3), static_cast<int>((op.B >> 3) % 2)};
            // The pool's watcher gives the answer, while Asked and Told read the rest from
            // Behaviours, so both places have to be set.
            Pool[op.A % Pool.size()].Allow = b.Allow;
            Done = "SetWatcher w" + std::to_string(op.A % Model.Behaviours.size()) +
                   (b.Allow ? " allows" : " refuses") +
                   (b.OnAsked == 1   ? ", removes itself when asked"
                    : b.OnAsked == 2 ? ", deletes the job when asked"
                                     : "") +
                   (b.OnTold ? ", removes itself when told" : "");
            return;
        }
        case TOpKind::Pause:
            Control.Paused = op.A % 2;
            Done = Control.Paused ? "Pause on" : "Pause off";
            return;
        default:
            break;
        }
        // The calls below go through the list or its jobs. Without one there is nothing to call,
        // and the step does nothing on either side.
        if (!Model.HasList)
            return;
        switch (op.Kind) {
        case TOpKind::NewJob:
            return NewJob();
        case TOpKind::DeleteJob:
            return DeleteJob(op.A);
        case TOpKind::SetName:
            return SetName(op.A, op.B);
        case TOpKind::SetHidden:
            return SetHidden(op.A, op.B % 2);
        case TOpKind::AddPart:
            return AddPart(op.A, op.B % 2, op.C % 2);
        case TOpKind::ChangePart:
            return ChangePart(op.A, op.B, op.C);
        case TOpKind::RemovePart:
            return RemovePart(op.A, op.B);
        case TOpKind::HoldPart:
            return HoldPart(op.A, op.B);
        case TOpKind::ReleasePart:
            return ReleasePart(op.A);
        case TOpKind::AddWatcher:
            return AddWatcher(op.A, op.B);
        case TOpKind::RemoveWatcher:
            return RemoveWatcher(op.A, op.B);
        case TOpKind::CloneJob:
            return CloneJob(op.A);
        case TOpKind::Tick:
            Done = "Tick";
            // The jobs of a held file have to be in the model before the tick that may run them.
            JoinHeldFile();
            Session->Tick();
            // The model goes second, because the scheduler's run fills in the jobs made during the
            // tick. While the host is paused the model expects no calls, so one made by the
            // scheduler shows as a difference.
            if (!Control.Paused)
                Model.Tick();
            return;
        default:
            return;
        }
    }

    void Load(THostAtLoad host)
    {
        if (Model.IsRunning || !Session->Can(host))
            return;
        // Indexed by THostAtLoad, so the texts must keep the order of its values.
        const char *names[] = {"", " (the host offers no control)", " (the host faults adding the add-on entry)",
                               " (the host offers no plug-in directory)"};
        Done = std::string("Load") + names[static_cast<int>(host)] + (HoldAtNextLoad ? " with the file held" : "");
        if (HoldAtNextLoad)
            Session->HoldFile();
        const bool started = Session->Load(host);
        ++Stats["starts"];
        if (HoldAtNextLoad)
            Session->ReleaseFile();
        // Set even when the start failed, so that an Unload still follows and the next start
        // begins from a stopped session.
        Model.IsRunning = true;
        // A host without a plug-in directory still gets a started scheduler with a list. The other
        // two special hosts must make the start answer false.
        const bool expected = host == THostAtLoad::Normal || host == THostAtLoad::NoDirectory;
        Model.NoDirectory = host == THostAtLoad::NoDirectory;
        if (started != expected) {
            Model.Problem = std::string("LoadPlugin answered ") + (started ? "true" : "false");
            return;
        }
        Model.HasList = expected;
        // The hold is used up by this start, also when the start leaves no list.
        const bool held = std::exchange(HoldAtNextLoad, false);
        if (!Model.HasList)
            return;
        Model.Jobs = File.Start(held);
        IJobList *list = Session->Gate();
        if (!list) {
            Model.Problem = "ControlGate handed out no list after a start";
            return;
        }
        // Interfaces are matched to the model by position alone. A job read into the wrong place
        // is found by the comparison that follows the call, through its id, name or parts.
        for (size_t i = 0; i < Model.Jobs.size(); ++i)
            LearnRead(Model.Jobs[i], list->GetJob(static_cast<int32_t>(i)));
    }
    // A job that the scheduler read from the file, at its place in the list.
    void LearnRead(TMJob &job, IJob *intf)
    {
        job.Intf = intf;
        Model.Learn(job);
        std::vector<TMPart> *lists[] = {&job.Conditions, &job.Actions};
        for (int which = 0; which < 2 && intf; ++which)
            for (size_t k = 0; k < lists[which]->size(); ++k) {
                // The model keeps the address and gives the reference back, since PartDifference
                // allows only for the references in Held and those it sees taken itself.
                IJobPart *part =
                    which == 0 ? intf->GetCondition(static_cast<int32_t>(k)) : intf->GetAction(static_cast<int32_t>(k));
                (*lists[which])[k].Intf = part;
                if (part)
                    part->Release();
            }
    }
    // The jobs of a file held at the start join the list at the next tick. One tick with the host
    // paused lets that happen alone, so that the model learns where they went and which ids they
    // were given.
    void JoinHeldFile()
    {
        if (!File.Pending)
            return;
        // The walk's own pause setting is put back after the extra tick, so that the call being
        // made sees the host as the walk left it.
        const bool paused = std::exchange(Control.Paused, true);
        Session->Tick();
        Control.Paused = paused;
        IJobList *list = Session->Gate();
        const size_t sessionJobs = Model.Jobs.size();
        for (TMJob job : File.Join()) {
            // The model's list grows with each job joined, so its size is the next place to look
            // at. After three jobs of the session the file's first is expected at 3 and its second
            // at 4.
            IJob *intf = list->GetJob(static_cast<int32_t>(Model.Jobs.size()));
            if (!intf) {
                Model.Problem = "the jobs of the file held at the start did not join the list";
                return;
            }
            const int32_t id = intf->GetId();
            const auto sameId = [](int32_t wanted) { return [wanted](const TMJob &j) { return j.Id == wanted; }; };
            // Only the session's own jobs force a new id. Two jobs of the file that share an id
            // keep it, so the jobs already joined are left out here.
            const bool renamed = std::any_of(
                Model.Jobs.begin(), Model.Jobs.begin() + static_cast<std::ptrdiff_t>(sessionJobs), sameId(job.Id));
            // If the session has a job 7, the file's job 7 must come with an id that is not
            // negative and that no job in the model's list has yet, joined ones included. A file's
            // job 9 that meets no other 9 in the session must stay 9.
            if (renamed ? id < 0 || std::any_of(Model.Jobs.begin(), Model.Jobs.end(), sameId(id)) : id != job.Id) {
                Model.Problem = "a job of the held file joined with the id " + std::to_string(id) + ", the file's " +
                                std::to_string(job.Id);
                return;
            }
            job.Id = id;
            LearnRead(job, intf);
            Model.Jobs.push_back(job);
        }
    }
    void Unload(THostAtUnload host)
    {
        if (!Model.IsRunning || !Session->Can(host))
            return;
        const char *names[] = {"", " (the host faults removing the add-on entry)",
                               " (the host faults hearing of the stop)"};
        Done = std::string("Unload") + names[static_cast<int>(host)];
        // The walk's references go before the stop, while the jobs owning the parts are still
        // there.
        ReleaseHeld();
        // A file held at the start may not have joined yet. Joining it now tells the model the ids
        // its jobs were given before the stop saves them.
        if (Model.HasList)
            JoinHeldFile();
        Session->Unload(host);
        if (Model.HasList) {
            // The save writes the list as it is; then the list goes, last job first, each job telling
            // its watchers.
            File.Stop(Model.Jobs);
            // Counting down keeps the index valid while Delete takes jobs out, and expects the
            // watchers' calls in the order the list is taken down.
            for (size_t i = Model.Jobs.size(); i-- > 0;)
                Model.Delete(Model.Jobs[i].Serial);
        }
        Model.IsRunning = Model.HasList = false;
        // Nothing that names an interface may outlive the session: the next one may hand out the
        // same addresses for other jobs.
        Model.Jobs.clear();
        Model.Stale.clear();
        Model.IntfBySerial.clear();
        Model.SerialByIntf.clear();
        CheckFileAfterUnload(Model, File, Side());
    }
    void ReleaseHeld()
    {
        for (IJobPart *part : Model.Held)
            part->Release();
        Model.Held.clear();
    }

    // Another writer's file, also while a session runs. Its ids keep clear of the jobs that the
    // session made itself, whose id the merge would give the other writer's a new one for.
    void WriteFileOp(uint32_t seed)
    {
        if (File.Pending)
            return; // held by the walk itself
        // The generator's output is fixed by the standard and the numbers are taken with %, not
        // through a library distribution, so a seed gives the same file on every standard library.
        std::mt19937 random(seed);
        std::vector<TMJob> jobs(random() % 5);
        // True for an id that a job of the running session has and that File.Seen does not. Such
        // ids are drawn again below.
        auto madeHere = [this](int32_t id) {
            auto has = [id](const std::vector<TMJob> &list) {
                return std::any_of(list.begin(), list.end(), [id](const TMJob &job) { return job.Id == id; });
            };
            return Model.IsRunning && has(Model.Jobs) && !has(File.Seen);
        };
        for (TMJob &job : jobs) {
            job.Serial = ++Model.NextSerial;
            // About a third of the ids are drawn from 0 to 3, so that jobs in one file often share
            // one. The others go up to 2147483646 and are not negative.
            do
                job.Id = random() % 3 == 0 ? static_cast<int32_t>(random() % 4)
                                           : static_cast<int32_t>(random() % 2147483647);
            while (madeHere(job.Id));
            job.Enabled = random() % 4 != 0;
            job.OneTime = random() % 2;
            job.RemoveAfterSignal = random() % 2;
            job.Hidden = random() % 3 == 0;
            job.Name = "job " + std::to_string(job.Serial);
            if (random() % 2)
                job.Stamp = SYSTEMTIME{2025, 3, 5, 14, 9, 30, 0, 0};
            // The comparison adds 1 for the conditions, so a job gets one to three conditions and
            // none to two actions.
            for (std::vector<TMPart> *parts : {&job.Conditions, &job.Actions})
                for (uint32_t n = random() % 3 + (parts == &job.Conditions); n > 0; --n) {
                    TMPart part;
                    // Conditions mostly hold, so that ticks signal.
                    uint32_t shape = random();
                    // For about two conditions in three the mask clears bits 0 to 3 and 5 to 12,
                    // then bit 8 is set and Holds is put in from bit 5 up. Bit 4 and the bits from
                    // 13 on stay as drawn.
                    if (parts == &job.Conditions && random() % 3 != 0)
                        shape = (shape & ~0x1FEFu) | (1u << 8) | (static_cast<uint32_t>(TBehaviour::Holds) << 5);
                    Shape(part, shape, job.Serial);
                    part.Description = "part " + std::to_string(parts->size());
                    parts->push_back(part);
                }
        }
        // The model of the file is changed together with the file on disk. Changing one alone
        // would make the next start or stop differ for no fault of the scheduler.
        File.Jobs = jobs;
        File.Bytes = Encode(jobs);
        File.ReadWhole = true;
        WriteFile(Session->FilePath(), *File.Bytes);
        Done = "WriteFile with " + std::to_string(jobs.size()) + " jobs";
    }
    void DamageFileOp(uint32_t how, uint32_t where)
    {
        // A file as the scheduler writes it, damaged once. Fewer copies than names for them: what
        // happens past the last name is tested elsewhere.
        if (Model.IsRunning || !File.Bytes || *File.Bytes != Encode(File.Jobs) || File.Kept.size() + 1 >= KeptNames)
            return;
        std::vector<size_t> starts;
        Encode(File.Jobs, &starts);
        const size_t record = where % (File.Jobs.size() + 1);
        // With three jobs and `where` = 513, record is 513 % 4 = 1 and 513 >> 8 = 2, so the second
        // record keeps 1 + 2 = 3 bytes and the model keeps one job. An odd `how`, or a record past
        // the last, adds one to eight bytes at the end instead and leaves the jobs.
        if (how % 2 == 0 && record < File.Jobs.size()) {
            // Cut before the record's id is whole: the start reads the jobs before it.
            File.Bytes = File.Bytes->substr(0, starts[record] + 1 + (where >> 8) % 7);
            File.Jobs.resize(record);
            Done = "DamageFile: cut in the id of job " + std::to_string(record + 1);
        } else {
            *File.Bytes += std::string(1 + (where >> 8) % 8, '\x5A');
            Done = "DamageFile: bytes after the last job";
        }
        File.ReadWhole = false;
        WriteFile(Session->FilePath(), *File.Bytes);
    }

    void NewJob()
    {
        Model.Append(Session->Gate()->NewJob());
        // The text is made after Append, when NextSerial is the new job's number.
        Done = "NewJob #" + std::to_string(Model.NextSerial);
    }
    void DeleteJob(uint32_t pick)
    {
        IJob *target = nullptr;
        // The remainder picks the kind: 0 is nil, 1 a job that has ended, 2 to 7 one of the list.
        // For 27 the remainder is 3 and 27 / 8 = 3, which with two jobs takes the one at 1.
        // Without an ended job, 1 gives nil too.
        if (pick % 8 == 1 && !Model.Stale.empty())
            target = Model.Stale[(pick / 8) % Model.Stale.size()];
        else if (pick % 8 >= 2 && !Model.Jobs.empty())
            target = Model.Jobs[(pick / 8) % Model.Jobs.size()].Intf;
        Done = "DeleteJob " + (target ? Model.SerialText(target) + (pick % 8 == 1 ? " (ended already)" : "") : "nil");
        Session->Gate()->DeleteJob(target);
        // Found by address among the jobs still listed. For nil, or an ended job that is no longer
        // there, the model stays as it is and expects no calls.
        auto found =
            std::find_if(Model.Jobs.begin(), Model.Jobs.end(), [target](const TMJob &j) { return j.Intf == target; });
        if (target && found != Model.Jobs.end())
            Model.Delete(found->Serial);
    }
    // The settings, name and parts copied into a new job with an id of its own; no stamp, no
    // watchers, and the parts' blocks copies of their own.
    void CloneJob(uint32_t pick)
    {
        TMJob *source = Model.AnyJob(pick);
        IJob *made = source ? Session->Clone(source->Intf) : nullptr;
        if (!made)
            return;
        Done = "CloneJob #" + std::to_string(source->Serial);
        // Copied by value before Append, which adds to the same vector and may move its jobs,
        // leaving `source` pointing at freed memory.
        TMJob copy = *source;
        Model.Append(made);
        TMJob &clone = Model.Jobs.back();
        Done += " as #" + std::to_string(clone.Serial);
        clone.Enabled = copy.Enabled;
        clone.OneTime = copy.OneTime;
        clone.RemoveAfterSignal = copy.RemoveAfterSignal;
        clone.Hidden = copy.Hidden;
        clone.Name = copy.Name;
        clone.Conditions = copy.Conditions;
        clone.Actions = copy.Actions;
        for (int which = 0; which < 2; ++which) {
            std::vector<TMPart> &parts = which == 0 ? clone.Conditions : clone.Actions;
            for (size_t k = 0; k < parts.size(); ++k) {
                IJobPart *part =
                    which == 0 ? made->GetCondition(static_cast<int32_t>(k)) : made->GetAction(static_cast<int32_t>(k));
                // The copied parts still carry the addresses of the source's parts. Left so,
                // PartDifference would report another part at each place.
                parts[k].Intf = part;
                if (part)
                    part->Release();
            }
        }
    }
    void SetName(uint32_t pick, uint32_t seed)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        // A seed of 14 gives nil and one of 41 gives "n41". The model keeps nil as the empty name.
        const bool nil = seed % 7 == 0;
        const std::string name = nil ? "" : "n" + std::to_string(seed % 1000);
        SetupOf(job->Intf)->SetName(nil ? nullptr : platform::NewTextBlock(name));
        job->Name = name;
        Done = "SetName #" + std::to_string(job->Serial) + (nil ? " nil" : " '" + name + "'");
    }
    void SetHidden(uint32_t pick, bool hidden)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        SetupOf(job->Intf)->SetHidden(hidden);
        job->Hidden = hidden;
        Done = "SetHidden #" + std::to_string(job->Serial) + (hidden ? " true" : " false");
    }
    void AddPart(uint32_t pick, bool condition, bool hold)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        IJobPart *part = condition ? job->Intf->AddCondition() : job->Intf->AddAction();
        if (!part) {
            Model.Problem = "AddCondition or AddAction answered nil";
            return;
        }
        TMPart made;
        made.Intf = part;
        // A new condition is expected to start mandatory and a new action not.
        made.Mandatory = condition;
        Model.PartsOf(*job, condition).push_back(made);
        // A held result keeps the reference that adding it gave, and its entry in Held raises the
        // count PartDifference expects by one.
        if (hold)
            Model.Held.push_back(part);
        else
            part->Release();
        Done = std::string(condition ? "AddCondition" : "AddAction") + " #" + std::to_string(job->Serial) +
               (hold ? ", result held" : "");
    }
    void ChangePart(uint32_t pick, uint32_t which, uint32_t shape)
    {
        TMJob *job = Model.AnyJob(pick);
        TMPart *part = job ? Model.PartOf(*job, which) : nullptr;
        if (!part)
            return;
        // The model's part is reshaped first and its values are then passed on, so both sides get
        // the same settings. The job's serial goes in, which lets Check and Act name the job
        // later.
        Shape(*part, shape, job->Serial);
        part->Intf->SetPluginId(part->Plugin);
        part->Intf->SetFunctionIndex(part->Function);
        part->Intf->SetMandatory(part->Mandatory);
        void *block = nullptr;
        if (!part->Data.empty()) {
            block = platform::AllocBlock(part->Data.size());
            std::memcpy(block, part->Data.data(), part->Data.size());
        }
        int32_t oldSize = 0;
        void *old = nullptr;
        // The old block is fetched before SetData replaces it and freed only afterwards, so the
        // part does not point at freed memory in between. The new block is left with the part.
        part->Intf->GetData(&oldSize, &old);
        part->Intf->SetData(static_cast<int32_t>(part->Data.size()), block);
        platform::FreeBlock(old); // replaced: the caller disposes of the old block
        const char *behaviours[] = {"nothing",         "holds", "faults", "deletes its job", "runs a nested tick",
                                    "replaces its job"};
        Done = "ChangePart " + Model.PartText(*job, *part) + ": plug-in " + std::to_string(part->Plugin) +
               ", function " + std::to_string(part->Function) + (part->Mandatory ? ", mandatory" : ", optional") +
               (part->Data.empty() ? ", no block"
                                   : std::string(", ") + behaviours[static_cast<int>(BehaviourOf(part->Data))]);
    }
    void RemovePart(uint32_t pick, uint32_t which)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        IJobPart *target = nullptr;
        TMJob *owner = nullptr;
        // Remainder 0 asks for nil, 1 for a part of some job, 2 to 5 for one of this job. For 13
        // the remainder is 1 and 13 / 6 = 2 picks both the other job and the part in it.
        if (which % 6 == 1) {
            owner = Model.AnyJob(which / 6);
        } else if (which % 6 >= 2) {
            owner = job;
        }
        bool condition = false;
        TMPart *part = owner ? Model.PartOf(*owner, which / 6, &condition) : nullptr;
        target = part ? part->Intf : nullptr;
        Done = "RemovePart on #" + std::to_string(job->Serial) + ": " + (part ? Model.PartText(*owner, *part) : "nil");
        job->Intf->RemovePart(target);
        // A part of another job has to stay where it is, so the model changes only when the owner
        // is the job asked. A pick of "some job" that lands on this one counts as its own.
        if (part && owner == job) {
            Model.ForgetHeld(target);
            std::vector<TMPart> &parts = Model.PartsOf(*job, condition);
            // `part` points into this vector, so its distance from the start is its index. After
            // the erase it no longer names the removed part.
            parts.erase(parts.begin() + (part - parts.data()));
        }
    }
    void HoldPart(uint32_t pick, uint32_t which)
    {
        TMJob *job = Model.AnyJob(pick);
        bool condition = false;
        TMPart *part = job ? Model.PartOf(*job, which, &condition) : nullptr;
        if (!part)
            return;
        const std::vector<TMPart> &parts = Model.PartsOf(*job, condition);
        const auto position = static_cast<int32_t>(part - parts.data());
        IJobPart *got = condition ? job->Intf->GetCondition(position) : job->Intf->GetAction(position);
        // The reference is given back on this path too, since it does not go into Held.
        if (got != part->Intf) {
            Model.Problem = "GetCondition or GetAction handed out another part";
            if (got)
                got->Release();
            return;
        }
        Model.Held.push_back(got);
        Done = "HoldPart " + Model.PartText(*job, *part);
    }
    void ReleasePart(uint32_t pick)
    {
        if (Model.Held.empty())
            return;
        // Held may list one part several times. One entry goes with one Release, so a part held
        // twice stays held once.
        const size_t k = pick % Model.Held.size();
        Model.Held[k]->Release();
        Model.Held.erase(Model.Held.begin() + static_cast<std::ptrdiff_t>(k));
        Done = "ReleasePart (one held reference)";
    }
    void AddWatcher(uint32_t pick, uint32_t which)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        // One pick in ten passes nil, which the model does not record. The others go by the size
        // of the pool: 6 adds w2, and adding it again gives a second entry.
        if (which % 10 == 9) {
            job->Intf->AddWatcher(nullptr);
            Done = "AddWatcher #" + std::to_string(job->Serial) + " nil";
            return;
        }
        const int w = static_cast<int>(which % Pool.size());
        job->Intf->AddWatcher(&Pool[static_cast<size_t>(w)]);
        job->Watchers.push_back(w);
        Done = "AddWatcher #" + std::to_string(job->Serial) + " w" + std::to_string(w);
    }
    void RemoveWatcher(uint32_t pick, uint32_t which)
    {
        TMJob *job = Model.AnyJob(pick);
        if (!job)
            return;
        const int w = static_cast<int>(which % Pool.size());
        job->Intf->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
        // Only the first entry goes: w1, w2, w1 becomes w2, w1. What is left keeps its order,
        // which decides the order of the calls expected later. A watcher that is not there changes
        // nothing.
        auto first = std::find(job->Watchers.begin(), job->Watchers.end(), w);
        if (first != job->Watchers.end())
            job->Watchers.erase(first);
        Done = "RemoveWatcher #" + std::to_string(job->Serial) + " w" + std::to_string(w);
    }

    TSchedulerSide Side() { return {*Session, Directory, Pool, Control}; }

    THostControl Control;
    TFakeDirectory Directory;
    std::vector<TTestWatcher> Pool = std::vector<TTestWatcher>(4);
    std::unique_ptr<TSession> Session;

    TModel Model;
    TFileModel File;
    // Set by HoldFile between sessions and cleared by the next start.
    bool HoldAtNextLoad = false;

    // One line per call into a provider or watcher, in the order they came, nested ones included.
    std::vector<std::string> Observed;
    std::string Done;

  public:
    TStats Stats;
};

} // namespace

std::string Run(const std::vector<TOp> &walk, TSessionMaker make, TStats *stats)
{
    TWalk state(make);
    std::vector<std::string> done;
    std::string difference;
    size_t at = 0;
    // Stops at the first difference, since the two sides have parted and later calls would tell
    // nothing more. `at` has moved on by then, so the report counts calls from 1.
    for (; at < walk.size() && difference.empty(); ++at) {
        difference = state.Step(walk[at]);
        if (!state.LastCall().empty())
            done.push_back(state.LastCall());
    }
    // Every walk ends with a stop, so that the file is compared.
    if (difference.empty() && state.Running()) {
        // A is 0 here, which is the normal stop. A walk that ended between sessions had its file
        // compared by its own last Unload.
        difference = state.Step({TOpKind::Unload});
        done.push_back(state.LastCall());
        ++at;
    }
    // Added before the result is looked at, so a walk that failed counts too.
    if (stats)
        for (const auto &[kind, count] : state.Stats)
            (*stats)[kind] += count;
    if (difference.empty())
        return "";
    std::string out = "after call " + std::to_string(at) + ": " + difference + "\nthe calls:\n";
    for (const std::string &call : done)
        out += "  " + call + "\n";
    return out;
}

} // namespace walk
