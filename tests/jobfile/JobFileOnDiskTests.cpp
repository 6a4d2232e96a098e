#include "JobFileSupport.h"

#include "ExePath.h"
#include "FileBytes.h"
#include "FileStream.h"
#include "SmallDisk.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

void WriteAll(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// The names beside `path` that begin with its own name and a dot: temporaries and kept copies.
std::set<std::string> Beside(const std::string &path)
{
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".";
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0)
            names.insert(entry.path().filename().string());
    return names;
}

std::string Name(const std::string &path) { return fs::path(path).filename().string(); }

bool IsReadOnly(const std::string &path)
{
#ifdef _WIN32
    return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) == 0;
#endif
}

// The fault a save failed with; Other when it did not fail with a file fault at all.
platform::TFileFault SaveFault(TJobFile &file, const TPelmoraJobList &list)
{
    try {
        file.Save(list);
    } catch (const platform::TFileError &error) {
        return error.Fault;
    } catch (...) {
    }
    ADD_FAILURE() << "the save did not fail with a file fault";
    return platform::TFileFault::Other;
}

// A job file beside the test program, removed afterwards with whatever was made beside it.
class JobFileOnDisk : public ::testing::Test {
  protected:
    std::string Path = platform::ExecutableDirectory() + "ondisk-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".job";
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        SetReadOnly(Path, false);
        std::remove(Path.c_str());
        for (const std::string &name : Beside(Path))
            fs::remove(fs::path(Path).parent_path() / name);
    }
    // Loads the file as the plug-in does at its start, then saves `list` as at its end.
    void LoadThenSave(TPelmoraJobList &loaded, const TPelmoraJobList &saved)
    {
        TJobFile file(Path);
        file.Load(loaded);
        file.Save(saved);
    }
};

} // namespace

TEST_F(JobFileOnDisk, SaveThenLoad)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    TJobFile file(Path);
    file.Save(saved);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(saved));
    EXPECT_TRUE(Beside(Path).empty());

    TPelmoraJobList loaded;
    file.Load(loaded);
    EXPECT_EQ(Describe(loaded), Describe(saved));
}

TEST_F(JobFileOnDisk, SaveReplacesAnOlderLongerFile)
{
    TPelmoraJobList big, small;
    FillThreeJobs(big);
    WriteJobFile(big, Path);
    small.NewJob(false)->Name = "only";
    WriteJobFile(small, Path);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(small));
}

TEST_F(JobFileOnDisk, MissingFileLoadsNothingAndAMissingFolderRefusesTheSave)
{
    TPelmoraJobList list, none;
    LoadThenSave(list, none);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(Beside(Path).empty()); // no file was there: nothing to keep

    list.NewJob(false);
    TJobFile elsewhere(Path + ".missing-folder/vintara.job");
    EXPECT_EQ(SaveFault(elsewhere, list), platform::TFileFault::Missing);
    EXPECT_FALSE(Exists(elsewhere.Path()));
}

TEST_F(JobFileOnDisk, ADamagedFileKeepsWhatWasRead)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    std::string bytes = SaveToBytes(saved);
    WriteAll(Path, bytes.substr(0, bytes.size() - 3));
    TPelmoraJobList loaded;
    TJobFile(Path).Load(loaded);
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.At(1)->Name, saved.At(1)->Name);
    EXPECT_EQ(loaded.At(2)->Id(), 17); // the job cut in its action count keeps what came before
    EXPECT_TRUE(loaded.At(2)->Enabled);
}

