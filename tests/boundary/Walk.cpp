/*
 * Plays a sequence of calls against a scheduler session and against a plain model of it, and
 * reports the first call after which the two disagree. TWalk::Step does one call on both sides,
 * compares the callbacks the scheduler made with those the model predicted, and then the jobs,
 * parts, watchers and reference counts; an unload also compares the job file, which TFileModel
 * predicts. Run plays a whole walk, Shrink shortens a failing one, and Explore feeds them kept and
 * random walks. Operands are reduced to what exists at the moment, so a walk with calls cut out
 * still runs.
 */
#include "tests/boundary/Walk.h"

#include "platform/GlobalMem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace walk {

namespace {

// A name's position is the number of its kind: Text indexes the table, and Parse turns a found
// position back into a kind. The assertion below catches a missing name but not two in the wrong
// order.
const char *const KindNames[] = {"Load",        "Unload",     "NewJob",        "DeleteJob",  "SetName",
                                 "SetHidden",   "AddPart",    "ChangePart",    "RemovePart", "HoldPart",
                                 "ReleasePart", "AddWatcher", "RemoveWatcher", "SetWatcher", "Tick",
                                 "Pause",       "WriteFile",  "DamageFile",    "HoldFile",   "CloneJob"};
static_assert(sizeof KindNames / sizeof *KindNames == static_cast<size_t>(TOpKind::Count));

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

// Five bytes of head and then the filler, the serial with its low byte first. Faults (2) for job
// 258 with a filler of 3 gives the bytes 02 02 01 00 00 and "fff".
std::string Block(TBehaviour behaviour, int serial, size_t filler)
{
    std::string block(1, static_cast<char>(behaviour));
    for (int i = 0; i < 4; ++i)
        block += static_cast<char>((static_cast<uint32_t>(serial) >> (8 * i)) & 0xFF);
    return block + std::string(filler, 'f');
}
// The remainder turns whatever first byte comes into a valid behaviour: 8 % 6 is 2, Faults. Data
// too short for the head, as of a part without a block, counts as Nothing.
TBehaviour BehaviourOf(const std::string &data)
{
    return data.size() >= 5
               ? static_cast<TBehaviour>(static_cast<uint8_t>(data[0]) % static_cast<uint8_t>(TBehaviour::Count))
               : TBehaviour::Nothing;
}
// Answers 0 when there is no whole head. Serials are counted from 1, so 0 names no job and
// IntfOfSerial answers nil for it.
int SerialOf(const std::string &data)
{
    if (data.size() < 5)
        return 0;
    uint32_t serial = 0;
    // From the highest byte down, which undoes the order in which Block wrote them.
    for (int i = 3; i >= 0; --i)
        serial = serial << 8 | static_cast<uint8_t>(data[static_cast<size_t>(1 + i)]);
    return static_cast<int>(serial);
}

// ---- The model -----------------------------------------------------------------------------------

struct TMPart {
    // Compared by address. The model keeps no reference through this pointer; the references the
    // walk holds are listed in Held.
    IJobPart *Intf = nullptr;
    uint16_t Plugin = 0, Function = 0;
    bool Mandatory = false;
    std::string Data; // the block's bytes; empty: none
    std::string Description;
};

// A job as the model expects it to be. The serial is the walk's own name for it, because ids can
// repeat within a file and the address of an ended job can be taken by a new one. The initial
// values are what a job from NewJob is expected to have, so Append only fills in serial, address
// and id.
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

// How one watcher of the pool reacts. Both the real callbacks (Asked, Told) and ModelCanDelete
// read this record, so that the two sides react alike; Allow is also copied into the watcher
// itself, which gives the scheduler its answer.
struct TWatcherBehaviour {
    bool Allow = true;
    int OnAsked = 0; // 0 nothing, 1 removes itself, 2 deletes the job
    int OnTold = 0;  // 0 nothing, 1 removes itself
};

// Comparing bytes is exact here: a SYSTEMTIME is eight 16-bit fields without padding between them.
bool Same(const SYSTEMTIME &a, const SYSTEMTIME &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- The job file, spelled out -------------------------------------------------------------------

void PutI32(std::string &out, int32_t v)
{
    // Low byte first whatever the machine's own order. The value is made unsigned before the
    // shift, so that a negative number keeps its bits: -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void PutU16(std::string &out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void PutText(std::string &out, const std::string &text)
{
    PutI32(out, static_cast<int32_t>(text.size()));
    out += text;
}
void PutPart(std::string &out, const TMPart &part)
{
    // A part without a block writes a length of 0 and no bytes after it. The lengths stand before
    // the data and the description because neither has an end mark.
    PutU16(out, part.Plugin);
    PutU16(out, part.Function);
    PutI32(out, static_cast<int32_t>(part.Data.size()));
    out += part.Data;
    PutText(out, part.Description);
    out += static_cast<char>(part.Mandatory);
}
// The file of these jobs; `starts` receives where each record begins.
std::string Encode(const std::vector<TMJob> &jobs, std::vector<size_t> *starts = nullptr)
{
    std::string out;
    PutI32(out, static_cast<int32_t>(jobs.size()));
    for (const TMJob &job : jobs) {
        // The first record begins at 4, behind the count. A job without name and parts takes 40
        // bytes, so a second record would begin at 44. DamageFileOp uses these places to cut a
        // file inside a chosen record.
        if (starts)
            starts->push_back(out.size());
        PutI32(out, 1);
        PutI32(out, job.Id);
        out += static_cast<char>(job.Enabled);
        PutText(out, job.Name);
        out += static_cast<char>(job.OneTime);
        out += static_cast<char>(job.RemoveAfterSignal);
        out += static_cast<char>(job.Hidden);
        // The order of the fields in SYSTEMTIME itself, where the day of the week stands before
        // the day of the month.
        for (uint16_t field : {job.Stamp.wYear, job.Stamp.wMonth, job.Stamp.wDayOfWeek, job.Stamp.wDay, job.Stamp.wHour,
                               job.Stamp.wMinute, job.Stamp.wSecond, job.Stamp.wMilliseconds})
            PutU16(out, field);
        for (const std::vector<TMPart> *parts : {&job.Conditions, &job.Actions}) {
            PutI32(out, static_cast<int32_t>(parts->size()));
            for (const TMPart &part : *parts)
                PutPart(out, part);
        }
    }
    return out;
}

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
        // With no file, or one that is held, the session has seen no jobs yet.
        Seen = Bytes && !held ? Jobs : std::vector<TMJob>();
        return Seen;
    }
    // The jobs of a file held at the start; a job whose id one of the session's has takes a new one.
    std::vector<TMJob> Join()
    {
        // Clearing the flag here makes the join happen once in a session; a further call answers
        // no jobs.
        if (!std::exchange(Pending, false))
            return {};
        // These keep the file's ids even where JoinHeldFile learns a new one. Say the file's job 3
        // joins as 9 because the session has a 3 of its own: at the stop id 3 then differs from
        // what was seen, so the session's 3 is written, and 9 counts as made by the session. The
        // file's job is written once, as 9.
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
        // An id that is absent from the file counts as deleted by the other writer only if the
        // file was read to its end. In a damaged file it may merely lie behind the damage, and the
        // session's version stays.
        const bool known = Bytes && ReadWhole;
        auto versions = [](const std::vector<TMJob> &jobs) {
            std::map<int32_t, std::string> of;
            // Jobs that share an id are strung together in their order, so they are compared as
            // one group and later kept or replaced together.
            for (const TMJob &job : jobs)
                of[job.Id] += Encode({job});
            return of;
        };
        // Without a file on disk the seen jobs stand in for the file's. Nothing then looks changed
        // by another writer, and the session's list is written as it is.
        const auto seen = versions(Seen), mine = versions(session), theirs = versions(Bytes ? Jobs : Seen);
        auto versionIn = [](const std::map<int32_t, std::string> &of, int32_t id) {
            const auto at = of.find(id);
            return at == of.end() ? std::optional<std::string>() : at->second;
        };
        // With A seen, A in the session and B in the file, the file's B is taken; with A seen, C
        // in the session and A or B in the file, the session's C stays. If a whole file no longer
        // has the id and the session still has A, the file's side is taken too, which here means
        // that the job is dropped.
        auto takesTheirs = [&](int32_t id) {
            const auto m = versionIn(mine, id), t = versionIn(theirs, id), s = versionIn(seen, id);
            return (known || t) && m != t && m == s;
        };
        // The session's order leads. Where the file's version wins, its whole group goes in at the
        // first session job with that id, and `placed` keeps a second job with the same id from
        // adding the group again.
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
        // What the file gained while the session ran goes to the end. An id that the session saw
        // and then deleted is left out: it is missing from the session but not from the seen jobs,
        // so takesTheirs is false for it.
        for (const TMJob &other : Bytes ? Jobs : std::vector<TMJob>())
            if (!mine.count(other.Id) && takesTheirs(other.Id))
                written.push_back(other);
        Jobs = written;
        // Registrations belong to the live objects and are not in the file; the next start must
        // find these jobs without watchers.
        for (TMJob &job : Jobs)
            job.Watchers.clear();
        Bytes = Encode(Jobs);
        ReadWhole = true;
    }
};

// A file that cannot be opened gives no value, which is different from an empty file: that gives
// an empty string.
std::optional<std::string> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
// The stream is a temporary and closes at the end of the statement, so the bytes are handed over
// before the scheduler opens the file.
void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// The first copy has no number: 1 gives ".unread" and 2 gives ".unread-2" behind the job file's
// name.
std::string KeptName(const std::string &path, size_t number)
{
    return path + ".unread" + (number > 1 ? "-" + std::to_string(number) : std::string());
}
// The highest number compared after an unload. DamageFileOp stops at eight copies, so the last
// name stays free and is checked to be absent.
constexpr size_t KeptNames = 9;

// Where a file's bytes part from the model's.
std::string FileDifference(const std::optional<std::string> &bytes, const std::optional<std::string> &model)
{
    if (!bytes || !model)
        return std::string(bytes ? "is there" : "is missing") + ", model: " + (model ? "a file" : "none");
    // The search stops at the end of the shorter side, so a file that is merely cut short parts at
    // its own length: "abc" against "abcd" parts at byte 3.
    const auto parted = std::mismatch(bytes->begin(), bytes->end(), model->begin(), model->end());
    return "has " + std::to_string(bytes->size()) + " bytes, the model's " + std::to_string(model->size()) +
           "; they part at byte " + std::to_string(parted.first - bytes->begin());
}

// A part's settings from one number: plug-in (bits 0-1), function (2-3), mandatory (4), behaviour
// (5-7), a block or none (8-10), filler (11-12).
void Shape(TMPart &part, uint32_t c, int serial)
{
    // The active plug-in stands twice, so half of the numbers choose it. Plug-in 9 and function 5
    // are not in the directory, which gives parts whose routine cannot be found. As an example,
    // 0x120 is the active plug-in, function 0, optional, Holds, with a block of five bytes.
    const uint16_t plugins[] = {Active, Active, Inactive, Missing};
    const uint16_t functions[] = {0, 1, 0, 5};
    part.Plugin = plugins[c & 3];
    part.Function = functions[(c >> 2) & 3];
    part.Mandatory = (c >> 4) & 1;
    // Three bits give 0 to 7 for six behaviours, so 6 and 7 come round to Nothing and Holds.
    const auto behaviour = static_cast<TBehaviour>(((c >> 5) & 7) % static_cast<uint32_t>(TBehaviour::Count));
    // One number in eight leaves the part without a block. The filler is 0, 3, 6 or again 0 bytes,
    // so blocks are 5, 8 or 11 bytes long.
    part.Data = ((c >> 8) & 7) == 0 ? std::string() : Block(behaviour, serial, ((c >> 11) & 3) % 3 * 3);
}

// ---- One walk ------------------------------------------------------------------------------------

class TWalk {
  public:
    // The lambdas and the session keep addresses inside this object, so it must stay where it was
    // built. The session is made last, when the directory and the watchers it will call are ready.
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
    ~TWalk()
    {
        // Held parts are given back while the session that owns them still lives.
        ReleaseHeld();
        // Done by hand rather than left to the members' own order: ending the session can still
        // tell watchers, and Told writes to Observed, which is declared after Session and would be
        // gone by then.
        Session.reset();
    }

