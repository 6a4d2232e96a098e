// Loading and saving a job file of about 100 MB (100,000 jobs, each with a 1 KB block), against
// reading the same bytes raw in one call and building their list, and writing them raw in one
// call. The raw write is flushed to disk like a save.
#include "bench/BenchRatio.h"
#include "jobs/JobFileSession.h"
#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "tests/support/JobFileOnDisk.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int JobCount = 100000;
constexpr int BlockSize = 1024;

const std::string &Folder()
{
    static const std::string folder = platform::ExecutableDirectory();
    return folder;
}
const std::string SourcePath = Folder() + "bench-load.job";
const std::string TargetPath = Folder() + "bench-save.job";

void FillBigList(TPelmoraJobList &list)
{
    for (int i = 0; i < JobCount; ++i) {
        TPelmoraJob *job = list.NewJob(i % 10 == 0);
        job->Name = "Job number " + std::to_string(i);
        job->Enabled = true;
        TPelmoraJobPart *condition = job->AddCondition();
        condition->PluginId = 7;
        condition->Description = "Every 5 seconds";
        TPelmoraJobPart *action = job->AddAction();
        action->PluginId = 9;
        AllocatePartData(*action, BlockSize);
        std::memset(action->DataBlock(), i & 0xFF, BlockSize);
        action->Description = "Append a line to a file";
    }
}

const TPelmoraJobList &BigList()
{
    static TPelmoraJobList *list = [] {
        auto *made = new TPelmoraJobList;
        FillBigList(*made);
        WriteJobFile(*made, SourcePath);
        return made;
    }();
    return *list;
}

size_t FileBytes()
{
    static const size_t size = [] {
        BigList();
        platform::TInputFile file(SourcePath);
        return static_cast<size_t>(file.Size());
    }();
    return size;
}

