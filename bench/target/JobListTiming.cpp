// Times the job list through the real DLL under Wine, as another plug-in and the host reach it:
// deleting 100,000 jobs against creating them (with fresh ids, and with one id shared by all),
// NewJob on a long list against an empty one, and the unload of a 100 MB job file against the work
// no implementation can avoid. Each case runs several rounds; the ratios use the medians of this
// run, and the spread (lowest to highest round) is printed with them.
extern "C" {
#include "tests/dll/BrisvelDll.h"
}
#include "bench/target/Seconds.h"
#include "tests/dll/FakeHost.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Many = 100000;
constexpr int Burst = 1000;
constexpr int Rounds = 5;
constexpr int BlockSize = 1024;

struct TSpread {
    double Median, Low, High;
};

// `round` answers the seconds of the part it times.

std::string Folder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}
const std::string JobFile = Folder() + "vintara.job";

// The DLL loaded and started over whatever job file lies beside this program.
class TScheduler {
public:
    TScheduler() : Dll(BrisvelLoad())
    {
        FakeHostInit(&Host);
        BrisvelStart(&Dll, &Host.Host);
        Dll.ControlGate(&List);
    }
    ~TScheduler()
    {
        if (List)
            Unload();
        BrisvelFree(&Dll);
        FakeHostDone(&Host);
    }
    // Timed by the caller; the job list is gone afterwards.
    void Unload()
    {
        List = nullptr;
        Dll.UnloadPlugin(0);
    }
    IJobList *Jobs() const { return List; }
    // Every job, in list order.
    std::vector<IJob *> All() const
    {
        std::vector<IJob *> jobs;
        for (int32_t i = 0, count = List->GetCount(); i < count; ++i)
            jobs.push_back(List->GetJob(i));
        return jobs;
    }
    double Create(int count) const
    {
        const double start = Now();
        for (int i = 0; i < count; ++i)
            List->NewJob();
        return Now() - start;
    }
    double Delete(const std::vector<IJob *> &jobs) const
    {
        const double start = Now();
        for (IJob *job : jobs)
            List->DeleteJob(job);
        return Now() - start;
    }

private:
    FakeHost Host;
    BrisvelDll Dll;
    IJobList *List = nullptr;
};

// One WriteFile and FlushFileBuffers of the bytes into a file created anew.
void WriteBytes(const std::string &path, const std::vector<char> &bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}