    // Runs one call on both sides; "" when they agree afterwards.
    std::string Step(const TOp &op)
    {
        // These describe a single call. Problem is not cleared, since Run ends the walk at the
        // first one.
        Observed.clear();
        Expected.clear();
        Done.clear();
        MadeInCall.clear();
        MadeUsed = 0;
        Do(op);
        // Counted under the word before the first blank: "told w1 #4 'n7' 1/0" adds one to "told".
        for (const std::string &call : Observed)
            ++Stats[call.substr(0, call.find(' '))];
        // Checked before the state is read. When the calls differ, the model may believe in a job
        // that the scheduler has already ended, and the comparisons below go through the model's
        // pointers.
        if (Observed != Expected)
            return "the calls made differ:\n" + Calls("  scheduler: ", Observed) + Calls("  model:     ", Expected);
        if (!Problem.empty())
            return Problem;
        // Must come before Difference, which compares each job's stamp with the one learned here.
        LearnStamps();
        return Problem.empty() ? Difference() : Problem;
    }
    // What the last call did, as the model read it.
    const std::string &LastCall() const { return Done; }
    bool Running() const { return IsRunning; }

  private:
    // ---- the real side's reactions ----

    IJob *IntfOfSerial(int serial) const
    {
        auto found = IntfBySerial.find(serial);
        return found == IntfBySerial.end() ? nullptr : found->second;
    }
    std::string SerialText(IJob *job) const
    {
        // A job the model has not learned yet, such as one that a routine made earlier in this
        // call, gets "#?". The model writes no such text, so a callback about it shows up as a
        // difference.
        auto found = SerialByIntf.find(job);
        return found == SerialByIntf.end() ? "#?" : "#" + std::to_string(found->second);
    }

    // The real side of a condition: it notes the call and answers as the block says. ModelEvaluate
    // predicts the same text, so a change of wording has to be made in both places.
    bool Check(const TFakeCall &call)
    {
        const std::string data =
            call.Data ? std::string(static_cast<const char *>(call.Data), static_cast<size_t>(call.DataSize)) : "";
        const int serial = SerialOf(data);
        IJob *job = IntfOfSerial(serial);
        // Compares addresses, not times: the routine must be handed the stamp inside the job
        // itself. A clone's blocks still name the original, whose record is a different one, and
        // the model expects the remark in that case.
        const bool ownRecord = job && call.LastSignaled == job->GetLastSignaled();
        Observed.push_back("check #" + std::to_string(serial) + (job && !ownRecord ? " with another record" : ""));
        const TBehaviour behaviour = BehaviourOf(data);
        // The call is already noted at this point, so a routine that faults is in the record as
        // well.
        if (behaviour == TBehaviour::Faults)
            Fault();
        return behaviour == TBehaviour::Holds;
    }
    // The real side of an action. The block is copied before anything happens, because deleting
    // the job ends the part and its block while this routine is still running.
    void Act(const TFakeCall &call)
    {
        const std::string data =
            call.Data ? std::string(static_cast<const char *>(call.Data), static_cast<size_t>(call.DataSize)) : "";
        const int serial = SerialOf(data);
        Observed.push_back("act #" + std::to_string(serial));
        switch (BehaviourOf(data)) {
        // Fault does not return, so this case does not run on into the next.
        case TBehaviour::Faults:
            Fault();
        case TBehaviour::DeletesJob:
            if (IJobList *list = Session->Gate())
                list->DeleteJob(IntfOfSerial(serial));
            break;
        // Runs a whole tick inside the one that called this action. Its calls land in Observed
        // between the outer tick's, and ModelPerform calls ModelTick at the same point to get the
        // same order.
        case TBehaviour::NestedTick:
            Session->Tick();
            break;
        case TBehaviour::ReplacesJob:
            if (IJobList *list = Session->Gate()) {
                list->DeleteJob(IntfOfSerial(serial));
                // The model runs after the real call and cannot know this address by itself;
                // ModelPerform takes the addresses from here in the same order.
                MadeInCall.push_back(list->NewJob());
            }
            break;
        default:
            break;
        }
    }
    void Asked(int w, IJob *job)
    {
        // Noted before the reaction: deleting the job from here tells its watchers at once, and
        // those lines must follow this one.
        Observed.push_back("ask w" + std::to_string(w) + " " + SerialText(job));
        const TWatcherBehaviour &behaviour = Behaviours[static_cast<size_t>(w)];
        if (behaviour.OnAsked == 1)
            job->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
        else if (behaviour.OnAsked == 2)
            if (IJobList *list = Session->Gate())
                list->DeleteJob(job);
    }
    void Told(int w, IJob *job)
    {
        platform::TOwnedText name(job->GetName()); // the job is still whole
        Observed.push_back("told w" + std::to_string(w) + " " + SerialText(job) + " '" + platform::TextOf(name.get()) +
                           "' " + std::to_string(job->GetConditionCount()) + "/" +
                           std::to_string(job->GetActionCount()));
        // ModelDelete needs no counterpart to this: the job is ending, and its registrations all
        // go with it.
        if (Behaviours[static_cast<size_t>(w)].OnTold == 1)
            job->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
    }

    // ---- the model's side ----