void LoadJobFileBench(benchmark::State &state)
{
    FileBytes();
    for (auto _ : state) {
        auto list = std::make_unique<TPelmoraJobList>();
        ReadJobFile(*list, SourcePath);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}
BENCHMARK(LoadJobFileBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plug-in's load: the same read, and the version of each job that the session remembers.
void SessionLoadBench(benchmark::State &state)
{
    FileBytes();
    for (auto _ : state) {
        auto list = std::make_unique<TPelmoraJobList>();
        TJobFile file(SourcePath);
        file.Load(*list);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}
BENCHMARK(SessionLoadBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list saved, built again in memory: the floor that the job model's own costs set.
std::unique_ptr<TPelmoraJobList> CopyOfBigList()
{
    const TPelmoraJobList &source = BigList();
    auto list = std::make_unique<TPelmoraJobList>();
    for (int32_t i = 0; i < source.Count(); ++i) {
        const TPelmoraJob &from = *source.At(i);
        TPelmoraJob &job = *list->Append(TPelmoraJob::Make(false));
        job.SetId(from.Id());
        job.Name = from.Name;
        job.Hidden = from.Hidden;
        for (int32_t c = 0; c < from.Conditions.Count(); ++c)
            AssignPart(*job.Conditions.Append(std::make_unique<TPelmoraJobPart>()), *from.Conditions.At(c));
        for (int32_t a = 0; a < from.Actions.Count(); ++a)
            AssignPart(*job.Actions.Append(std::make_unique<TPelmoraJobPart>()), *from.Actions.At(a));
    }
    return list;
}

void BuildListBench(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = CopyOfBigList();
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BuildListBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a load can do: read the file's bytes in one call and build the list they hold.
void RawReadAndBuildBench(benchmark::State &state)
{
    std::vector<char> buffer(FileBytes());
    for (auto _ : state) {
        int file = open(SourcePath.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(file, buffer.data(), buffer.size()));
        close(file);
        auto list = CopyOfBigList();
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(RawReadAndBuildBench)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveJobFileBench(benchmark::State &state)
{
    const TPelmoraJobList &list = BigList();
    for (auto _ : state)
        WriteJobFile(list, TargetPath);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}
BENCHMARK(SaveJobFileBench)->Unit(benchmark::kMillisecond)->UseRealTime();

void RawWriteBench(benchmark::State &state)
{
    std::vector<char> bytes(FileBytes(), 'x');
    for (auto _ : state) {
        int file = open(TargetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        benchmark::DoNotOptimize(write(file, bytes.data(), bytes.size()));
        fsync(file);
        close(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}
BENCHMARK(RawWriteBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the unload does with the list the start read: save it, then destroy it with every job and
// block.
void UnloadBench(benchmark::State &state)
{
    WriteJobFile(BigList(), TargetPath);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<TPelmoraJobList>();
        TJobFile file(TargetPath);
        file.Load(*list);
        state.ResumeTiming();
        file.SaveAtEnd(*list);
        list.reset();
    }
}
BENCHMARK(UnloadBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least an unload can do: one flushed write of the file's bytes over a file of the same size
// on disk, which the save replaces, and destroying the list, which the job model's own costs set.
void UnavoidableBench(benchmark::State &state)
{
    std::vector<char> bytes(FileBytes(), 'x');
    auto write = [&bytes] {
        int file = open(TargetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        benchmark::DoNotOptimize(::write(file, bytes.data(), bytes.size()));
        fsync(file);
        close(file);
    };
    for (auto _ : state) {
        state.PauseTiming();
        unlink(TargetPath.c_str());
        write();
        auto list = std::make_unique<TPelmoraJobList>();
        FillBigList(*list);
        state.ResumeTiming();
        write();
        list.reset();
    }
}
BENCHMARK(UnavoidableBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// A save that finds the file changed by another writer: it reads the file, decides each of the
// 100,000 jobs from three versions, and writes the result.
void MergingSaveBench(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        WriteJobFile(BigList(), TargetPath);
        auto list = std::make_unique<TPelmoraJobList>();
        TJobFile file(TargetPath);
        file.Load(*list);
        list->At(JobCount / 2)->Name += " by me";
        TPelmoraJobList theirs;
        ReadJobFile(theirs, TargetPath);
        theirs.At(1)->Name += " by them";
        WriteJobFile(theirs, TargetPath);
        state.ResumeTiming();
        file.Save(*list);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MergingSaveBench)->Unit(benchmark::kMillisecond)->UseRealTime();

// What such a save cannot do without: read the file into a list (freed again) and write the
// session's list.
void ReadAndWriteBench(benchmark::State &state)
{
    const TPelmoraJobList &list = BigList();
    for (auto _ : state) {
        state.PauseTiming();
        WriteJobFile(list, TargetPath);
        state.ResumeTiming();
        auto disk = std::make_unique<TPelmoraJobList>();
        ReadJobFile(*disk, TargetPath);
        disk.reset();
        WriteJobFile(list, TargetPath);
    }
}
BENCHMARK(ReadAndWriteBench)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool Registered = (RegisterRatio({"Load of a 100 MB job file against one raw read and building its list",
                                        "LoadJobFileBench/real_time", "RawReadAndBuildBench/real_time", 2.0}),
                         RegisterRatio({"The session's load of that file against the same raw read and build",
                                        "SessionLoadBench/real_time", "RawReadAndBuildBench/real_time", 0.7}),
                         RegisterRatio({"Load of a 100 MB job file against building its list in memory",
                                        "LoadJobFileBench/real_time", "BuildListBench/real_time", 2.0}),
                         RegisterRatio({"Save of a 100 MB job file against one raw write, both flushed",
                                        "SaveJobFileBench/real_time", "RawWriteBench/real_time", 2.0}),
                         RegisterRatio({"Unload (save and destroy the list) against its unavoidable work",
                                        "UnloadBench/real_time", "UnavoidableBench/real_time", 1.0 / 0.6}),
                         RegisterRatio({"Save merging 100,000 jobs with another writer's against its read and write",
                                        "MergingSaveBench/real_time", "ReadAndWriteBench/real_time", 1.5}),
                         true);

} // namespace
