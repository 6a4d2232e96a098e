// jobfile: looks into, checks, salvages, builds and edits job files.
//   jobfile export FILE.job > FILE.json   jobfile import FILE.json FILE.job
//   jobfile list FILE.job                 jobfile check FILE.job
//   jobfile enable|disable|remove FILE.job ID   jobfile rename FILE.job ID NAME
// Of a file that is not clean, export and list give every job that can be read, say on stderr
// what they passed over, and fail.
#include "platform/FileStream.h"
#include "tools/jobfile/HeldFile.h"
#include "tools/jobfile/JobEdit.h"
#include "jobs/JobFile.h"
#include "tools/jobfile/JobJson.h"
#include "tools/jobfile/Salvage.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Exit codes besides 0 (done) and 1 (failed): a command line that means nothing, and a file that
// another program holds, which a script may try again later.
constexpr int UsageExit = 2;
constexpr int InUseExit = 3;

int Usage()
{
    std::fprintf(stderr, "usage: jobfile export FILE.job > FILE.json\n"
                         "       jobfile import FILE.json FILE.job\n"
                         "       jobfile list FILE.job\n"
                         "       jobfile check FILE.job\n"
                         "       jobfile enable FILE.job ID\n"
                         "       jobfile disable FILE.job ID\n"
                         "       jobfile rename FILE.job ID NAME\n"
                         "       jobfile remove FILE.job ID\n"
                         "An edit replaces the file in one step; exit 3 when another program holds it.\n");
    return UsageExit;
}

unsigned long long At(uint64_t offset) { return static_cast<unsigned long long>(offset); }

// Says on stderr what was passed over; true when nothing was.
bool Report(const std::string &path, const TPelmoraJobList &list, const TSalvage &salvage)
{
    const char *file = path.c_str();
    for (const TSalvage::TSkip &skip : salvage.Skipped)
        std::fprintf(stderr, "%s: damaged: bytes %llu to %llu skipped, no job record there (at byte %llu, in %s: %s)\n",
                     file, At(skip.From), At(skip.To - 1), At(skip.Why.Offset), skip.Why.Field.c_str(),
                     skip.Why.what());
    if (salvage.Stopped)
        std::fprintf(stderr, "%s: damaged: reading stopped at byte %llu, in %s: %s\n", file,
                     At(salvage.Stopped->Offset), salvage.Stopped->Field.c_str(), salvage.Stopped->what());
    const int32_t counted = salvage.Count > 0 ? salvage.Count : 0;
    if (list.Count() > counted)
        std::fprintf(stderr, "%s: %d jobs found after the %d that the job count names\n", file,
                     static_cast<int>(list.Count() - counted), static_cast<int>(counted));
    if (salvage.Clean(list))
        return true;
    std::fprintf(stderr, "%s: %d jobs read%s\n", file, static_cast<int>(list.Count()),
                 salvage.CutShort ? ", the last of them only up to the damage" : "");
    return false;
}

enum class TRead { Whole, Damaged, NotOpened };

// Reads every job that can be read; says on stderr what could not be.
TRead Load(TPelmoraJobList &list, const std::string &path, TSalvage &salvage, uint64_t &size)
{
    try {
        platform::TInputFile file(path);
        const std::string bytes = ReadWhole(file);
        size = bytes.size();
        salvage = SalvageJobs(list, bytes);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return TRead::NotOpened;
    }
    return Report(path, list, salvage) ? TRead::Whole : TRead::Damaged;
}

int Print(const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

// Prints what could be read, also of a damaged file; fails when the file was not clean.
int Show(const std::string &path, std::string (*form)(const TPelmoraJobList &))
{
    TPelmoraJobList list;
    TSalvage salvage;
    uint64_t size = 0;
    const TRead read = Load(list, path, salvage, size);
    if (read == TRead::NotOpened)
        return 1;
    const int printed = Print(form(list));
    return read == TRead::Whole ? printed : 1;
}

int Check(const std::string &path)
{
    TPelmoraJobList list;
    TSalvage salvage;
    uint64_t size = 0;
    if (Load(list, path, salvage, size) != TRead::Whole)
        return 1;
    std::printf("%s: %d jobs in %llu bytes", path.c_str(), static_cast<int>(list.Count()), At(size));
    if (salvage.Ignored > 0)
        std::printf(", %llu bytes after the last job ignored", At(salvage.Ignored));
    std::printf("\n");
    return 0;
}

// The whole document is read once to check it and count its jobs, then again to write them: only
// one job is held at a time, however long the document.
int Import(const std::string &jsonPath, const std::string &jobPath)
{
    std::ifstream input(jsonPath, std::ios::binary | std::ios::ate);
    std::string json(input ? static_cast<size_t>(input.tellg()) : 0, '\0');
    if (!input || !input.seekg(0) || !input.read(json.data(), static_cast<std::streamsize>(json.size()))) {
        std::fprintf(stderr, "%s: cannot be read\n", jsonPath.c_str());
        return 1;
    }
    int32_t count = 0;
    try {
        ReadJsonJobs(json, [&count](TJobHandle) { ++count; });
    } catch (const TJsonError &error) {
        std::fprintf(stderr, "%s: %s\n", jsonPath.c_str(), error.what());
        return 1;
    }
    try {
        platform::WriteFileWhole(jobPath, [&](platform::TWriteStream &stream) {
            WriteJobCount(stream, count);
            ReadJsonJobs(json, [&stream](TJobHandle job) { WriteJob(*job, stream); });
        });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", jobPath.c_str(), error.what());
        return 1;
    }
    return 0;
}

bool ParseId(const char *text, int32_t &id)
{
    const char *end = text + std::char_traits<char>::length(text);
    auto [stop, error] = std::from_chars(text, end, id);
    return error == std::errc() && stop == end && stop != text;
}

// One edit of the job with the id given; says what it did on stdout, or why not on stderr.
int Edit(const std::string &path, const char *idText, const char *done,
         const std::function<void(TPelmoraJobList &, TPelmoraJob &)> &edit)
{
    int32_t id = 0;
    if (!ParseId(idText, id)) {
        std::fprintf(stderr, "jobfile: the id must be a whole number from -2147483648 to 2147483647, not \"%s\"\n",
                     idText);
        return UsageExit;
    }
    try {
        EditJobFile(path, id, edit);
    } catch (const platform::TFileError &error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return error.Fault == platform::TFileFault::InUse ? InUseExit : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return 1;
    }
    std::printf("%s: job %d %s\n", path.c_str(), static_cast<int>(id), done);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "export")
        return Show(argv[2], JobsToJson);
    if (argc == 3 && command == "list")
        return Show(argv[2], JobsListing);
    if (argc == 3 && command == "check")
        return Check(argv[2]);
    if (argc == 4 && command == "import")
        return Import(argv[2], argv[3]);
    if (argc == 4 && command == "enable")
        return Edit(argv[2], argv[3], "enabled", [](TPelmoraJobList &, TPelmoraJob &job) { job.Enabled = true; });
    if (argc == 4 && command == "disable")
        return Edit(argv[2], argv[3], "disabled", [](TPelmoraJobList &, TPelmoraJob &job) { job.Enabled = false; });
    if (argc == 4 && command == "remove")
        return Edit(argv[2], argv[3], "removed", [](TPelmoraJobList &list, TPelmoraJob &job) { list.Remove(&job); });
    if (argc == 5 && command == "rename") {
        const std::string name = argv[4];
        return Edit(argv[2], argv[3], "renamed", [&name](TPelmoraJobList &, TPelmoraJob &job) { job.Name = name; });
    }
    return Usage();
}
