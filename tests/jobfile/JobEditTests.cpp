#include "tests/jobfile/JobFileSupport.h"
#include "tools/jobfile/JobEdit.h"

#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SmallDisk.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A job file of FillThreeJobs beside the test program; what an edit leaves beside it shows up.
class JobEdit : public ::testing::Test {
  protected:
    // Holds the running test's name, so tests run at the same time in separate processes do not
    // share a file.
    std::string Path = platform::ExecutableDirectory() + "edit-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".job";
    std::string Original;

    void SetUp() override
    {
        TPelmoraJobList list;
        FillThreeJobs(list);
        Original = SaveToBytes(list);
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // the test body opens it.
        std::ofstream(Path, std::ios::binary) << Original;
    }
    void TearDown() override { std::remove(Path.c_str()); }

    // The fault an edit of the hidden job (id -5) is refused with.
    platform::TFileFault RefusedFault()
    {
        try {
            EditJobFile(Path, -5, [](TPelmoraJobList &, TPelmoraJob &job) { job.Enabled = true; });
        } catch (const platform::TFileError &error) {
            return error.Fault;
        }
        ADD_FAILURE() << "the edit was not refused";
        return platform::TFileFault::Other;
    }
    bool AloneInItsFolder() const
    {
        // The trailing dot keeps the job file itself from matching: "edit-X.job" does not begin
        // with "edit-X.job.", while "edit-X.job.tmp" does.
        const std::string prefix = fs::path(Path).filename().string() + ".";
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(Path).parent_path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                return false;
        return true;
    }
};

} // namespace

TEST_F(JobEdit, ChangesOnlyTheJobWithTheId)
{
    EditJobFile(Path, -5, [](TPelmoraJobList &, TPelmoraJob &job) {
        job.Name = "renamed";
        job.Enabled = true;
    });
    TPelmoraJobList expected;
    FillThreeJobs(expected);
    expected.At(1)->Name = "renamed";
    expected.At(1)->Enabled = true;
    EXPECT_EQ(FileBytes(Path), SaveToBytes(expected));

    // Works on the result of the first edit, and removes the very job the callback was handed.
    EditJobFile(Path, -5, [](TPelmoraJobList &list, TPelmoraJob &job) { list.Remove(&job); });
    expected.Remove(expected.At(1));
    EXPECT_EQ(FileBytes(Path), SaveToBytes(expected));
    EXPECT_TRUE(AloneInItsFolder());
}

TEST_F(JobEdit, RefusesWhatItCannotDoWhole)
{
    struct TCase {
        const char *What;
        std::string Bytes;
        int32_t Id;
        const char *Says;
    };
    // The damaged case loses only its last byte, in the last job; job -5 comes before it, yet the
    // edit is still refused.
    const TCase cases[] = {
        {"a missing id", Original, 99, "no job has the id 99"},
        {"an id two jobs hold", Original, 17, "2 jobs have the id 17"},
        {"a damaged file", Original.substr(0, Original.size() - 1), -5, "damaged at byte"},
        {"bytes after the last job", Original + "x", -5, "1 bytes after its last job"},
    };
    for (const TCase &c : cases) {
        std::ofstream(Path, std::ios::binary | std::ios::trunc) << c.Bytes;
        try {
            // If the callback's change reached the disk, the byte comparison below would show it.
            EditJobFile(Path, c.Id, [](TPelmoraJobList &, TPelmoraJob &job) { job.Name = "edited"; });
            ADD_FAILURE() << "edited " << c.What;
        } catch (const TEditRefused &refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.Says), std::string::npos) << refusal.what();
        }
        EXPECT_EQ(FileBytes(Path), c.Bytes) << c.What;
    }
    EXPECT_TRUE(AloneInItsFolder());
}

