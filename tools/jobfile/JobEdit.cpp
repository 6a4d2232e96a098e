#include "tools/jobfile/JobEdit.h"

#include "jobs/JobFile.h"
#include "tools/jobfile/HeldFile.h"

namespace {

const char *const MakeClean = "; make a clean file of it first (jobfile export, then import)";

// The jobs of a file that the scheduler reads whole, with nothing after them: a save of the list
// then keeps every byte of the file's content.
void LoadClean(TPelmoraJobList &list, const std::string &bytes)
{
    platform::TMemorySource source(bytes.data(), bytes.size());
    platform::TReadStream stream(source);
    try {
        LoadJobs(list, stream);
    } catch (const TJobFileDamage &damage) {
        throw TEditRefused("the file is damaged at byte " + std::to_string(damage.Offset) + MakeClean);
    }
    if (stream.Remaining() > 0)
        throw TEditRefused("the file holds " + std::to_string(stream.Remaining()) + " bytes after its last job" +
                           MakeClean);
}

} // namespace

void EditJobFile(const std::string &path, int32_t id, const std::function<void(TPelmoraJobList &, TPelmoraJob &)> &edit)
{
    THeldFile held(path);
    TPelmoraJobList list;
    LoadClean(list, held.Bytes());
    TPelmoraJob *job = list.FindJobById(id);
    if (!job)
        throw TEditRefused("no job has the id " + std::to_string(id));
    int32_t holders = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        holders += list.At(i)->Id() == id;
    if (holders > 1)
        throw TEditRefused(std::to_string(holders) + " jobs have the id " + std::to_string(id) +
                           "; edit them through jobfile export and import");
    edit(list, *job);
    held.RequireUnchanged();
    platform::WriteFileWhole(
        path, [&list](platform::TWriteStream &stream) { SaveJobs(list, stream); },
        [&held](platform::TReplacementFile &file) { held.Replace(file); });
}