    TMJob *Find(int serial)
    {
        // The pointer is good until Jobs next grows or shrinks. Code that may have deleted or
        // added a job therefore looks the serial up again instead of keeping the pointer.
        auto found = std::find_if(Jobs.begin(), Jobs.end(), [serial](const TMJob &j) { return j.Serial == serial; });
        return found == Jobs.end() ? nullptr : &*found;
    }
    // The remainder makes a number of whatever size usable: 7 among three jobs takes the one at
    // index 1. Nil when there are none.
    TMJob *AnyJob(uint32_t pick) { return Jobs.empty() ? nullptr : &Jobs[pick % Jobs.size()]; }
    static std::vector<TMPart> &PartsOf(TMJob &job, bool conditions)
    {
        return conditions ? job.Conditions : job.Actions;
    }

    // Drops each entry for the part without releasing it. The part has ended with its job or by
    // RemovePart, so the pointer must not be used again.
    void ForgetHeld(IJobPart *part) { Held.erase(std::remove(Held.begin(), Held.end(), part), Held.end()); }
    // A job's end as the model sees it: every registration told, in order, and given back.
    void ModelDelete(int serial)
    {
        TMJob *job = Find(serial);
        if (!job)
            return;
        // Written while the job is still complete in the model, because Told reports the name and
        // the counts of a job that is still whole.
        for (int w : job->Watchers)
            Expected.push_back("told w" + std::to_string(w) + " #" + std::to_string(serial) + " '" + job->Name + "' " +
                               std::to_string(job->Conditions.size()) + "/" + std::to_string(job->Actions.size()));
        for (const std::vector<TMPart> *parts : {&job->Conditions, &job->Actions})
            for (const TMPart &part : *parts)
                ForgetHeld(part.Intf);
        // Kept so that DeleteJob can later offer the list the address of an ended job.
        Stale.push_back(job->Intf);
        Jobs.erase(Jobs.begin() + (job - Jobs.data()));
    }
    // The watchers registered when the question begins, each asked in turn until one refuses. A job
    // that ends meanwhile is asked about no further.
    bool ModelCanDelete(int serial)
    {
        // A copy, because watchers may take themselves off while being asked. With w1, w1, w2
        // registered and w1 removing itself, the list shrinks to w1, w2 and then to w2, yet all
        // three are asked. The job must exist when this is called.
        const std::vector<int> asked = Find(serial)->Watchers;
        for (int w : asked) {
            TMJob *job = Find(serial);
            if (!job)
                return false;
            Expected.push_back("ask w" + std::to_string(w) + " #" + std::to_string(serial));
            const TWatcherBehaviour &behaviour = Behaviours[static_cast<size_t>(w)];
            if (behaviour.OnAsked == 1) {
                auto first = std::find(job->Watchers.begin(), job->Watchers.end(), w);
                if (first != job->Watchers.end())
                    job->Watchers.erase(first);
            } else if (behaviour.OnAsked == 2) {
                // If another watcher follows, the next round finds no job and answers false. If
                // this was the last and it allows, the answer is true, and the caller's own
                // ModelDelete then finds nothing to do.
                ModelDelete(serial);
            }
            if (!behaviour.Allow)
                return false;
        }
        return true;
    }
    // Whether the scheduler finds the part's routine: a function of the active plug-in, through the
    // host's directory.
    bool Available(const TMPart &part) const { return !NoDirectory && part.Plugin == Active && part.Function <= 1; }
    enum class TEvaluation { NotMet, Met, Faulted };
    TEvaluation ModelEvaluate(const TMJob &job)
    {
        // The running verdict, false for a job without conditions. A condition that holds sets it;
        // an optional one that does not hold leaves it; an optional one whose routine is not found
        // clears it; a mandatory one that fails ends the evaluation. So holds, then unavailable,
        // is not met, but one more that holds after them makes it met again.
        bool met = false;
        for (const TMPart &part : job.Conditions) {
            bool holds = false;
            if (Available(part)) {
                // A clone's blocks name the job they were copied from.
                const int tag = SerialOf(part.Data);
                Expected.push_back("check #" + std::to_string(tag) +
                                   (IntfOfSerial(tag) && tag != job.Serial ? " with another record" : ""));
                // The conditions behind it are not checked. The job is not signaled, and the tick
                // goes on with the next job.
                if (BehaviourOf(part.Data) == TBehaviour::Faults)
                    return TEvaluation::Faulted;
                holds = BehaviourOf(part.Data) == TBehaviour::Holds;
            }
            if (holds) {
                met = true;
            } else if (part.Mandatory) {
                met = false;
                break;
            } else if (!Available(part)) {
                met = false;
            }
        }
        return met ? TEvaluation::Met : TEvaluation::NotMet;
    }
    // False when an action faulted.
    bool ModelPerform(int serial)
    {
        // The job must exist at this point. It is looked up again before each action, because an
        // action before it may have deleted it; the remaining actions are then skipped, and the
        // answer is still true since nothing faulted.
        const size_t count = Find(serial)->Actions.size();
        for (size_t i = 0; i < count; ++i) {
            TMJob *job = Find(serial);
            if (!job)
                return true;
            // A copy, not a reference: the cases below can delete jobs or append one, which moves
            // the elements of Jobs.
            const TMPart action = job->Actions[i];
            if (!Available(action))
                continue;
            const int tag = SerialOf(action.Data);
            Expected.push_back("act #" + std::to_string(tag));
            switch (BehaviourOf(action.Data)) {
            case TBehaviour::Faults:
                return false;
            // The block decides which job ends. In a clone it names the job it was copied from, so
            // the original goes and the clone carries on with its next action.
            case TBehaviour::DeletesJob:
                if (IntfOfSerial(tag))
                    ModelDelete(tag);
                break;
            case TBehaviour::NestedTick:
                ModelTick();
                break;
            case TBehaviour::ReplacesJob:
                if (IntfOfSerial(tag))
                    ModelDelete(tag);
                // Runs short if the scheduler ran fewer such actions than predicted; the
                // comparison of the calls then reports the difference.
                if (MadeUsed < MadeInCall.size())
                    Append(MadeInCall[MadeUsed++]);
                break;
            default:
                break;
            }
        }
        return true;
    }
    void ModelTick()
    {
        // A paused host means no checks and no stamps at all, which JoinHeldFile relies on for its
        // own tick.
        if (Control.Paused)
            return;
        // A nested tick takes a number of its own, so its stamp may differ from that of the tick
        // around it. LearnStamps demands equal stamps only within one number.
        const int group = ++StampGroups;
        // The jobs of a pass are settled at its start, by serial. One that an action adds waits
        // for the next tick, and one that ends meanwhile is passed over when its turn comes.
        std::vector<int> pass;
        for (const TMJob &job : Jobs)
            pass.push_back(job.Serial);
        for (int serial : pass) {
            TMJob *job = Find(serial);
            // A job whose actions are still running is not signaled again by a tick nested in
            // them. Without this a job with a NestedTick action would call itself without end.
            if (!job || !job->Enabled || std::find(Signaling.begin(), Signaling.end(), serial) != Signaling.end() ||
                ModelEvaluate(*job) != TEvaluation::Met)
                continue;
            Signaling.push_back(serial);
            const bool performed = ModelPerform(serial);
            Signaling.pop_back();
            // Looked up again, since the actions may have deleted the job or moved it in the list.
            job = Find(serial);
            // A job with a faulted action gets no stamp and stays enabled, even if actions before
            // the fault were carried out.
            if (!performed || !job)
                continue;
            job->StampGroup = group;
            // A one-time job is switched off first, and only a job that is off can be removed
            // after its signal. With RemoveAfterSignal but not OneTime it stays and can be
            // signaled again; if a watcher refuses, it stays in the list, switched off.
            if (job->OneTime)
                job->Enabled = false;
            if (!job->Enabled && job->RemoveAfterSignal && ModelCanDelete(serial))
                ModelDelete(serial);
        }
    }

    // ---- calls ----