std::vector<char> ReadBytes(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<char> bytes(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return bytes;
}

template <class T> void Put(std::vector<char> &bytes, T value)
{
    const char *p = reinterpret_cast<const char *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}
void PutText(std::vector<char> &bytes, const std::string &text)
{
    Put<int32_t>(bytes, static_cast<int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Records of version 0: every job loads with id 0.
std::vector<char> SharedIdFile()
{
    std::vector<char> bytes;
    Put<int32_t>(bytes, Many);
    for (int i = 0; i < Many; ++i) {
        Put<int32_t>(bytes, 0); // version
        Put<uint8_t>(bytes, 0); // enabled
        PutText(bytes, "Job " + std::to_string(i));
        bytes.insert(bytes.end(), 3 + 16, '\0'); // flags and LastSignaled
        Put<int32_t>(bytes, 0);                  // conditions
        Put<int32_t>(bytes, 0);                  // actions
    }
    return bytes;
}

// About 100 MB: each job with a condition and an action whose block is 1 KB.
std::vector<char> LargeFile()
{
    std::vector<char> bytes;
    bytes.reserve(static_cast<size_t>(Many) * (BlockSize + 128));
    Put<int32_t>(bytes, Many);
    for (int i = 0; i < Many; ++i) {
        Put<int32_t>(bytes, 1);
        Put<int32_t>(bytes, i);
        Put<uint8_t>(bytes, 1);
        PutText(bytes, "Job number " + std::to_string(i));
        bytes.insert(bytes.end(), 3 + 16, '\0');
        Put<int32_t>(bytes, 1);
        Put<uint16_t>(bytes, 7);
        Put<uint16_t>(bytes, 1);
        Put<int32_t>(bytes, 0);
        PutText(bytes, "Every 5 seconds");
        Put<uint8_t>(bytes, 1);
        Put<int32_t>(bytes, 1);
        Put<uint16_t>(bytes, 9);
        Put<uint16_t>(bytes, 1);
        Put<int32_t>(bytes, BlockSize);
        bytes.insert(bytes.end(), BlockSize, static_cast<char>(i));
        PutText(bytes, "Append a line to a file");
        Put<uint8_t>(bytes, 0);
    }
    return bytes;
}

// What saving and destroying the list must cost at least: writing the bytes, as WriteBytes does,
// over a file of the same size already on disk, as the job file of an earlier run is, and
// GlobalFree of as many blocks as the jobs hold.
double UnavoidableWork(const std::vector<char> &bytes)
{
    const std::string path = Folder() + "timing-raw.job";
    WriteBytes(path, bytes);
    std::vector<HGLOBAL> blocks;
    for (int i = 0; i < Many; ++i)
        blocks.push_back(GlobalAlloc(GMEM_FIXED, BlockSize));
    const double start = Now();
    WriteBytes(path, bytes);
    for (HGLOBAL block : blocks)
        GlobalFree(block);
    const double took = Now() - start;
    DeleteFileA(path.c_str());
    return took;
}

TSpread SpreadOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void Report(const char *title, const TSpread &measured, const TSpread &baseline, double goal)
{
    const double ratio = measured.Median / baseline.Median;
    std::printf("  %-50s %8.2f ms [%.2f-%.2f] against %8.2f ms [%.2f-%.2f]: %5.2f (goal <= %.2f: %s)\n", title,
                measured.Median * 1e3, measured.Low * 1e3, measured.High * 1e3, baseline.Median * 1e3,
                baseline.Low * 1e3, baseline.High * 1e3, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    DeleteFileA(JobFile.c_str());

    TSpread create{}, emptyBurst{}, longBurst{};
    std::vector<TSpread> deletes;
    {
        std::vector<double> made, deleted, empty, full;
        for (int round = 0; round < Rounds; ++round) {
            DeleteFileA(JobFile.c_str());
            TScheduler scheduler;
            empty.push_back(scheduler.Create(Burst));
            scheduler.Delete(scheduler.All());
            made.push_back(scheduler.Create(Many));
            full.push_back(scheduler.Create(Burst));
            std::vector<IJob *> jobs = scheduler.All();
            jobs.resize(Many); // the burst's jobs stay
            deleted.push_back(scheduler.Delete(jobs));
        }
        create = SpreadOf(made);
        deletes.push_back(SpreadOf(deleted));
        emptyBurst = SpreadOf(empty);
        longBurst = SpreadOf(full);
    }

    const std::vector<char> sharedId = SharedIdFile();
    std::vector<double> sharedIdDeleted;
    for (int round = 0; round < Rounds; ++round) {
        WriteBytes(JobFile, sharedId);
        TScheduler scheduler;
        sharedIdDeleted.push_back(scheduler.Delete(scheduler.All()));
    }
    deletes.push_back(SpreadOf(sharedIdDeleted));

    // The unload and its baselines take turns, so that the disk's state is alike for each.
    const std::vector<char> large = LargeFile();
    std::vector<double> unloaded, replacing;
    size_t saved = 0;
    for (int round = 0; round < Rounds; ++round) {
        WriteBytes(JobFile, large);
        {
            TScheduler scheduler;
            const double start = Now();
            scheduler.Unload();
            unloaded.push_back(Now() - start);
        }
        const std::vector<char> bytes = ReadBytes(JobFile);
        saved = bytes.size();
        replacing.push_back(UnavoidableWork(bytes));
    }
    DeleteFileA(JobFile.c_str());

    std::printf("Job list through Brisvel.dll, median of %d rounds [lowest-highest]:\n", Rounds);
    Report("DeleteJob of 100,000 from the front vs NewJob", deletes[0], create, 1.5);
    Report("the same, all with id 0 (read from a file)", deletes[1], create, 1.5);
    Report("NewJob burst of 1,000 at 100,000 vs on none", longBurst, emptyBurst, 1.3);
    const double perJob = (create.Median / Many) / (emptyBurst.Median / Burst);
    std::printf("  %-50s %5.2f (goal <= 1.30: %s)\n", "NewJob per job, burst of 100,000 vs of 1,000", perJob,
                perJob <= 1.3 ? "met" : "NOT met");
    const TSpread unload = SpreadOf(unloaded);
    Report("UnloadPlugin vs writing over a file, freeing blocks", unload, SpreadOf(replacing), 1.0 / 0.6);
    std::printf("  (job file of %.1f MB; a goal of 1.67 is unavoidable work / unload >= 0.60)\n", saved / 1e6);
    return 0;
}
