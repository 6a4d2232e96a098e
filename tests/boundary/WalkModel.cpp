/*
 * Plays a tick over the model's jobs and appends to Expected, in order, a line for each check,
 * action, question and notice it foresees. Tick evaluates a job's conditions, performs its
 * actions, then stamps it and perhaps removes it. What a part does is read from its data block: a
 * behaviour byte and a serial. Actions and watchers can delete or add jobs midway, so code that
 * runs across them holds serials and calls Find again.
 */
#include "tests/boundary/WalkModel.h"

#include <cstring>

namespace walk {

std::string Block(TBehaviour behaviour, int serial, size_t filler)
{
    std::string block(1, static_cast<char>(behaviour));
    for (int i = 0; i < 4; ++i)
        block += static_cast<char>((static_cast<uint32_t>(serial) >> (8 * i)) & 0xFF);
    return block + std::string(filler, 'f');
}

// Data too short to hold the behaviour and the serial counts as Nothing; the modulo brings any
// other first byte into the enum's range.
TBehaviour BehaviourOf(const std::string &data)
{
    return data.size() >= 5
               ? static_cast<TBehaviour>(static_cast<uint8_t>(data[0]) % static_cast<uint8_t>(TBehaviour::Count))
               : TBehaviour::Nothing;
}

int SerialOf(const std::string &data)
{
    if (data.size() < 5)
        return 0;
    uint32_t serial = 0;
    for (int i = 3; i >= 0; --i)
        serial = serial << 8 | static_cast<uint8_t>(data[static_cast<size_t>(1 + i)]);
    return static_cast<int>(serial);
}

// SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes is comparing fields.
bool Same(const SYSTEMTIME &a, const SYSTEMTIME &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each choice takes its own bits of `c`. For 0x116: plugin index 2 (Inactive), function index 1,
// mandatory, behaviour 0, and a block without filler, as bits 8 to 10 are not zero; were they
// zero, the data would be empty.
void Shape(TMPart &part, uint32_t c, int serial)
{
    const uint16_t plugins[] = {Active, Active, Inactive, Missing};
    const uint16_t functions[] = {0, 1, 0, 5};
    part.Plugin = plugins[c & 3];
    part.Function = functions[(c >> 2) & 3];
    part.Mandatory = (c >> 4) & 1;
    const auto behaviour = static_cast<TBehaviour>(((c >> 5) & 7) % static_cast<uint32_t>(TBehaviour::Count));
    part.Data = ((c >> 8) & 7) == 0 ? std::string() : Block(behaviour, serial, ((c >> 11) & 3) % 3 * 3);
}

// Delete does not itself take a serial out of this map, so an answer here does not prove the job
// is still in Jobs; Find does.
IJob *TModel::IntfOfSerial(int serial) const
{
    auto found = IntfBySerial.find(serial);
    return found == IntfBySerial.end() ? nullptr : found->second;
}

std::string TModel::SerialText(IJob *job) const
{
    auto found = SerialByIntf.find(job);
    return found == SerialByIntf.end() ? "#?" : "#" + std::to_string(found->second);
}

// The pointer goes into the Jobs vector: an Append or a Delete can invalidate it.
TMJob *TModel::Find(int serial)
{
    auto found = std::find_if(Jobs.begin(), Jobs.end(), [serial](const TMJob &j) { return j.Serial == serial; });
    return found == Jobs.end() ? nullptr : &*found;
}

void TModel::Delete(int serial)
{
    TMJob *job = Find(serial);
    if (!job)
        return;
    // The notices quote the name and the part counts, so they are written before the erase. A
    // watcher listed twice is told twice.
    for (int w : job->Watchers)
        Expected.push_back("told w" + std::to_string(w) + " #" + std::to_string(serial) + " '" + job->Name + "' " +
                           std::to_string(job->Conditions.size()) + "/" + std::to_string(job->Actions.size()));
    for (const std::vector<TMPart> *parts : {&job->Conditions, &job->Actions})
        for (const TMPart &part : *parts)
            ForgetHeld(part.Intf);
    Stale.push_back(job->Intf);
    Jobs.erase(Jobs.begin() + (job - Jobs.data()));
}

// The job must exist on entry. The watchers are copied because an answer may remove one from the
// list or delete the job itself; the first refusal ends the asking.
bool TModel::CanDelete(int serial)
{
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
            // If others are still to be asked, the next round finds no job and answers false.
            // After the last watcher the answer can be true, and the caller's Delete then does
            // nothing.
            Delete(serial);
        }
        if (!behaviour.Allow)
            return false;
    }
    return true;
}