    void Do(const TOp &op)
    {
        // The first switch has the calls that make sense without a job list, the second those that
        // need one. A call that does not fit the moment returns with Done empty and has touched
        // neither side, so cutting calls out of a walk leaves it playable.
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
            // Only noted here; Load takes hold of the file around the start. A damaged file is not
            // held, as its bytes differ from what Encode makes of its jobs.
            if (!IsRunning && Session->CanHoldFile() && File.Bytes && *File.Bytes == Encode(File.Jobs)) {
                HoldAtNextLoad = true;
                Done = "HoldFile";
            }
            return;
        case TOpKind::SetWatcher: {
            TWatcherBehaviour &b = Behaviours[op.A % Behaviours.size()];
            // Bit 0 refuses, the number above it chooses the reaction to being asked, and bit 3
            // the one to being told. With B = 10 the watcher allows, deletes the job when asked (5
            // % 3 = 2) and removes itself when told (1 % 2 = 1).
            b = {(op.B & 1) == 0, static_cast<int>((op.B >> 1) % 3), static_cast<int>((op.B >> 3) % 2)};
            Pool[op.A % Pool.size()].Allow = b.Allow;
            Done = "SetWatcher w" + std::to_string(op.A % Behaviours.size()) + (b.Allow ? " allows" : " refuses") +
                   (b.OnAsked == 1   ? ", removes itself when asked"
                    : b.OnAsked == 2 ? ", deletes the job when asked"
                                     : "") +
                   (b.OnTold ? ", removes itself when told" : "");
            return;
        }
        case TOpKind::Pause:
            // The setting belongs to the host and outlasts a session, so a start can come while it
            // is on.
            Control.Paused = op.A % 2;
            Done = Control.Paused ? "Pause on" : "Pause off";
            return;
        default:
            break;
        }
        if (!HasList)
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
            JoinHeldFile();
            // The real tick goes first, because ModelTick needs the addresses that ReplacesJob
            // actions leave in MadeInCall.
            Session->Tick();
            ModelTick();
            return;
        default:
            return;
        }
    }

    void Load(THostAtLoad host)
    {
        if (IsRunning || !Session->Can(host))
            return;
        const char *names[] = {"", " (the host offers no control)", " (the host faults adding the add-on entry)",
                               " (the host offers no plug-in directory)"};
        Done = std::string("Load") + names[static_cast<int>(host)] + (HoldAtNextLoad ? " with the file held" : "");
        if (HoldAtNextLoad)
            Session->HoldFile();
        const bool started = Session->Load(host);
        ++Stats["starts"];
        // Freed right after the start, so that the next tick can read it.
        if (HoldAtNextLoad)
            Session->ReleaseFile();
        // Set even when the start was refused: the session is loaded all the same and needs its
        // unload. HasList tells whether there are jobs to work with.
        IsRunning = true;
        const bool expected = host == THostAtLoad::Normal || host == THostAtLoad::NoDirectory;
        NoDirectory = host == THostAtLoad::NoDirectory;
        if (started != expected) {
            Problem = std::string("LoadPlugin answered ") + (started ? "true" : "false");
            return;
        }
        HasList = expected;
        const bool held = std::exchange(HoldAtNextLoad, false);
        if (!HasList)
            return;
        // The model says which jobs the file holds; the list then gives the address of each by its
        // position, so both must have the same order.
        Jobs = File.Start(held);
        IJobList *list = Session->Gate();
        if (!list) {
            Problem = "ControlGate handed out no list after a start";
            return;
        }
        for (size_t i = 0; i < Jobs.size(); ++i)
            LearnRead(Jobs[i], list->GetJob(static_cast<int32_t>(i)));
    }
    // A job that the scheduler read from the file, at its place in the list.
    void LearnRead(TMJob &job, IJob *intf)
    {
        job.Intf = intf;
        Learn(job);
        std::vector<TMPart> *lists[] = {&job.Conditions, &job.Actions};
        for (int which = 0; which < 2 && intf; ++which)
            for (size_t k = 0; k < lists[which]->size(); ++k) {
                IJobPart *part =
                    which == 0 ? intf->GetCondition(static_cast<int32_t>(k)) : intf->GetAction(static_cast<int32_t>(k));
                (*lists[which])[k].Intf = part;
                // Given back at once, since the address is all that is wanted. A reference left
                // out here would show in PartDifference as one too many.
                if (part)
                    part->Release();
            }
    }
    // The jobs of a file held at the start join the list at the next tick. One tick with the host
    // paused lets that happen alone, so that the model learns where they went and which ids they
    // were given.
    void JoinHeldFile()
    {
        // Nothing waits in an ordinary session, so Tick and Unload can both call this without
        // asking first.
        if (!File.Pending)
            return;
        // The walk may have paused the host itself, so the old setting is put back rather than
        // simply cleared.
        const bool paused = std::exchange(Control.Paused, true);
        Session->Tick();
        Control.Paused = paused;
        IJobList *list = Session->Gate();
        // Jobs grows in the loop below. Only the jobs the session had before the join can force a
        // new id, so two jobs of the file that share an id both keep it.
        const size_t sessionJobs = Jobs.size();
        for (TMJob job : File.Join()) {
            // Expected at the end of the list in the file's order; each round appends one job to
            // the model, which moves this position on.
            IJob *intf = list->GetJob(static_cast<int32_t>(Jobs.size()));
            if (!intf) {
                Problem = "the jobs of the file held at the start did not join the list";
                return;
            }
            const int32_t id = intf->GetId();
            const auto sameId = [](int32_t wanted) { return [wanted](const TMJob &j) { return j.Id == wanted; }; };
            const bool renamed =
                std::any_of(Jobs.begin(), Jobs.begin() + static_cast<std::ptrdiff_t>(sessionJobs), sameId(job.Id));
            // A job that clashes must come with an id that is not negative and that no job of the
            // model has; the others must keep theirs. If the session has a 3 and the file a 3 and
            // a 5, the file's 3 must arrive under another id and its 5 as 5.
            if (renamed ? id < 0 || std::any_of(Jobs.begin(), Jobs.end(), sameId(id)) : id != job.Id) {
                Problem = "a job of the held file joined with the id " + std::to_string(id) + ", the file's " +
                          std::to_string(job.Id);
                return;
            }
            job.Id = id;
            LearnRead(job, intf);
            Jobs.push_back(job);
        }
    }
    void Learn(const TMJob &job)
    {
        // A new job at the address of an ended one takes over the entry by address, so SerialText
        // names the job that lives there now.
        IntfBySerial[job.Serial] = job.Intf;
        SerialByIntf[job.Intf] = job.Serial;
    }

    void Unload(THostAtUnload host)
    {
        if (!IsRunning || !Session->Can(host))
            return;
        const char *names[] = {"", " (the host faults removing the add-on entry)",
                               " (the host faults hearing of the stop)"};
        Done = std::string("Unload") + names[static_cast<int>(host)];
        // Before the session stops, because the parts go with it.
        ReleaseHeld();
        // A session stopped before its first tick still has its held file waiting. Joining it now
        // lets the model learn the ids before it predicts what the stop writes.
        if (HasList)
            JoinHeldFile();
        Session->Unload(host);
        if (HasList) {
            // The save writes the list as it is; then the list goes, last job first, each job telling
            // its watchers.
            File.Stop(Jobs);
            // Counting down keeps the positions not yet reached in place while ModelDelete takes
            // elements out.
            for (size_t i = Jobs.size(); i-- > 0;)
                ModelDelete(Jobs[i].Serial);
        }
        IsRunning = HasList = false;
        // The addresses mean nothing once the session is gone. The file model, the watchers'
        // behaviour and the pause stay, so the next session starts from what this one left.
        Jobs.clear();
        Stale.clear();
        IntfBySerial.clear();
        SerialByIntf.clear();
        CheckFileAfterUnload();
    }
    void ReleaseHeld()
    {
        for (IJobPart *part : Held)
            part->Release();
        Held.clear();
    }

    void CheckFileAfterUnload()
    {
        // A problem found on the way, such as a failed join, came first and is the one to report.
        if (!Problem.empty())
            return;
        // This runs after a refused start too. File.Stop was not called then, so the file on disk
        // must be as it was before the load.
        const std::string path = Session->FilePath();
        const std::optional<std::string> bytes = ReadFile(path);
        if (bytes != File.Bytes) {
            Problem = "after the unload the job file " + FileDifference(bytes, File.Bytes) + "\n  the model's jobs:";
            for (const TMJob &job : File.Jobs)
                Problem += " #" + std::to_string(job.Serial) + " id " + std::to_string(job.Id) + " '" + job.Name + "';";
            return;
        }
        // The numbers past the model's copies are looked at as well, so that a copy nobody
        // expected is found.
        for (size_t n = 1; n <= KeptNames; ++n) {
            const std::optional<std::string> kept = ReadFile(KeptName(path, n));
            const std::optional<std::string> expected =
                n <= File.Kept.size() ? std::optional<std::string>(File.Kept[n - 1]) : std::nullopt;
            if (kept != expected) {
                Problem = "copy " + std::to_string(n) + " beside the job file " + FileDifference(kept, expected);
                return;
            }
        }
        // Counts the references on the host, its control and its directory together, when no
        // session is left to own one. A release too many also shows, as a number below 0.
        const int held = Session->HostReferences() + Control.Refs + Directory.Outstanding();
        if (held != 0)
            Problem = std::to_string(held) + " references to the host's objects are still held after the stop";
    }

    // Another writer's file, also while a session runs. Its ids keep clear of the jobs that the
    // session made itself, whose id the merge would give the other writer's a new one for.
    void WriteFileOp(uint32_t seed)
    {
        if (File.Pending)
            return; // held by the walk itself
        // Everything in the file comes from this one number, so a walk's text needs only the
        // operand to write the same file again.
        std::mt19937 random(seed);
        std::vector<TMJob> jobs(random() % 5);
        // An id is the session's own when the running list has it and the file, as the session
        // read it, did not.
        auto madeHere = [this](int32_t id) {
            auto has = [id](const std::vector<TMJob> &list) {
                return std::any_of(list.begin(), list.end(), [id](const TMJob &job) { return job.Id == id; });
            };
            return IsRunning && has(Jobs) && !has(File.Seen);
        };
        for (TMJob &job : jobs) {
            job.Serial = ++NextSerial;
            // One id in three lies between 0 and 3, which makes repeats within a file and clashes
            // with earlier files frequent. The rest stay below 2147483647.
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
            // One to three conditions but none to two actions: a job without conditions is not
            // signaled and would exercise little.
            for (std::vector<TMPart> *parts : {&job.Conditions, &job.Actions})
                for (uint32_t n = random() % 3 + (parts == &job.Conditions); n > 0; --n) {
                    TMPart part;
                    // Conditions mostly hold, so that ticks signal.
                    uint32_t shape = random();
                    // The mask clears all settings but bit 4, so whether the condition is
                    // mandatory stays random. What is put in makes it a Holds block without
                    // filler, for function 0 of the active plug-in. About two conditions in three
                    // are made this way.
                    if (parts == &job.Conditions && random() % 3 != 0)
                        shape = (shape & ~0x1FEFu) | (1u << 8) | (static_cast<uint32_t>(TBehaviour::Holds) << 5);
                    Shape(part, shape, job.Serial);
                    part.Description = "part " + std::to_string(parts->size());
                    parts->push_back(part);
                }
        }
        // What the running session has seen is left alone, so its stop finds the difference and
        // has to merge.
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
        if (IsRunning || !File.Bytes || *File.Bytes != Encode(File.Jobs) || File.Kept.size() + 1 >= KeptNames)
            return;
        std::vector<size_t> starts;
        Encode(File.Jobs, &starts);
        // One more than the jobs there are: with three jobs, 0 to 2 choose a record to cut and 3
        // leads to added bytes. A file without jobs can only get added bytes.
        const size_t record = where % (File.Jobs.size() + 1);
        if (how % 2 == 0 && record < File.Jobs.size()) {
            // Cut before the record's id is whole: the start reads the jobs before it.
            File.Bytes = File.Bytes->substr(0, starts[record] + 1 + (where >> 8) % 7);
            // Between 1 and 7 bytes of the cut record remain, and its id ends with the eighth, so
            // the model keeps just the jobs in front of it.
            File.Jobs.resize(record);
            Done = "DamageFile: cut in the id of job " + std::to_string(record + 1);
        } else {
            *File.Bytes += std::string(1 + (where >> 8) % 8, '\x5A');
            // One to eight bytes are added. The jobs are untouched, so the model still expects all
            // of them from the next start.
            Done = "DamageFile: bytes after the last job";
        }
        // Makes the next save expect a copy of these bytes beside the file, unless the same bytes
        // were kept before.
        File.ReadWhole = false;
        WriteFile(Session->FilePath(), *File.Bytes);
    }

    void NewJob()
    {
        Append(Session->Gate()->NewJob());
        // Read after Append, which has just given the job its serial.
        Done = "NewJob #" + std::to_string(NextSerial);
    }
    // A job that NewJob made: hidden, unnamed, without parts, with an id no other job has.
    void Append(IJob *job)
    {
        if (!job) {
            Problem = "NewJob answered nil";
            return;
        }
        TMJob made;
        made.Serial = ++NextSerial;
        made.Intf = job;
        made.Id = job->GetId();
        // Compared before the new job is in the list, or it would clash with itself.
        const bool taken = std::any_of(Jobs.begin(), Jobs.end(), [&](const TMJob &j) { return j.Id == made.Id; });
        if (made.Id < 0 || made.Id == 2147483647 || taken)
            Problem = "NewJob gave the id " + std::to_string(made.Id);
        Jobs.push_back(made);
        Learn(made);
    }
    void DeleteJob(uint32_t pick)
    {
        IJob *target = nullptr;
        // A remainder of 0 tries nil, 1 an ended job and 2 to 7 a living one, so 17 takes the
        // ended job at index 2 or what that comes to by remainder. When there is no such job, nil
        // is tried as well.
        if (pick % 8 == 1 && !Stale.empty())
            target = Stale[(pick / 8) % Stale.size()];
        else if (pick % 8 >= 2 && !Jobs.empty())
            target = Jobs[(pick / 8) % Jobs.size()].Intf;
        Done = "DeleteJob " + (target ? SerialText(target) + (pick % 8 == 1 ? " (ended already)" : "") : "nil");
        Session->Gate()->DeleteJob(target);
        // Searched by address, not by serial. A new job may have taken the ended one's memory, and
        // deleting the old address then ends the new job, which the model has to follow.
        auto found = std::find_if(Jobs.begin(), Jobs.end(), [target](const TMJob &j) { return j.Intf == target; });
        if (target && found != Jobs.end())
            ModelDelete(found->Serial);
    }
    // The settings, name and parts copied into a new job with an id of its own; no stamp, no
    // watchers, and the parts' blocks copies of their own.
    void CloneJob(uint32_t pick)
    {
        TMJob *source = AnyJob(pick);
        IJob *made = source ? Session->Clone(source->Intf) : nullptr;
        // A session that cannot clone answers nil, and the call then counts as not made.
        if (!made)
            return;
        Done = "CloneJob #" + std::to_string(source->Serial);
        // Copied before Append, which adds to Jobs and may move the job that `source` points to.
        TMJob copy = *source;
        Append(made);
        TMJob &clone = Jobs.back();
        Done += " as #" + std::to_string(clone.Serial);
        clone.Enabled = copy.Enabled;
        clone.OneTime = copy.OneTime;
        clone.RemoveAfterSignal = copy.RemoveAfterSignal;
        clone.Hidden = copy.Hidden;
        clone.Name = copy.Name;
        // The parts come with the original's addresses, which the loop below replaces. Their
        // blocks keep the original's serial, so the clone's routines go on naming the original.
        clone.Conditions = copy.Conditions;
        clone.Actions = copy.Actions;
        for (int which = 0; which < 2; ++which) {
            std::vector<TMPart> &parts = which == 0 ? clone.Conditions : clone.Actions;
            for (size_t k = 0; k < parts.size(); ++k) {
                IJobPart *part =
                    which == 0 ? made->GetCondition(static_cast<int32_t>(k)) : made->GetAction(static_cast<int32_t>(k));
                parts[k].Intf = part;
                if (part)
                    part->Release();
            }
        }
    }
    IJobSetup *SetupOf(IJob *job)
    {
        void *setup = nullptr;
        job->QueryInterface(IID_IJobSetup, &setup);
        return static_cast<IJobSetup *>(setup);
    }
    void SetName(uint32_t pick, uint32_t seed)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        // One number in seven passes nil, after which the name is expected to read as empty.
        const bool nil = seed % 7 == 0;
        const std::string name = nil ? "" : "n" + std::to_string(seed % 1000);
        // The new block passes to the job with this call and is not freed here.
        SetupOf(job->Intf)->SetName(nil ? nullptr : platform::NewTextBlock(name));
        job->Name = name;
        Done = "SetName #" + std::to_string(job->Serial) + (nil ? " nil" : " '" + name + "'");
    }
    void SetHidden(uint32_t pick, bool hidden)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        SetupOf(job->Intf)->SetHidden(hidden);
        job->Hidden = hidden;
        Done = "SetHidden #" + std::to_string(job->Serial) + (hidden ? " true" : " false");
    }
    void AddPart(uint32_t pick, bool condition, bool hold)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        IJobPart *part = condition ? job->Intf->AddCondition() : job->Intf->AddAction();
        if (!part) {
            Problem = "AddCondition or AddAction answered nil";
            return;
        }
        TMPart made;
        made.Intf = part;
        // A fresh condition is expected to be mandatory and a fresh action not; plug-in and
        // function start at 0 and there is no block.
        made.Mandatory = condition;
        PartsOf(*job, condition).push_back(made);
        // A result that is kept holds its reference until ReleasePart or the end of the part or
        // session. Otherwise it goes back at once, and the part lives on in its job.
        if (hold)
            Held.push_back(part);
        else
            part->Release();
        Done = std::string(condition ? "AddCondition" : "AddAction") + " #" + std::to_string(job->Serial) +
               (hold ? ", result held" : "");
    }
    // A part of the job by one number: conditions first, then actions.
    TMPart *PartOf(TMJob &job, uint32_t pick, bool *condition = nullptr)
    {
        // With two conditions and three actions, 8 gives 8 % 5 = 3, which is the action at index
        // 1. A job without parts has nothing to give.
        const size_t total = job.Conditions.size() + job.Actions.size();
        if (total == 0)
            return nullptr;
        const size_t n = pick % total;
        if (condition)
            *condition = n < job.Conditions.size();
        return n < job.Conditions.size() ? &job.Conditions[n] : &job.Actions[n - job.Conditions.size()];
    }
    std::string PartText(const TMJob &job, const TMPart &part) const
    {
        for (int which = 0; which < 2; ++which) {
            const std::vector<TMPart> &parts = which == 0 ? job.Conditions : job.Actions;
            // Found by its address in the model's lists, so the caller must pass the element
            // itself; a copy would come out as "?".
            for (size_t i = 0; i < parts.size(); ++i)
                if (&parts[i] == &part)
                    return std::string(which == 0 ? "condition " : "action ") + std::to_string(i) + " of #" +
                           std::to_string(job.Serial);
        }
        return "?";
    }
    void ChangePart(uint32_t pick, uint32_t which, uint32_t shape)
    {
        TMJob *job = AnyJob(pick);
        TMPart *part = job ? PartOf(*job, which) : nullptr;
        if (!part)
            return;
        // The model is changed first, and the real part is then given the model's values, so the
        // number is decoded in a single place.
        Shape(*part, shape, job->Serial);
        part->Intf->SetPluginId(part->Plugin);
        part->Intf->SetFunctionIndex(part->Function);
        part->Intf->SetMandatory(part->Mandatory);
        // Stays nil for a part without data and is then handed over with a size of 0.
        void *block = nullptr;
        if (!part->Data.empty()) {
            block = platform::AllocBlock(part->Data.size());
            std::memcpy(block, part->Data.data(), part->Data.size());
        }
        int32_t oldSize = 0;
        void *old = nullptr;
        // The old block has to be fetched before SetData, as its address cannot be had from the
        // part afterwards. It is freed only once the part points to the new one.
        part->Intf->GetData(&oldSize, &old);
        part->Intf->SetData(static_cast<int32_t>(part->Data.size()), block);
        platform::FreeBlock(old); // replaced: the caller disposes of the old block
        // In the order of TBehaviour, whose value is the index.
        const char *behaviours[] = {"nothing",         "holds", "faults", "deletes its job", "runs a nested tick",
                                    "replaces its job"};
        Done = "ChangePart " + PartText(*job, *part) + ": plug-in " + std::to_string(part->Plugin) + ", function " +
               std::to_string(part->Function) + (part->Mandatory ? ", mandatory" : ", optional") +
               (part->Data.empty() ? ", no block"
                                   : std::string(", ") + behaviours[static_cast<int>(BehaviourOf(part->Data))]);
    }
    void RemovePart(uint32_t pick, uint32_t which)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        IJobPart *target = nullptr;
        TMJob *owner = nullptr;
        // A remainder of 0 tries nil, 1 a part of whichever job the number picks, and 2 to 5 a
        // part of the job itself. With 13, the job and the part are both chosen by 13 / 6 = 2.
        if (which % 6 == 1) {
            owner = AnyJob(which / 6);
        } else if (which % 6 >= 2) {
            owner = job;
        }
        bool condition = false;
        TMPart *part = owner ? PartOf(*owner, which / 6, &condition) : nullptr;
        target = part ? part->Intf : nullptr;
        // The text is made before the removal, as PartText needs the part still in the model's
        // list.
        Done = "RemovePart on #" + std::to_string(job->Serial) + ": " + (part ? PartText(*owner, *part) : "nil");
        job->Intf->RemovePart(target);
        // Offering a job the part of another is expected to change nothing, so the model acts only
        // when the owner is the job asked.
        if (part && owner == job) {
            // The part has ended, so references the walk held to it are struck off and not
            // released later.
            ForgetHeld(target);
            std::vector<TMPart> &parts = PartsOf(*job, condition);
            parts.erase(parts.begin() + (part - parts.data()));
        }
    }
    void HoldPart(uint32_t pick, uint32_t which)
    {
        TMJob *job = AnyJob(pick);
        bool condition = false;
        TMPart *part = job ? PartOf(*job, which, &condition) : nullptr;
        if (!part)
            return;
        const std::vector<TMPart> &parts = PartsOf(*job, condition);
        const auto position = static_cast<int32_t>(part - parts.data());
        IJobPart *got = condition ? job->Intf->GetCondition(position) : job->Intf->GetAction(position);
        // The reference just taken is given back before leaving, so that the wrong part is the
        // sole problem.
        if (got != part->Intf) {
            Problem = "GetCondition or GetAction handed out another part";
            if (got)
                got->Release();
            return;
        }
        // One entry for each reference: a part held twice stands here twice, and PartDifference
        // counts the entries.
        Held.push_back(got);
        Done = "HoldPart " + PartText(*job, *part);
    }
    void ReleasePart(uint32_t pick)
    {
        if (Held.empty())
            return;
        const size_t k = pick % Held.size();
        Held[k]->Release();
        Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(k));
        Done = "ReleasePart (one held reference)";
    }
    void AddWatcher(uint32_t pick, uint32_t which)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        // One number in ten registers nil. The model notes nothing, so the job must ignore it.
        if (which % 10 == 9) {
            job->Intf->AddWatcher(nullptr);
            Done = "AddWatcher #" + std::to_string(job->Serial) + " nil";
            return;
        }
        const int w = static_cast<int>(which % Pool.size());
        job->Intf->AddWatcher(&Pool[static_cast<size_t>(w)]);
        // The same watcher can be registered more than once and is then asked and told once for
        // each entry, in this order.
        job->Watchers.push_back(w);
        Done = "AddWatcher #" + std::to_string(job->Serial) + " w" + std::to_string(w);
    }
    void RemoveWatcher(uint32_t pick, uint32_t which)
    {
        TMJob *job = AnyJob(pick);
        if (!job)
            return;
        const int w = static_cast<int>(which % Pool.size());
        job->Intf->RemoveWatcher(&Pool[static_cast<size_t>(w)]);
        // Only the first of several registrations goes. A watcher that was not registered changes
        // nothing on either side.
        auto first = std::find(job->Watchers.begin(), job->Watchers.end(), w);
        if (first != job->Watchers.end())
            job->Watchers.erase(first);
        Done = "RemoveWatcher #" + std::to_string(job->Serial) + " w" + std::to_string(w);
    }

    // ---- comparing ----

    // The stamps of the jobs the last call signaled: set, and one per tick.
    void LearnStamps()
    {
        // The model cannot foretell the time, so it takes the stamp from the job and checks what
        // it can: that one was set, and that jobs of the same tick agree.
        std::map<int, SYSTEMTIME> byGroup;
        for (TMJob &job : Jobs) {
            if (!job.StampGroup)
                continue;
            const SYSTEMTIME *stamp = job.Intf->GetLastSignaled();
            if (!stamp || stamp->wYear == 0) {
                Problem = "#" + std::to_string(job.Serial) + " was signaled but carries no stamp";
                return;
            }
            // The first job of a tick enters its stamp, and the later ones get that entry back to
            // be measured against.
            auto [at, fresh] = byGroup.emplace(job.StampGroup, *stamp);
            if (!fresh && !Same(at->second, *stamp)) {
                Problem = "jobs signaled in one tick carry different stamps";
                return;
            }
            // From now on an ordinary expectation: calls that do not signal the job must leave the
            // stamp alone.
            job.Stamp = *stamp;
            job.StampGroup = 0;
        }
    }

    std::string Difference()
    {
        for (size_t w = 0; w < Pool.size(); ++w) {
            // A job takes one reference for each registration. A watcher registered twice with one
            // job and once with another must stand at exactly 3.
            int registrations = 0;
            for (const TMJob &job : Jobs)
                registrations +=
                    static_cast<int>(std::count(job.Watchers.begin(), job.Watchers.end(), static_cast<int>(w)));
            if (Pool[w].Refs != registrations)
                return "watcher w" + std::to_string(w) + " holds " + std::to_string(Pool[w].Refs) +
                       " references, model " + std::to_string(registrations);
        }
        // Only a session with a list and a directory may keep references to the directory's
        // objects between calls, and the session itself says how many.
        if (Directory.Outstanding() != (HasList && !NoDirectory ? Session->DirectoryReferencesWhileLoaded() : 0) ||
            Directory.OverReleased())
            return "the directory's objects are not given back as they were taken: " +
                   std::to_string(Directory.Outstanding()) + " references out";
        // Asked only while a session is loaded. After a refused start the gate is asked too and
        // must hand out no list.
        IJobList *list = IsRunning ? Session->Gate() : nullptr;
        if (!HasList)
            return list ? "ControlGate hands out a list without a start" : "";
        if (!list)
            return "ControlGate hands out nil";
        if (list->GetCount() != static_cast<int32_t>(Jobs.size()))
            return "count " + std::to_string(list->GetCount()) + ", model " + std::to_string(Jobs.size());
        for (size_t i = 0; i < Jobs.size(); ++i) {
            std::string difference = JobDifference(list, static_cast<int32_t>(i), Jobs[i]);
            if (!difference.empty())
                return "job " + std::to_string(i) + " (#" + std::to_string(Jobs[i].Serial) + "): " + difference;
        }
        return "";
    }
    std::string JobDifference(IJobList *list, int32_t position, const TMJob &expected)
    {
        IJob *job = list->GetJob(position);
        // Compared first, so that the calls below go to the job the model knows.
        if (job != expected.Intf)
            return "another job at its place";
        platform::TOwnedText name(job->GetName());
        if (job->GetId() != expected.Id)
            return "id " + std::to_string(job->GetId()) + ", model " + std::to_string(expected.Id);
        // A file can carry the same id more than once, and the lookup must then give the job
        // nearest the front of the list. The expected job is itself in Jobs, so one is found.
        const TMJob *first = nullptr;
        for (const TMJob &other : Jobs)
            if (!first && other.Id == expected.Id)
                first = &other;
        if (list->GetJobById(expected.Id) != first->Intf)
            return "GetJobById finds another than the first with its id";
        if (platform::TextOf(name.get()) != expected.Name)
            return "name '" + platform::TextOf(name.get()) + "', model '" + expected.Name + "'";
        if ((SetupOf(job)->GetHidden() != 0) != expected.Hidden)
            return "hidden differs";
        const SYSTEMTIME *stamp = job->GetLastSignaled();
        if (!stamp || !Same(*stamp, expected.Stamp))
            return "its stamp differs";
        if (job->GetConditionCount() != static_cast<int32_t>(expected.Conditions.size()) ||
            job->GetActionCount() != static_cast<int32_t>(expected.Actions.size()))
            return "counts " + std::to_string(job->GetConditionCount()) + "/" + std::to_string(job->GetActionCount()) +
                   ", model " + std::to_string(expected.Conditions.size()) + "/" +
                   std::to_string(expected.Actions.size());
        for (int which = 0; which < 2; ++which) {
            const std::vector<TMPart> &parts = which == 0 ? expected.Conditions : expected.Actions;
            for (size_t k = 0; k < parts.size(); ++k) {
                IJobPart *part =
                    which == 0 ? job->GetCondition(static_cast<int32_t>(k)) : job->GetAction(static_cast<int32_t>(k));
                std::string difference = PartDifference(part, parts[k]);
                if (part)
                    part->Release();
                if (!difference.empty())
                    return std::string(which == 0 ? "condition " : "action ") + std::to_string(k) + ": " + difference;
            }
        }
        return "";
    }
    std::string PartDifference(IJobPart *part, const TMPart &expected)
    {
        if (part != expected.Intf)
            return "another part at its place";
        int32_t size = -1;
        void *data = nullptr;
        part->GetData(&size, &data);
        // No data, or a size of 0, reads as an empty string, which is how the model writes a part
        // without a block.
        const std::string held =
            size > 0 && data ? std::string(static_cast<char *>(data), static_cast<size_t>(size)) : "";
        if (part->GetPluginId() != expected.Plugin || part->GetFunctionIndex() != expected.Function ||
            (part->GetMandatory() != 0) != expected.Mandatory || held != expected.Data)
            return "its settings differ";
        // The reference taken by GetCondition or GetAction, the walk's own, and one more now.
        const auto holders = static_cast<uint32_t>(std::count(Held.begin(), Held.end(), part));
        // AddRef's answer is the count itself, and the job's own hold on its part is not in it. A
        // part the walk holds once must answer 3: that one, the caller's from GetCondition or
        // GetAction, and this.
        const uint32_t counted = part->AddRef();
        part->Release();
        if (counted != holders + 2)
            return "reference count " + std::to_string(static_cast<int32_t>(counted) - 2) + " with " +
                   std::to_string(holders) + " references held";
        return "";
    }

    static std::string Calls(const char *title, const std::vector<std::string> &calls)
    {
        std::string out = title;
        for (const std::string &call : calls)
            out += call + "; ";
        return out + "\n";
    }

    // The session is given the addresses of the control and the directory, and its jobs those of
    // the watchers, so all three are declared before it and outlive it.
    THostControl Control;
    TFakeDirectory Directory;
    std::vector<TTestWatcher> Pool = std::vector<TTestWatcher>(4);
    std::vector<TWatcherBehaviour> Behaviours = std::vector<TWatcherBehaviour>(4);
    std::unique_ptr<TSession> Session;

    // HasList implies IsRunning; the reverse fails after a refused start.
    bool IsRunning = false, HasList = false, HoldAtNextLoad = false;
    bool NoDirectory = false; // the session started without the host's plug-in directory
    std::vector<TMJob> Jobs;
    TFileModel File;
    int NextSerial = 0, StampGroups = 0;
    std::vector<int> Signaling; // the jobs whose signal the model's ticks carry out, outermost first
    std::vector<IJobPart *> Held;
    std::vector<IJob *> MadeInCall; // jobs that routines made during the call, in order
    size_t MadeUsed = 0;
    std::vector<IJob *> Stale;
    std::map<int, IJob *> IntfBySerial;
    std::map<IJob *, int> SerialByIntf;

    std::vector<std::string> Observed, Expected;
    // Done stays empty for a call that did not apply, and Run then leaves it out of its report.
    // Problem holds a wrong answer noticed while a call was being made, for Step to return.
    std::string Done, Problem;

  public:
    TStats Stats;
};

} // namespace