// Whatever the load could not read is copied aside before the first save replaces it; a file read
// to its end is replaced without a copy.
TEST_F(JobFileOnDisk, TheFirstSaveKeepsAFileThatWasNotReadToItsEnd)
{
    TPelmoraJobList three;
    FillThreeJobs(three);
    const std::string whole = SaveToBytes(three);
    std::string highCount = whole;
    highCount[0] = 4;
    std::string lowCount = whole;
    lowCount[0] = 2;
    TPelmoraJobList large;
    GiveBlock(*large.NewJob(false)->AddAction(), std::string(2 * platform::StreamBufferSize, 'x'));
    const std::string largeBlock = SaveToBytes(large);
    struct TCase {
        const char *Title;
        std::string Bytes;
        bool Kept;
    };
    const TCase cases[] = {
        {"read whole", whole, false},
        {"read whole, a block larger than the reader's buffer", largeBlock, false},
        {"cut short", whole.substr(0, whole.size() - 3), true},
        {"bytes after the last job", whole + "more", true},
        {"a count lower than the jobs there", lowCount, true},
        {"a count higher than the jobs there", highCount, true},
    };
    for (const TCase &c : cases) {
        TearDown();
        WriteAll(Path, c.Bytes);
        TPelmoraJobList loaded, changed;
        changed.NewJob(false)->Name = "changed";
        TJobFile file(Path);
        file.Load(loaded);
        EXPECT_LE(loaded.Count(), 3) << c.Title; // never an empty job for a count beyond the file
        file.Save(changed);
        EXPECT_EQ(FileBytes(Path), SaveToBytes(changed)) << c.Title;
        if (c.Kept) {
            EXPECT_EQ(Beside(Path), std::set<std::string>{Name(Path) + ".unread"}) << c.Title;
            EXPECT_EQ(FileBytes(KeptCopyName(Path, 1)), c.Bytes) << c.Title;
        } else {
            EXPECT_TRUE(Beside(Path).empty()) << c.Title;
        }
        file.Save(loaded); // once kept, the file is ours: no second copy
        EXPECT_EQ(Beside(Path).size(), c.Kept ? 1u : 0u) << c.Title;
    }
}

// A start that failed before its load (a fault in the host's calls) must not cost the file either.
TEST_F(JobFileOnDisk, ASaveBeforeAnyLoadKeepsTheFileItReplaces)
{
    TPelmoraJobList three, none;
    FillThreeJobs(three);
    WriteJobFile(three, Path);
    TJobFile(Path).Save(none);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(none));
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 1)), SaveToBytes(three));
}

TEST_F(JobFileOnDisk, KeptCopiesAreNeverOverwrittenAndTheirNumberIsBounded)
{
    const std::string damaged = "\x05\x00\x00\x00 not a job file";
    TPelmoraJobList none;
    WriteAll(KeptCopyName(Path, 1), "an older copy");
    WriteAll(Path, damaged);
    LoadThenSave(none, none);
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 1)), "an older copy");
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 2)), damaged);

    for (int number = 3; number <= KeptCopies; ++number)
        WriteAll(KeptCopyName(Path, number), "older");
    WriteAll(Path, damaged);
    TJobFile file(Path);
    file.Load(none);
    EXPECT_EQ(SaveFault(file, none), platform::TFileFault::Other); // every name taken: no save
    EXPECT_EQ(FileBytes(Path), damaged);
    EXPECT_EQ(Beside(Path).size(), static_cast<size_t>(KeptCopies));
}

