// How the memory of `jobfile export` grows with the file: the tool holds the file's bytes and one
// job, so a file larger by some megabytes needs at most twice as many more. Measured on the tool
// itself, as a process of its own, for two sizes in one run.
#include "tests/jobfile/JobFileSupport.h"

#include "platform/ExePath.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Jobs with a 1 KB block each, as many as make about `megabytes` MB.
std::string FileOf(int megabytes)
{
    TPelmoraJobList list;
    const std::string block(1024, '\x5a');
    for (int32_t i = 0; i < megabytes * 1000; ++i) {
        TPelmoraJob *job = list.NewJob(false);
        job->Name = "job " + std::to_string(i);
        TPelmoraJobPart *part = job->AddCondition();
        GiveBlock(*part, block);
        part->Description = "a condition with a block";
    }
    return SaveToBytes(list);
}

constexpr const char *TimeTool = "/usr/bin/time"; // Debian's package time

// The peak resident size of the export of `path`, in bytes; its output is dropped. A process
// keeps the peak of the one it was started from (this large test), so the tool is started and
// measured by a small one of its own.
uint64_t ExportPeak(const std::string &path)
{
    // The sanitizers keep freed memory aside for a while, which would count every job ever read.
    std::vector<std::string> settings;
    for (char **each = environ; *each; ++each)
        if (std::string(*each).rfind("ASAN_OPTIONS=", 0) != 0)
            settings.push_back(*each);
    const char *asan = std::getenv("ASAN_OPTIONS");
    settings.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=0");
    std::vector<char *> env;
    for (std::string &setting : settings)
        env.push_back(setting.data());
    env.push_back(nullptr);

    const std::string peakFile = path + ".peak";
    std::vector<std::string> args = {TimeTool, "-f", "%M", "-o", peakFile, JOBFILE_TOOL, "export", path};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, TimeTool, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child); // the export of a file written just now ends
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export of " << path << " failed";
    uint64_t kilobytes = 0;
    std::ifstream(peakFile) >> kilobytes;
    std::remove(peakFile.c_str());
    return kilobytes * 1024;
}

} // namespace

TEST(ExportMemory, GrowsAtMostTwiceAsFastAsTheFile)
{
    if (access(TimeTool, X_OK) != 0)
        GTEST_SKIP() << TimeTool << " is missing";
    const std::string folder = platform::ExecutableDirectory();
    const std::string small = folder + "export-small.job", large = folder + "export-large.job";
    const std::string smallBytes = FileOf(8), largeBytes = FileOf(24);
    std::ofstream(small, std::ios::binary) << smallBytes;
    std::ofstream(large, std::ios::binary) << largeBytes;
    const uint64_t smallPeak = ExportPeak(small), largePeak = ExportPeak(large);
    std::remove(small.c_str());
    std::remove(large.c_str());
    const double fileGrowth = static_cast<double>(largeBytes.size() - smallBytes.size());
    const double growth = static_cast<double>(largePeak) - static_cast<double>(smallPeak);
    std::printf("export peaks: %.1f MB for %.1f MB, %.1f MB for %.1f MB: %.2f bytes more per byte more\n",
                smallPeak / 1e6, smallBytes.size() / 1e6, largePeak / 1e6, largeBytes.size() / 1e6,
                growth / fileGrowth);
    EXPECT_LE(growth, 2 * fileGrowth);
}