// ---- Text ----------------------------------------------------------------------------------------

std::string Text(const TOp &op)
{
    return std::string(KindNames[static_cast<size_t>(op.Kind)]) + " " + std::to_string(op.A) + " " +
           std::to_string(op.B) + " " + std::to_string(op.C);
}

std::optional<TOp> Parse(const std::string &line)
{
    // Reads what Text writes: "AddPart 12 1 0" is kind 6 with the operands 12, 1 and 0. A line
    // that does not begin with a known name gives no call.
    std::istringstream in(line);
    std::string name;
    TOp op;
    if (!(in >> name))
        return std::nullopt;
    auto found = std::find(std::begin(KindNames), std::end(KindNames), name);
    if (found == std::end(KindNames))
        return std::nullopt;
    op.Kind = static_cast<TOpKind>(found - std::begin(KindNames));
    in >> op.A >> op.B >> op.C;
    return op;
}

std::string Text(const std::vector<TOp> &walk)
{
    std::string out;
    for (const TOp &op : walk)
        out += Text(op) + "\n";
    return out;
}

std::vector<TOp> ParseWalk(const std::string &text)
{
    // Lines that begin with '#' are notes, such as the origin that Explore writes on top. Lines
    // Parse cannot read are passed over, so an empty or missing file is a walk without calls.
    std::vector<TOp> walk;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#')
            if (std::optional<TOp> op = Parse(line))
                walk.push_back(*op);
    return walk;
}