// Another program writes the file while the edit works on it: on Windows the held file cannot be
// opened for writing; on Linux the edit sees the change and leaves the other program's bytes.
TEST_F(JobEdit, AWriterMeanwhileLosesNothing)
{
    bool written = false;
    auto writeMeanwhile = [&](TPelmoraJobList &, TPelmoraJob &job) {
        // A failed open does not throw; it makes the insertion fail, which leaves written false.
        // The stream closes when the callback returns, so its bytes are in the file before the
        // edit goes on.
        std::ofstream other(Path, std::ios::binary | std::ios::trunc);
        written = static_cast<bool>(other << "other");
        job.Name = "edited";
    };
#ifdef _WIN32
    EditJobFile(Path, -5, writeMeanwhile);
    EXPECT_FALSE(written);
    TPelmoraJobList expected;
    FillThreeJobs(expected);
    expected.At(1)->Name = "edited";
    EXPECT_EQ(FileBytes(Path), SaveToBytes(expected));
#else
    try {
        EditJobFile(Path, -5, writeMeanwhile);
        ADD_FAILURE() << "the edit replaced a file written meanwhile";
    } catch (const platform::TFileError &error) {
        EXPECT_EQ(error.Fault, platform::TFileFault::InUse);
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(FileBytes(Path), "other");
#endif
    EXPECT_TRUE(AloneInItsFolder());
}

#ifdef _WIN32

// A writer that shares reading (a sync client, an editor) makes the edit's open fail; a reader
// that denies deletion (a scanner) makes its replacement fail.
TEST_F(JobEdit, RefusesAFileAnotherProgramHolds)
{
    struct THolder {
        const char *What;
        DWORD Access;
        DWORD Share;
    };
    const THolder holders[] = {{"a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
                               {"a reader", GENERIC_READ, FILE_SHARE_READ}};
    for (const THolder &holder : holders) {
        HANDLE other = CreateFileA(Path.c_str(), holder.Access, holder.Share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RefusedFault(), platform::TFileFault::InUse) << holder.What;
        // Closed before the next round, because the reader does not share writing and could not
        // open the file beside the writer's handle.
        CloseHandle(other);
        EXPECT_EQ(FileBytes(Path), Original) << holder.What;
        EXPECT_TRUE(AloneInItsFolder()) << holder.What;
    }
}

#else

TEST_F(JobEdit, RefusesAFileAnotherEditHolds)
{
    const int other = open(Path.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(RefusedFault(), platform::TFileFault::InUse);
    close(other);
    EXPECT_EQ(FileBytes(Path), Original);
    EXPECT_TRUE(AloneInItsFolder());
}

namespace {

// Whether the folder could be made to refuse new files (immutable binds root, which permissions do
// not); `on` false lets it take them again.
bool SetImmutable(const std::string &folder, bool on)
{
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool set = handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                      ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0);
    if (handle >= 0)
        close(handle);
    return set;
}

} // namespace

// A folder that takes no new file makes the edit rewrite the file in place; on a full disk an edit
// that grows the file is refused before a byte of it is written.
TEST_F(JobEdit, AFullDiskInAFolderRefusingNewFilesLeavesTheFile)
{
    TSmallDisk disk("edit-full", 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string path = disk.Folder() + "vintara.job";
    std::ofstream(path, std::ios::binary) << Original;
    disk.Fill();
    if (!SetImmutable(disk.Folder(), true))
        GTEST_SKIP() << "the folder cannot be made to refuse new files here";
    try {
        EditJobFile(path, -5, [](TPelmoraJobList &, TPelmoraJob &job) { job.Name = std::string(8192, 'n'); });
        ADD_FAILURE() << "the edit did not find the disk full";
    } catch (const platform::TFileError &error) {
        EXPECT_EQ(error.Fault, platform::TFileFault::DiskFull) << error.what();
    }
    EXPECT_EQ(FileBytes(path), Original);
    EditJobFile(path, -5, [](TPelmoraJobList &, TPelmoraJob &job) { job.Name = "n"; }); // shorter: it fits
    TPelmoraJobList expected;
    FillThreeJobs(expected);
    expected.At(1)->Name = "n";
    EXPECT_EQ(FileBytes(path), SaveToBytes(expected));
    SetImmutable(disk.Folder(), false);
}

#endif
