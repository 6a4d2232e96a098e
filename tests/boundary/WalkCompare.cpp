/*
 * Sets what the scheduler hands out through its interfaces beside the reference model and words
 * the first mismatch as text. Difference looks at the watcher and directory references, then at
 * the list, going down through JobDifference to PartDifference, and the levels above put the
 * position in front of the text from below. LearnStamps has to run before it, because it fills in
 * the stamps that JobDifference compares. CheckFileAfterUnload works on the files left by a stop.
 * Those two report through the model's Problem, Difference through its result.
 */
#include "tests/boundary/WalkCompare.h"

#include "platform/GlobalMem.h"

#include <algorithm>

namespace walk {

namespace {

// Where a file's bytes part from the model's.
std::string FileDifference(const std::optional<std::string> &bytes, const std::optional<std::string> &model)
{
    // Callers come here only when the two differ, so at least one side has a file and the text
    // names the side without one.
    if (!bytes || !model)
        return std::string(bytes ? "is there" : "is missing") + ", model: " + (model ? "a file" : "none");
    // The search stops at the end of the shorter text. When 10 bytes are the beginning of the
    // other's 12, they part at byte 10.
    const auto parted = std::mismatch(bytes->begin(), bytes->end(), model->begin(), model->end());
    return "has " + std::to_string(bytes->size()) + " bytes, the model's " + std::to_string(model->size()) +
           "; they part at byte " + std::to_string(parted.first - bytes->begin());
}

std::string PartDifference(const TModel &model, IJobPart *part, const TMPart &expected)
{
    if (part != expected.Intf)
        return "another part at its place";
    // A size of 0 or less, or a nil block, reads as the empty text, which is how the model keeps a
    // part without a block.
    int32_t size = -1;
    void *data = nullptr;
    part->GetData(&size, &data);
    const std::string held = size > 0 && data ? std::string(static_cast<char *>(data), static_cast<size_t>(size)) : "";
    if (part->GetPluginId() != expected.Plugin || part->GetFunctionIndex() != expected.Function ||
        (part->GetMandatory() != 0) != expected.Mandatory || held != expected.Data)
        return "its settings differ";
    // The reference taken by GetCondition or GetAction, the walk's own, and one more now.
    const auto holders = static_cast<uint32_t>(std::count(model.Held.begin(), model.Held.end(), part));
    // The count can be read only from what AddRef answers, so one reference is taken and given
    // back at once. A part held twice by the walk must answer 4: two in Held, one from the getter
    // in JobDifference and this one.
    const uint32_t counted = part->AddRef();
    part->Release();
    if (counted != holders + 2)
        return "reference count " + std::to_string(static_cast<int32_t>(counted) - 2) + " with " +
               std::to_string(holders) + " references held";
    return "";
}

std::string JobDifference(const TModel &model, IJobList *list, int32_t position, const TMJob &expected)
{
    IJob *job = list->GetJob(position);
    if (job != expected.Intf)
        return "another job at its place";
    platform::TOwnedText name(job->GetName());
    if (job->GetId() != expected.Id)
        return "id " + std::to_string(job->GetId()) + ", model " + std::to_string(expected.Id);
    // Ids may repeat, since a written file can hold two jobs with the same one. The lookup must
    // then answer the job nearest the front. The search finds at least `expected` itself, so
    // `first` is set.
    const TMJob *first = nullptr;
    for (const TMJob &other : model.Jobs)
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
    // Equal counts come first, so that the loop below covers the parts of both sides and an extra
    // one cannot go unnoticed.
    if (job->GetConditionCount() != static_cast<int32_t>(expected.Conditions.size()) ||
        job->GetActionCount() != static_cast<int32_t>(expected.Actions.size()))
        return "counts " + std::to_string(job->GetConditionCount()) + "/" + std::to_string(job->GetActionCount()) +
               ", model " + std::to_string(expected.Conditions.size()) + "/" + std::to_string(expected.Actions.size());
    for (int which = 0; which < 2; ++which) {
        const std::vector<TMPart> &parts = which == 0 ? expected.Conditions : expected.Actions;
        for (size_t k = 0; k < parts.size(); ++k) {
            IJobPart *part =
                which == 0 ? job->GetCondition(static_cast<int32_t>(k)) : job->GetAction(static_cast<int32_t>(k));
            std::string difference = PartDifference(model, part, parts[k]);
            // The getter's reference is given back only now because PartDifference counts it, and
            // before the return so that a difference does not keep it.
            if (part)
                part->Release();
            if (!difference.empty())
                return std::string(which == 0 ? "condition " : "action ") + std::to_string(k) + ": " + difference;
        }
    }
    return "";
}

} // namespace

IJobSetup *SetupOf(IJob *job)
{
    void *setup = nullptr;
    job->QueryInterface(IID_IJobSetup, &setup);
    return static_cast<IJobSetup *>(setup);
}

std::string Calls(const char *title, const std::vector<std::string> &calls)
{
    std::string out = title;
    for (const std::string &call : calls)
        out += call + "; ";
    return out + "\n";
}

void LearnStamps(TModel &model)
{
    std::map<int, SYSTEMTIME> byGroup;
    for (TMJob &job : model.Jobs) {
        // Zero means that the job has no new stamp to learn. Jobs that share another number must
        // share one stamp.
        if (!job.StampGroup)
            continue;
        const SYSTEMTIME *stamp = job.Intf->GetLastSignaled();
        if (!stamp || stamp->wYear == 0) {
            model.Problem = "#" + std::to_string(job.Serial) + " was signaled but carries no stamp";
            return;
        }
        // The first job of a group sets the group's stamp and the later ones are held against it.
        auto [at, fresh] = byGroup.emplace(job.StampGroup, *stamp);
        if (!fresh && !Same(at->second, *stamp)) {
            model.Problem = "jobs signaled in one tick carry different stamps";
            return;
        }
        // From here on the stamp is an ordinary expected value: with the group cleared, a later
        // change without a signal shows up in JobDifference.
        job.Stamp = *stamp;
        job.StampGroup = 0;
    }
}

std::string Difference(const TModel &model, const TSchedulerSide &side)
{
    for (size_t w = 0; w < side.Pool.size(); ++w) {
        int registrations = 0;
        // A watcher added twice to one job counts twice, so the registrations are counted over the
        // lists and not over the jobs.
        for (const TMJob &job : model.Jobs)
            registrations +=
                static_cast<int>(std::count(job.Watchers.begin(), job.Watchers.end(), static_cast<int>(w)));
        if (side.Pool[w].Refs != registrations)
            return "watcher w" + std::to_string(w) + " holds " + std::to_string(side.Pool[w].Refs) +
                   " references, model " + std::to_string(registrations);
    }
    if (side.Directory.Outstanding() !=
            (model.HasList && !model.NoDirectory ? side.Session.DirectoryReferencesWhileLoaded() : 0) ||
        side.Directory.OverReleased())
        return "the directory's objects are not given back as they were taken: " +
               std::to_string(side.Directory.Outstanding()) + " references out";
    IJobList *list = model.IsRunning ? side.Session.Gate() : nullptr;
    // A start that failed still counts as running, and then the gate must answer nil.
    if (!model.HasList)
        return list ? "ControlGate hands out a list without a start" : "";
    if (!list)
        return "ControlGate hands out nil";
    if (list->GetCount() != static_cast<int32_t>(model.Jobs.size()))
        return "count " + std::to_string(list->GetCount()) + ", model " + std::to_string(model.Jobs.size());
    for (size_t i = 0; i < model.Jobs.size(); ++i) {
        std::string difference = JobDifference(model, list, static_cast<int32_t>(i), model.Jobs[i]);
        if (!difference.empty())
            return "job " + std::to_string(i) + " (#" + std::to_string(model.Jobs[i].Serial) + "): " + difference;
    }
    return "";
}

void CheckFileAfterUnload(TModel &model, const TFileModel &file, const TSchedulerSide &side)
{
    if (!model.Problem.empty())
        return;
    const std::string path = side.Session.FilePath();
    const std::optional<std::string> bytes = ReadFile(path);
    if (bytes != file.Bytes) {
        model.Problem = "after the unload the job file " + FileDifference(bytes, file.Bytes) + "\n  the model's jobs:";
        for (const TMJob &job : file.Jobs)
            model.Problem +=
                " #" + std::to_string(job.Serial) + " id " + std::to_string(job.Id) + " '" + job.Name + "';";
        return;
    }
    // Names beyond the model's copies must have no file. With two copies kept, 1 and 2 are
    // compared byte for byte and the rest, up to KeptNames, must be missing.
    for (size_t n = 1; n <= KeptNames; ++n) {
        const std::optional<std::string> kept = ReadFile(KeptName(path, n));
        const std::optional<std::string> expected =
            n <= file.Kept.size() ? std::optional<std::string>(file.Kept[n - 1]) : std::nullopt;
        if (kept != expected) {
            model.Problem = "copy " + std::to_string(n) + " beside the job file " + FileDifference(kept, expected);
            return;
        }
    }
    const int held = side.Session.HostReferences() + side.Control.Refs + side.Directory.Outstanding();
    if (held != 0)
        model.Problem = std::to_string(held) + " references to the host's objects are still held after the stop";
}

} // namespace walk