std::vector<TOp> FromBytes(const uint8_t *bytes, size_t size)
{
    std::vector<TOp> walk;
    // Seven bytes make a call: one for the kind and two for each operand, low byte first. A rest
    // of fewer than seven is dropped, so 20 bytes give two calls; a first byte of 26 is 26 % 20 =
    // 6, AddPart.
    for (size_t at = 0; at + 7 <= size; at += 7) {
        TOp op;
        op.Kind = static_cast<TOpKind>(bytes[at] % static_cast<uint8_t>(TOpKind::Count));
        op.A = static_cast<uint32_t>(bytes[at + 1] | bytes[at + 2] << 8);
        op.B = static_cast<uint32_t>(bytes[at + 3] | bytes[at + 4] << 8);
        op.C = static_cast<uint32_t>(bytes[at + 5] | bytes[at + 6] << 8);
        walk.push_back(op);
    }
    return walk;
}

namespace {

// The cast leads from the interface back to the object around it, so these functions may be called
// on a THostControl and nothing else.
THostControl &ControlOf(IHostControl *self) { return *static_cast<THostControl *>(self); }
HRESULT BV_CALL ControlQueryInterface(IHostControl *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IHostControl) || BvSameGuid(iid, &IID_BvUnknown)) {
        ++ControlOf(self).Refs;
        *result = self;
        return BV_S_OK;
    }
    *result = nullptr;
    return BV_E_NOINTERFACE;
}
uint32_t BV_CALL ControlAddRef(IHostControl *self) { return static_cast<uint32_t>(++ControlOf(self).Refs); }
// Only counts. The control is a member of the walk, and reaching 0 destroys nothing;
// CheckFileAfterUnload reads the count after a stop.
uint32_t BV_CALL ControlRelease(IHostControl *self) { return static_cast<uint32_t>(--ControlOf(self).Refs); }
BvBool BV_CALL ControlIsPaused(IHostControl *self) { return ControlOf(self).Paused ? 1 : 0; }
const IHostControlVtbl ControlVtbl = {ControlQueryInterface, ControlAddRef, ControlRelease, nullptr, ControlIsPaused};

} // namespace

