// jobfile: looks into, checks, salvages, builds and edits job files; `jobfile --help` says how.
// Of a file that is not clean, export and list give every job that can be read, say on stderr
// what they passed over, and fail.
#include "jobs/JobFile.h"
#include "platform/FileStream.h"
#include "tools/jobfile/HeldFile.h"
#include "tools/jobfile/JobEdit.h"
#include "tools/jobfile/JobJson.h"
#include "tools/jobfile/Salvage.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Exit codes besides 0 (done): a failure, a command line that means nothing, and a file that
// another program holds, which a script may try again later.
constexpr int FailedExit = 1;
constexpr int UsageExit = 2;
constexpr int InUseExit = 3;

const char *const Commands = "usage: jobfile export FILE.job > FILE.json\n"
                             "       jobfile import FILE.json FILE.job\n"
                             "       jobfile list FILE.job\n"
                             "       jobfile check FILE.job\n"
                             "       jobfile enable FILE.job ID\n"
                             "       jobfile disable FILE.job ID\n"
                             "       jobfile set FILE.job ID one-time|remove-after-signal on|off\n"
                             "       jobfile rename FILE.job ID NAME\n"
                             "       jobfile remove FILE.job ID\n"
                             "       jobfile --help\n";

int Help()
{
    std::printf("%s", Commands);
    std::printf("\n"
                "export   every job and part as JSON, blocks in hex\n"
                "import   makes FILE.job anew from the JSON, only when all of it is good\n"
                "list     one line per job and per part\n"
                "check    says whether the scheduler reads the file whole\n"
                "Of a damaged file, export and list give every job that can be read and name on stderr\n"
                "what they passed over. An edit changes the one job with the id ID (as list shows it) and\n"
                "replaces the file in one step; a damaged file is not edited.\n"
                "\n"
                "Exit codes:\n"
                "  0  done\n"
                "  1  failed, and stderr says why: the file cannot be read or written, it is damaged\n"
                "     (export and list have still given the jobs they could read), no job or more\n"
                "     than one job has the id, or the JSON is not good\n"
                "  2  the command line means nothing\n"
                "  3  another program holds the file: nothing was written, try again later\n");
    return std::fflush(stdout) == 0 ? 0 : FailedExit;
}

int Usage()
{
    std::fprintf(stderr, "%sjobfile --help says more.\n", Commands);
    return UsageExit;
}

// Says why a command failed, naming the file as it was given.
int Failed(const std::string &path, const std::exception &error)
{
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
    auto *fileError = dynamic_cast<const platform::TFileError *>(&error);
    return fileError && fileError->Fault == platform::TFileFault::InUse ? InUseExit : FailedExit;
}

unsigned long long At(uint64_t offset) { return static_cast<unsigned long long>(offset); }

// Says on stderr what was passed over; true when nothing was.
bool Report(const std::string &path, const TSalvage &salvage)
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
    if (salvage.Jobs > counted)
        std::fprintf(stderr, "%s: %d jobs found after the %d that the job count names\n", file,
                     static_cast<int>(salvage.Jobs - counted), static_cast<int>(counted));
    if (salvage.Clean())
        return true;
    std::fprintf(stderr, "%s: %d jobs read%s\n", file, static_cast<int>(salvage.Jobs),
                 salvage.CutShort ? ", the last of them only up to the damage" : "");
    return false;
}

// The bytes of the job file, or nothing when it cannot be read; `failed` then holds the exit code.
std::optional<std::string> ReadJobBytes(const std::string &path, int &failed)
{
    try {
        platform::TInputFile file(path);
        return ReadWhole(file);
    } catch (const std::exception &error) {
        failed = Failed(path, error);
        return std::nullopt;
    }
}

using TTake = std::function<void(const TPelmoraJob &)>;

// Hands every job that can be read to `take` and says on stderr what could not be read; true when
// the file is clean.
bool Salvaged(const std::string &path, const std::string &bytes, const TTake &take, TSalvage &salvage)
{
    salvage = SalvageJobs(bytes, take);
    return Report(path, salvage);
}

