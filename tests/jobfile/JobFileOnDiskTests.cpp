#include "JobFileSupport.h"

#include "ExePath.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// A job file beside the test program, removed afterwards.
class JobFileOnDisk : public ::testing::Test {
  protected:
    std::string Path = platform::ExecutableDirectory() + "ondisk-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".job";
    void TearDown() override
    {
        std::remove(Path.c_str());
        std::remove((Path + ".tmp").c_str());
    }
};

} // namespace

TEST_F(JobFileOnDisk, SaveThenLoad)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    SaveJobFile(saved, Path);
    EXPECT_EQ(ReadAll(Path), SaveToBytes(saved));
    EXPECT_FALSE(Exists(Path + ".tmp"));

    TPelmoraJobList loaded;
    LoadJobFile(loaded, Path);
    EXPECT_EQ(Describe(loaded), Describe(saved));
}

TEST_F(JobFileOnDisk, SaveReplacesAnOlderLongerFile)
{
    TPelmoraJobList big, small;
    FillThreeJobs(big);
    SaveJobFile(big, Path);
    small.NewJob(false)->Name = "only";
    SaveJobFile(small, Path);
    EXPECT_EQ(ReadAll(Path), SaveToBytes(small));
}

TEST_F(JobFileOnDisk, MissingFileAndFolderAreQuiet)
{
    TPelmoraJobList list;
    LoadJobFile(list, Path);
    EXPECT_EQ(list.Count(), 0);
    list.NewJob(false);
    SaveJobFile(list, Path + ".missing-folder/vintara.job");
    EXPECT_FALSE(Exists(Path + ".missing-folder/vintara.job"));
}

TEST_F(JobFileOnDisk, ADamagedFileKeepsWhatWasRead)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    std::string bytes = SaveToBytes(saved);
    std::ofstream(Path, std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    TPelmoraJobList loaded;
    LoadJobFile(loaded, Path);
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.At(1)->Name, saved.At(1)->Name);
    EXPECT_EQ(loaded.At(2)->Id(), 17); // the job cut in its action count keeps what came before
    EXPECT_TRUE(loaded.At(2)->Enabled);
}

TEST(JobFilePath, IsTheProgramsFolderAndTheFileName)
{
    EXPECT_EQ(JobFilePath(), platform::ExecutableDirectory() + "vintara.job");
    EXPECT_FALSE(platform::ExecutableDirectory().empty());
}

#ifdef _WIN32

TEST_F(JobFileOnDisk, AFileHeldByAReaderIsLeftAsItWas)
{
    TPelmoraJobList old, changed;
    FillThreeJobs(old);
    SaveJobFile(old, Path);
    const std::string before = ReadAll(Path);
    // As the plug-in itself holds it while loading: others may read, nobody may write.
    HANDLE reader = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    changed.NewJob(false);
    SaveJobFile(changed, Path);
    CloseHandle(reader);
    EXPECT_EQ(ReadAll(Path), before);
    EXPECT_FALSE(Exists(Path + ".tmp"));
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
    SaveJobFile(saved, path);
    LoadJobFile(loaded, path);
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
    SaveJobFile(old, Path);
    const std::string before = ReadAll(Path);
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
        SaveJobFile(changed, Path);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
        ASSERT_EQ(ReadAll(Path), before) << "write failing at " << limit;
        ASSERT_FALSE(Exists(Path + ".tmp")) << "write failing at " << limit;
    }
    std::signal(SIGXFSZ, previousSignal);
    SaveJobFile(changed, Path);
    EXPECT_EQ(ReadAll(Path), SaveToBytes(changed));
}

#endif