// Every single-byte change of a small file: each job that is intact on disk is either read and
// saved again, or in the copy kept of the file.
TEST_F(JobFileOnDisk, NoSingleByteFlipLosesAnIntactJob)
{
    TPelmoraJobList source;
    std::vector<size_t> ends{4}; // where each job record ends
    for (const char *name : {"alpha", "bravo", "charlie", "delta", "echo"}) {
        TPelmoraJob *job = source.NewJob(false);
        job->Name = name;
        GiveBlock(*job->AddCondition(), "ab");
        TPelmoraJobList alone;
        alone.NewJob(false)->Name = name;
        GiveBlock(*alone.At(0)->AddCondition(), "ab");
        ends.push_back(ends.back() + SaveToBytes(alone).size() - 4);
    }
    const std::string bytes = SaveToBytes(source);
    ASSERT_EQ(ends.back(), bytes.size());
    auto record = [](const TPelmoraJob &job) {
        std::string bytes;
        platform::TStringSink sink(bytes);
        platform::TWriteStream stream(sink, 64);
        WriteJob(job, stream);
        stream.Flush();
        return bytes;
    };

    for (size_t at = 0; at < bytes.size(); ++at)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            WriteAll(Path, damaged);
            TPelmoraJobList loaded;
            LoadThenSave(loaded, loaded);
            if (Exists(KeptCopyName(Path, 1))) {
                ASSERT_EQ(FileBytes(KeptCopyName(Path, 1)), damaged) << "flip " << int(flip) << " at " << at;
                std::remove(KeptCopyName(Path, 1).c_str());
                continue;
            }
            TPelmoraJobList saved;
            ASSERT_TRUE(LoadFromBytes(saved, FileBytes(Path))) << "flip " << int(flip) << " at " << at;
            std::set<std::string> there;
            for (int32_t i = 0; i < saved.Count(); ++i)
                there.insert(record(*saved.At(i)));
            for (int32_t j = 0; j < source.Count(); ++j) {
                if (at >= ends[j] && at < ends[j + 1])
                    continue; // the flip is in this job's record
                ASSERT_EQ(there.count(record(*source.At(j))), 1u)
                    << "job " << j + 1 << " lost by flip " << int(flip) << " at " << at;
            }
        }
}

TEST_F(JobFileOnDisk, AReadOnlyFileIsNotReplaced)
{
    TPelmoraJobList old, changed;
    FillThreeJobs(old);
    WriteJobFile(old, Path);
    SetReadOnly(Path, true);
    changed.NewJob(false);
    TJobFile file(Path);
    EXPECT_EQ(SaveFault(file, changed), platform::TFileFault::ReadOnly);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(old));
    EXPECT_TRUE(IsReadOnly(Path));
    EXPECT_TRUE(Beside(Path).empty());
}

TEST(JobFilePath, IsTheProgramsFolderAndTheFileName)
{
    EXPECT_EQ(JobFilePath(), platform::ExecutableDirectory() + "vintara.job");
    EXPECT_FALSE(platform::ExecutableDirectory().empty());
}

#ifdef _WIN32

namespace {

// Holds a file open without sharing, from another thread, until released or `milliseconds` pass.
class THolder {
  public:
    THolder(const std::string &path, int milliseconds)
        : Thread([this, path, milliseconds, released = Released.get_future()] {
              HANDLE handle =
                  CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
              Holding.set_value(handle != INVALID_HANDLE_VALUE);
              released.wait_for(std::chrono::milliseconds(milliseconds));
              CloseHandle(handle);
          })
    {
        std::future<bool> holding = Holding.get_future();
        EXPECT_EQ(holding.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the holder never opened";
        EXPECT_TRUE(holding.get()) << "the holder could not open the file";
    }
    THolder(const THolder &) = delete;
    THolder &operator=(const THolder &) = delete;
    ~THolder() { Release(); }
    void Release()
    {
        if (!Thread.joinable())
            return;
        Released.set_value();
        Thread.join();
    }

  private:
    std::promise<bool> Holding;
    std::promise<void> Released;
    std::thread Thread;
};

} // namespace

TEST_F(JobFileOnDisk, AFileHeldForAMomentIsWaitedFor)
{
    TPelmoraJobList saved, loaded;
    FillThreeJobs(saved);
    WriteJobFile(saved, Path);
    THolder holder(Path, 1000);
    TJobFile file(Path);
    file.Load(loaded);
    EXPECT_EQ(Describe(loaded), Describe(saved));
}

TEST_F(JobFileOnDisk, AFileHeldPastTheWaitIsKeptBeforeItIsReplaced)
{
    TPelmoraJobList saved, loaded;
    FillThreeJobs(saved);
    WriteJobFile(saved, Path);
    const std::string before = FileBytes(Path);
    TJobFile file(Path);
    THolder holder(Path, 60000);
    file.Load(loaded);
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_EQ(SaveFault(file, loaded), platform::TFileFault::InUse); // still held: nothing changes
    holder.Release();
    EXPECT_EQ(FileBytes(Path), before);
    EXPECT_TRUE(Beside(Path).empty());
    file.Save(loaded);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(loaded));
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 1)), before);
}