bool Print(const std::string &text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

// What was read is printed also of a damaged file, which fails all the same.
int Printed(bool clean, bool printed) { return printed && std::fflush(stdout) == 0 && clean ? 0 : FailedExit; }

// The JSON goes out job by job as the jobs are read: the tool holds the file's bytes and one job.
int Export(const std::string &path)
{
    int failed = 0;
    const std::optional<std::string> bytes = ReadJobBytes(path, failed);
    if (!bytes)
        return failed;
    bool printed = true;
    TJsonJobsWriter writer([&printed](const std::string &piece) { printed = Print(piece) && printed; });
    TSalvage salvage;
    const bool clean = Salvaged(
        path, *bytes, [&writer](const TPelmoraJob &job) { writer.Add(job); }, salvage);
    writer.Finish();
    return Printed(clean, printed);
}

int List(const std::string &path)
{
    int failed = 0;
    const std::optional<std::string> bytes = ReadJobBytes(path, failed);
    if (!bytes)
        return failed;
    std::string lines;
    int32_t position = 0;
    TSalvage salvage;
    const bool clean = Salvaged(
        path, *bytes, [&](const TPelmoraJob &job) { lines += JobLines(++position, job); }, salvage);
    return Printed(clean, Print(JobCountLine(salvage.Jobs) + lines));
}

int Check(const std::string &path)
{
    int failed = 0;
    const std::optional<std::string> bytes = ReadJobBytes(path, failed);
    if (!bytes)
        return failed;
    TSalvage salvage;
    if (!Salvaged(
            path, *bytes, [](const TPelmoraJob &) {}, salvage))
        return FailedExit;
    std::printf("%s: %d jobs in %llu bytes", path.c_str(), static_cast<int>(salvage.Jobs), At(bytes->size()));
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
        return FailedExit;
    }
    int32_t count = 0;
    try {
        ReadJsonJobs(json, [&count](TJobHandle) { ++count; });
    } catch (const TJsonError &error) {
        return Failed(jsonPath, error);
    }
    try {
        platform::WriteFileWhole(jobPath, [&](platform::TWriteStream &stream) {
            WriteJobCount(stream, count);
            ReadJsonJobs(json, [&stream](TJobHandle job) { WriteJob(*job, stream); });
        });
    } catch (const std::exception &error) {
        return Failed(jobPath, error);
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
    } catch (const std::exception &error) {
        return Failed(path, error);
    }
    std::printf("%s: job %d %s\n", path.c_str(), static_cast<int>(id), done);
    return 0;
}

// The flags of a job that `set` changes, by the names the command line gives them.
struct TSetting {
    const char *Name;
    bool TPelmoraJob::*Flag;
};
const TSetting Settings[] = {{"one-time", &TPelmoraJob::OneTime},
                             {"remove-after-signal", &TPelmoraJob::RemoveAfterSignal}};

int Set(const std::string &path, const char *idText, const std::string &name, const std::string &value)
{
    const TSetting *setting = nullptr;
    for (const TSetting &each : Settings)
        if (name == each.Name)
            setting = &each;
    if (!setting) {
        std::fprintf(stderr, "jobfile: the setting is one-time or remove-after-signal, not \"%s\"\n", name.c_str());
        return UsageExit;
    }
    if (value != "on" && value != "off") {
        std::fprintf(stderr, "jobfile: a setting is on or off, not \"%s\"\n", value.c_str());
        return UsageExit;
    }
    const bool on = value == "on";
    const std::string done = name + " " + value;
    return Edit(path, idText, done.c_str(),
                [setting, on](TPelmoraJobList &, TPelmoraJob &job) { job.*(setting->Flag) = on; });
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (command == "--help" || command == "-h"))
        return Help();
    if (argc == 3 && command == "export")
        return Export(argv[2]);
    if (argc == 3 && command == "list")
        return List(argv[2]);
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
    if (argc == 6 && command == "set")
        return Set(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && command == "rename") {
        const std::string name = argv[4];
        return Edit(argv[2], argv[3], "renamed", [&name](TPelmoraJobList &, TPelmoraJob &job) { job.Name = name; });
    }
    return Usage();
}