THostControl::THostControl() : IHostControl{&ControlVtbl} {}

// ---- Walks ---------------------------------------------------------------------------------------

std::vector<TOp> RandomWalk(uint32_t seed, size_t steps)
{
    // Sessions one after another: the file perhaps replaced or damaged, a start, calls, a stop.
    // How often each call of a session comes, by kind (those between sessions never do).
    const int weights[] = {0, 0, 8, 4, 3, 2, 8, 10, 3, 3, 3, 6, 2, 2, 12, 1, 0, 0, 0, 3};
    // A weight belongs to the kind at the same position, so a new kind needs its weight in the
    // right place too. The weights add up to 70, which makes a tick about one call in six.
    static_assert(sizeof weights / sizeof *weights == static_cast<size_t>(TOpKind::Count));
    std::mt19937 random(seed);
    // The generator gives the same numbers everywhere, but how a distribution uses them is left to
    // the standard library. A seed repeats a walk only with the same library; the written walk
    // repeats it anywhere.
    std::discrete_distribution<int> kind(std::begin(weights), std::end(weights));
    auto op = [&](TOpKind k) {
        return TOp{k, static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                   static_cast<uint32_t>(random())};
    };
    // Most starts and stops are ordinary ones.
    auto host = [&](TOpKind k) {
        TOp made = op(k);
        const uint32_t others = k == TOpKind::Load ? static_cast<uint32_t>(THostAtLoad::Count) - 1
                                                   : static_cast<uint32_t>(THostAtUnload::Count) - 1;
        // Three numbers in five give the ordinary way, 0. The rest are spread over the others:
        // where there are three, A = 8 gives 1 + 8 % 3 = 3.
        made.A = made.A % 5 < 3 ? 0 : 1 + made.A % others;
        return made;
    };
    std::vector<TOp> walk;
    for (uint32_t w = 0; w < 4; ++w) { // each watcher of the pool with a way of its own
        walk.push_back(op(TOpKind::SetWatcher));
        // Overrides the random operand, so that each of the four is set exactly once before the
        // first session.
        walk.back().A = w;
    }
    // Tested between sessions only, so the last one is completed and a walk can be longer than
    // asked.
    while (walk.size() < steps) {
        if (random() % 2)
            walk.push_back(op(TOpKind::WriteFile));
        if (random() % 4 == 0)
            walk.push_back(op(TOpKind::DamageFile));
        if (random() % 100 == 0) // rare: a start waits two seconds for a held file
            walk.push_back(op(TOpKind::HoldFile));
        walk.push_back(host(TOpKind::Load));
        for (uint32_t n = random() % 4; n > 0; --n) // watchers of the jobs read, before the first tick
            walk.push_back(op(TOpKind::AddWatcher));
        for (uint32_t n = 5 + random() % 30; n > 0; --n)
            walk.push_back(op(static_cast<TOpKind>(kind(random))));
        walk.push_back(host(TOpKind::Unload));
    }
    return walk;
}