namespace {
std::wstring LongForm(const std::string &path)
{
    std::wstring wide(path.begin(), path.end()); // the test's paths are ASCII
    return L"\\\\?\\" + wide;
}
} // namespace

TEST(JobFileLongPath, SavesAndLoadsBeyondMaxPath)
{
    std::vector<std::string> folders{platform::ExecutableDirectory()};
    while (folders.back().size() < MAX_PATH + 20) {
        folders.push_back(folders.back() + std::string(60, 'd') + "\\");
        ASSERT_TRUE(CreateDirectoryW(LongForm(folders.back()).c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::string path = folders.back() + "vintara.job";
    TPelmoraJobList saved, loaded;
    FillThreeJobs(saved);
    TJobFile file(path);
    file.Save(saved);
    file.Load(loaded);
    EXPECT_EQ(Describe(loaded), Describe(saved));
    EXPECT_TRUE(DeleteFileW(LongForm(path).c_str()));
    for (size_t i = folders.size() - 1; i > 0; --i)
        RemoveDirectoryW(LongForm(folders[i]).c_str());
}

#else

// The file size limit makes the system refuse every write past a given offset.
TEST_F(JobFileOnDisk, AWriteFailingAtAnyOffsetLeavesTheOldFile)
{
    TPelmoraJobList old, changed;
    FillThreeJobs(old);
    WriteJobFile(old, Path);
    const std::string before = FileBytes(Path);
    FillThreeJobs(changed);
    changed.At(0)->Name = "changed";
    const size_t size = SaveToBytes(changed).size();

    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (size_t limit = 0; limit < size; ++limit) {
        rlimit capped = previous;
        capped.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
        EXPECT_THROW(WriteJobFile(changed, Path), platform::TFileError);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
        ASSERT_EQ(FileBytes(Path), before) << "write failing at " << limit;
        ASSERT_TRUE(Beside(Path).empty()) << "write failing at " << limit;
    }
    std::signal(SIGXFSZ, previousSignal);
    WriteJobFile(changed, Path);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(changed));
}

TEST_F(JobFileOnDisk, AFullDiskLeavesTheOldFile)
{
    TSmallDisk disk("ondisk-full", 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string path = disk.Folder() + "vintara.job";
    TPelmoraJobList old, changed;
    FillThreeJobs(old);
    WriteJobFile(old, path);
    disk.Fill();
    FillThreeJobs(changed);
    TJobFile file(path);
    EXPECT_EQ(SaveFault(file, changed), platform::TFileFault::DiskFull);
    EXPECT_EQ(FileBytes(path), SaveToBytes(old));
    EXPECT_EQ(Beside(path), std::set<std::string>{});
}

// Links someone placed at the names a save writes (the old fixed temporary name, the name of a
// kept copy) are passed over, and what they point at stays as it was.
TEST_F(JobFileOnDisk, LinksAtTheNamesASaveUsesAreNotFollowed)
{
    const std::string victim = Path + "-victim";
    WriteAll(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), (Path + ".tmp").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), KeptCopyName(Path, 1).c_str()), 0);
    const std::string damaged = "\x09\x00\x00\x00 damaged";
    WriteAll(Path, damaged);

    TPelmoraJobList loaded, saved;
    FillThreeJobs(saved);
    TJobFile file(Path);
    file.Load(loaded);
    file.Save(saved);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(saved));
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 2)), damaged);
    EXPECT_EQ(FileBytes(victim), "precious");
    std::remove(victim.c_str());
}

#endif