// The order of conditions matters. One that holds sets the result, an unavailable optional one
// clears it, and an available optional one that does not hold leaves it alone. So "holds,
// unavailable" is not met, while "unavailable, holds" is. No conditions at all means not met.
TModel::TEvaluation TModel::Evaluate(const TMJob &job)
{
    bool met = false;
    for (const TMPart &part : job.Conditions) {
        bool holds = false;
        if (Available(part)) {
            // A clone's blocks name the job they were copied from.
            const int tag = SerialOf(part.Data);
            Expected.push_back("check #" + std::to_string(tag) +
                               (IntfOfSerial(tag) && tag != job.Serial ? " with another record" : ""));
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

// False only when an action faults. A job deleted by its own action ends the loop with true, and
// Tick notices the loss by its own Find.
bool TModel::Perform(int serial)
{
    const size_t count = Find(serial)->Actions.size();
    for (size_t i = 0; i < count; ++i) {
        TMJob *job = Find(serial);
        if (!job)
            return true;
        const TMPart action = job->Actions[i];
        if (!Available(action))
            continue;
        const int tag = SerialOf(action.Data);
        Expected.push_back("act #" + std::to_string(tag));
        switch (BehaviourOf(action.Data)) {
        case TBehaviour::Faults:
            return false;
        case TBehaviour::DeletesJob:
            if (IntfOfSerial(tag))
                Delete(tag);
            break;
        case TBehaviour::NestedTick:
            // The job being performed is in Signaling, so the nested pass skips it instead of
            // recursing into it again.
            Tick();
            break;
        case TBehaviour::ReplacesJob:
            if (IntfOfSerial(tag))
                Delete(tag);
            // The new job goes to the end of Jobs, but a pass already running does not visit it,
            // since its serials were collected beforehand.
            if (MadeUsed < MadeInCall.size())
                Append(MadeInCall[MadeUsed++]);
            break;
        default:
            break;
        }
    }
    return true;
}

void TModel::Tick()
{
    // Kept in a local because a nested tick raises StampGroups: if the outer tick has 5 and the
    // nested one 6, the outer one's jobs still get 5.
    const int group = ++StampGroups;
    std::vector<int> pass;
    for (const TMJob &job : Jobs)
        pass.push_back(job.Serial);
    for (int serial : pass) {
        TMJob *job = Find(serial);
        // Evaluate comes last because it writes to Expected: a disabled or already signaling job
        // must leave no check line.
        if (!job || !job->Enabled || std::find(Signaling.begin(), Signaling.end(), serial) != Signaling.end() ||
            Evaluate(*job) != TEvaluation::Met)
            continue;
        Signaling.push_back(serial);
        const bool performed = Perform(serial);
        Signaling.pop_back();
        job = Find(serial);
        // After a fault the job gets no stamp, and a OneTime job stays enabled for a later tick.
        if (!performed || !job)
            continue;
        job->StampGroup = group;
        if (job->OneTime)
            job->Enabled = false;
        if (!job->Enabled && job->RemoveAfterSignal && CanDelete(serial))
            Delete(serial);
    }
}

void TModel::Learn(const TMJob &job)
{
    IntfBySerial[job.Serial] = job.Intf;
    SerialByIntf[job.Intf] = job.Serial;
}

void TModel::Append(IJob *job)
{
    if (!job) {
        Problem = "NewJob answered nil";
        return;
    }
    TMJob made;
    made.Serial = ++NextSerial;
    made.Intf = job;
    made.Id = job->GetId();
    // Looked up before the push_back, or the new job would match its own id. A bad id sets
    // Problem, yet the job is still added.
    const bool taken = std::any_of(Jobs.begin(), Jobs.end(), [&](const TMJob &j) { return j.Id == made.Id; });
    if (made.Id < 0 || made.Id == 2147483647 || taken)
        Problem = "NewJob gave the id " + std::to_string(made.Id);
    Jobs.push_back(made);
    Learn(made);
}

// Counts through the conditions, then the actions: with 2 and 3 of them, pick 9 gives 4, the
// action at index 2. Without parts the result is null and `condition` is left untouched.
TMPart *TModel::PartOf(TMJob &job, uint32_t pick, bool *condition)
{
    const size_t total = job.Conditions.size() + job.Actions.size();
    if (total == 0)
        return nullptr;
    const size_t n = pick % total;
    if (condition)
        *condition = n < job.Conditions.size();
    return n < job.Conditions.size() ? &job.Conditions[n] : &job.Actions[n - job.Conditions.size()];
}

// Matches by address, so `part` must be the element inside `job`; a copy of it gives "?".
std::string TModel::PartText(const TMJob &job, const TMPart &part)
{
    for (int which = 0; which < 2; ++which) {
        const std::vector<TMPart> &parts = which == 0 ? job.Conditions : job.Actions;
        for (size_t i = 0; i < parts.size(); ++i)
            if (&parts[i] == &part)
                return std::string(which == 0 ? "condition " : "action ") + std::to_string(i) + " of #" +
                       std::to_string(job.Serial);
    }
    return "?";
}

} // namespace walk