std::string Run(const std::vector<TOp> &walk, TSessionMaker make, TStats *stats)
{
    // A fresh session and model for each run, so that a walk shows the same thing whether or not
    // others ran before it.
    TWalk state(make);
    std::vector<std::string> done;
    std::string difference;
    size_t at = 0;
    for (; at < walk.size() && difference.empty(); ++at) {
        difference = state.Step(walk[at]);
        if (!state.LastCall().empty())
            done.push_back(state.LastCall());
    }
    // Every walk ends with a stop, so that the file is compared.
    if (difference.empty() && state.Running()) {
        difference = state.Step({TOpKind::Unload});
        done.push_back(state.LastCall());
        // Counted like the walk's own calls, so the number in the report fits this one too.
        ++at;
    }
    // Added for a failing walk as well. The repeats made while shrinking pass no statistics, so
    // they do not swell the numbers.
    if (stats)
        for (const auto &[kind, count] : state.Stats)
            (*stats)[kind] += count;
    if (difference.empty())
        return "";
    // The loop counts on before it tests the difference, so a failure in the very first call reads
    // "after call 1". Calls that did not apply are in this number but not in the list below.
    std::string out = "after call " + std::to_string(at) + ": " + difference + "\nthe calls:\n";
    for (const std::string &call : done)
        out += "  " + call + "\n";
    return out;
}

std::vector<TOp> Shrink(std::vector<TOp> walk, TSessionMaker make)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto within = [&] { return std::chrono::steady_clock::now() < deadline; };
    // For 150 calls the pieces are 75, 37, 18, 9, 4, 2 and 1 long. Each size goes over the walk
    // once, so what remains is short but not always the shortest. An empty or single-call walk
    // comes back as it is.
    for (size_t chunk = walk.size() / 2; chunk >= 1; chunk /= 2) {
        // The time is looked at between runs; once it is up, the remaining sizes end at once and
        // the walk found so far is returned.
        for (size_t at = 0; at + chunk <= walk.size() && within();) {
            std::vector<TOp> shorter = walk;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                          shorter.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            // Any failure counts, also one that differs from the first. After a cut the same place
            // is tried again, as other calls have moved up to it.
            if (!Run(shorter, make).empty())
                walk = shorter;
            else
                at += chunk;
        }
    }
    return walk;
}

// Runs the kept walks first, then either the one file named in the environment or random walks,
// and returns at the first failure. An empty answer means that none failed. The statistics are
// written without a test for nil, so they must be given here.
std::string Explore(const std::string &folder, double seconds, TSessionMaker make, const std::string &failureFile,
                    TStats *stats)
{
    // What the walk showed first is told even when the shrunk walk no longer shows it: a failure
    // that the calls alone do not decide is worth as much to know.
    auto fail = [&](std::vector<TOp> walk, const std::string &origin, const std::string &first) {
        walk = Shrink(walk, make);
        WriteFile(failureFile, "# " + origin + "\n" + Text(walk));
        // Run once more to get the report that belongs to the shortened walk.
        const std::string again = Run(walk, make);
        return origin + " fails " + first + "shrunk to " + std::to_string(walk.size()) + " calls, kept in " +
               failureFile + "\n" + (again.empty() ? "which did not fail again\n" : again);
    };
    // With an error code, a folder that cannot be read gives an empty listing instead of an
    // exception, and the search goes on with no kept walks.
    std::error_code error;
    std::vector<std::filesystem::path> kept;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".walk")
            kept.push_back(entry.path());
    // A directory lists its files in no promised order; sorting makes the same walk fail first
    // each time.
    std::sort(kept.begin(), kept.end());
    for (const std::filesystem::path &file : kept) {
        const std::vector<TOp> walk = ParseWalk(ReadFile(file.string()).value_or(""));
        ++(*stats)["walks"];
        if (const std::string first = Run(walk, make, stats); !first.empty())
            return fail(walk, "the kept walk " + file.filename().string(), first);
    }
    if (const char *file = std::getenv("BRISVEL_WALK_FILE")) {
        const std::vector<TOp> walk = ParseWalk(ReadFile(file).value_or(""));
        ++(*stats)["walks"];
        // Reported as it stands, without shrinking, and no random walks follow.
        return Run(walk, make, stats);
    }
    const char *fixed = std::getenv("BRISVEL_WALK_SEED");
    const auto start = std::chrono::steady_clock::now();
    // Without a fixed seed the clock gives one, cut to 32 bits. The seed is named in the report
    // and in the walk's file.
    uint32_t seed = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                          : static_cast<uint32_t>(start.time_since_epoch().count());
    do {
        const std::vector<TOp> walk = RandomWalk(seed, 150);
        ++(*stats)["walks"];
        // Kept while it runs: a walk that a sanitizer stops is there to replay.
        WriteFile(failureFile, "# the walk of seed " + std::to_string(seed) + "\n" + Text(walk));
        if (const std::string first = Run(walk, make, stats); !first.empty())
            return fail(walk, "the walk of seed " + std::to_string(seed), first);
        // Reached only by a walk that passed, so a file found afterwards belongs to one that
        // failed or was broken off.
        std::remove(failureFile.c_str());
        // A fixed seed runs a single walk. Otherwise the next seed follows until the time is up;
        // that is tested after a walk, so at least one runs even with 0 seconds, and the last may
        // overrun.
        ++seed;
    } while (!fixed && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
    return "";
}

std::string Summary(const TStats &stats)
{
    std::string out;
    // The separator goes in front of all but the first, which gives for example "act 5, check 12".
    for (const auto &[kind, count] : stats)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out;
}

} // namespace walk
