// Times loading and saving a job file of about 100 MB on the target: the load (the format's, and
// the session's) against reading the same bytes raw in one call and building their list, the save
// against writing them raw in one call (flushed like a save). The cases take turns, best of five
// rounds; prints the ratios of this run.
#include "jobs/JobFileSession.h"
#include "platform/FileStream.h"
#include "tests/support/JobFileOnDisk.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

void BigList(TPelmoraJobList &list)
{
    for (int i = 0; i < 100000; ++i) {
        TPelmoraJob *job = list.NewJob(i % 10 == 0);
        job->Name = "Job number " + std::to_string(i);
        TPelmoraJobPart *condition = job->AddCondition();
        condition->Description = "Every 5 seconds";
        TPelmoraJobPart *action = job->AddAction();
        AllocatePartData(*action, 1024);
        std::memset(action->DataBlock(), i & 0xFF, 1024);
        action->Description = "Append a line to a file";
    }
}

void Report(const char *title, double measured, double baseline)
{
    std::printf("  %-52s %8.1f ms against %7.1f ms: ratio %5.2f (goal <= 2.00: %s)\n", title, measured * 1e3,
                baseline * 1e3, measured / baseline, measured / baseline <= 2.0 ? "met" : "NOT met");
}

} // namespace

int main()
{
    const std::string folder = JobFilePath().substr(0, JobFilePath().size() - std::strlen("vintara.job"));
    const std::string source = folder + "timing-load.job", target = folder + "timing-save.job";
    TPelmoraJobList list;
    BigList(list);
    WriteJobFile(list, source);
    platform::TInputFile sized(source);
    std::vector<char> bytes(static_cast<size_t>(sized.Size()));

    auto load = [&] {
        TPelmoraJobList loaded;
        auto start = TClock::now();
        ReadJobFile(loaded, source);
        return Since(start); // freeing the list is not timed
    };
    // The plug-in's load of the same file: the versions the session remembers are made as it reads.
    auto sessionLoad = [&] {
        TPelmoraJobList loaded;
        TJobFile file(source);
        auto start = TClock::now();
        file.Load(loaded);
        return Since(start);
    };
    auto build = [&] {
        TPelmoraJobList built;
        auto start = TClock::now();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TPelmoraJob &from = *list.At(i);
            TPelmoraJob &job = *built.Append(TPelmoraJob::Make(false));
            job.SetId(from.Id());
            job.Name = from.Name;
            for (int32_t c = 0; c < from.Conditions.Count(); ++c)
                AssignPart(*job.Conditions.Append(std::make_unique<TPelmoraJobPart>()), *from.Conditions.At(c));
            for (int32_t a = 0; a < from.Actions.Count(); ++a)
                AssignPart(*job.Actions.Append(std::make_unique<TPelmoraJobPart>()), *from.Actions.At(a));
        }
        return Since(start);
    };
    auto rawRead = [&] {
        auto start = TClock::now();
        HANDLE file = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(file);
        return Since(start);
    };
    auto save = [&] {
        auto start = TClock::now();
        WriteJobFile(list, target);
        return Since(start);
    };
    auto rawWrite = [&] {
        auto start = TClock::now();
        HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        FlushFileBuffers(file);
        CloseHandle(file);
        return Since(start);
    };
    // Taking turns, a slow moment of the disk or of the machine falls on every case alike.
    double loaded = 1e9, sessionLoaded = 1e9, built = 1e9, read = 1e9, saved = 1e9, written = 1e9;
    for (int round = 0; round < 5; ++round) {
        loaded = std::min(loaded, load());
        sessionLoaded = std::min(sessionLoaded, sessionLoad());
        built = std::min(built, build());
        read = std::min(read, rawRead());
        saved = std::min(saved, save());
        written = std::min(written, rawWrite());
    }
    DeleteFileA(source.c_str());
    DeleteFileA(target.c_str());

    std::printf("Job file of %.1f MB, 100,000 jobs:\n", bytes.size() / 1e6);
    Report("Load against one raw read and building its list", loaded, read + built);
    Report("The session's load against the same raw read and build", sessionLoaded, read + built);
    Report("Load against building its list in memory", loaded, built);
    Report("Save against one raw write, both flushed", saved, written);
    return 0;
}
