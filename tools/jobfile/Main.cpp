// jobfile: looks into, checks and builds job files.
//   jobfile export FILE.job > FILE.json   jobfile import FILE.json FILE.job
//   jobfile list FILE.job                 jobfile check FILE.job
// Of a damaged file, export and list give every job read before the damage, then fail.
#include "FileStream.h"
#include "JobFile.h"
#include "JobJson.h"

#include <cstdio>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: jobfile export FILE.job > FILE.json\n"
                         "       jobfile import FILE.json FILE.job\n"
                         "       jobfile list FILE.job\n"
                         "       jobfile check FILE.job\n");
    return 2;
}

enum class TRead { Whole, Damaged, NotOpened };

struct TExtent {
    uint64_t FileSize = 0;
    uint64_t BytesRead = 0;
};

// Reads as much of the file as it can; the jobs read before any damage stay in the list. Says on
// stderr where and why reading stopped.
TRead Load(TPelmoraJobList &list, const std::string &path, TExtent &extent)
{
    try {
        platform::TInputFile file(path);
        platform::TReadStream stream(file);
        extent.FileSize = file.Size();
        try {
            LoadJobs(list, stream);
        } catch (const TJobFileDamage &damage) {
            std::fprintf(stderr, "%s: damaged: reading stopped at byte %llu, in %s: %s\n", path.c_str(),
                         static_cast<unsigned long long>(damage.Offset), damage.Field.c_str(), damage.what());
            std::fprintf(stderr, "%s: %d jobs read before the damage%s\n", path.c_str(), static_cast<int>(list.Count()),
                         list.Count() > 0 ? ", the last of them only up to it" : "");
            return TRead::Damaged;
        }
        extent.BytesRead = stream.Position();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return TRead::NotOpened;
    }
    return TRead::Whole;
}

int Print(const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

// Prints what could be read, also of a damaged file; fails when the file was not read whole.
int Show(const std::string &path, std::string (*form)(const TPelmoraJobList &))
{
    TPelmoraJobList list;
    TExtent extent;
    const TRead read = Load(list, path, extent);
    if (read == TRead::NotOpened)
        return 1;
    const int printed = Print(form(list));
    return read == TRead::Whole ? printed : 1;
}

int Check(const std::string &path)
{
    TPelmoraJobList list;
    TExtent extent;
    const TRead read = Load(list, path, extent);
    if (read != TRead::Whole)
        return 1;
    std::printf("%s: %d jobs in %llu bytes", path.c_str(), static_cast<int>(list.Count()),
                static_cast<unsigned long long>(extent.FileSize));
    if (extent.BytesRead < extent.FileSize)
        std::printf(", %llu bytes after the last job ignored",
                    static_cast<unsigned long long>(extent.FileSize - extent.BytesRead));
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
        platform::TReplacementFile file(jobPath);
        platform::TWriteStream stream(file);
        WriteJobCount(stream, count);
        ReadJsonJobs(json, [&stream](TJobHandle job) { WriteJob(*job, stream); });
        stream.Flush();
        file.Commit();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", jobPath.c_str(), error.what());
        return 1;
    }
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
    return Usage();
}
