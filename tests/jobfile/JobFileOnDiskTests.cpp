#include "tests/jobfile/JobFileSupport.h"

#include "platform/ExePath.h"
#include "platform/FileStream.h"
#include "tests/support/FileBytes.h"
#include "tests/support/JobFileOnDisk.h"
#include "tests/support/SmallDisk.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    } catch (const std::exception &error) {
        ADD_FAILURE() << "the save did not fail with a file fault: " << error.what();
        return platform::TFileFault::Other;
    }
    ADD_FAILURE() << "the save did not fail";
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

// A save that comes before any load (it has read nothing) takes nothing out of the file.
TEST_F(JobFileOnDisk, ASaveBeforeAnyLoadKeepsTheFilesJobs)
{
    TPelmoraJobList three, none;
    FillThreeJobs(three);
    WriteJobFile(three, Path);
    TJobFile(Path).Save(none);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(three));
    EXPECT_TRUE(Beside(Path).empty());
}

// Sessions that each find a different damaged file: every damage gets a copy of its own, well past
// any fixed number of names, and never at the price of the save; the same bytes are kept once, and
// a name someone else took is never written over.
TEST_F(JobFileOnDisk, KeptCopiesNeverRefuseASaveAndTheSameBytesAreKeptOnce)
{
    WriteAll(KeptCopyName(Path, 2), "an older copy");
    auto damaged = [](int session) {
        return std::string("\x05\x00\x00\x00", 4) + "damaged in session " + std::to_string(session);
    };
    constexpr int Sessions = 12;
    for (int session = 1; session <= Sessions + 1; ++session) {
        WriteAll(Path, damaged(session > Sessions ? 1 : session)); // the last one meets the first damage again
        TPelmoraJobList list;
        TJobFile file(Path);
        file.Load(list);
        list.NewJob(false)->Name = "session " + std::to_string(session);
        file.Save(list);
        EXPECT_EQ(FileBytes(Path), SaveToBytes(list)) << "session " << session;
    }
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 2)), "an older copy");
    std::vector<std::string> kept;
    for (int number = 1; Exists(KeptCopyName(Path, number)); ++number)
        if (number != 2)
            kept.push_back(FileBytes(KeptCopyName(Path, number)));
    ASSERT_EQ(kept.size(), static_cast<size_t>(Sessions));
    for (int session = 1; session <= Sessions; ++session)
        EXPECT_EQ(kept[session - 1], damaged(session));
}

// The names of kept copies go to -999: the last is used, and with none free the save is refused
// and the file stays as it was.
TEST_F(JobFileOnDisk, TheLastKeptCopyNameIsUsed)
{
    for (int number = 1; number < 999; ++number)
        WriteAll(KeptCopyName(Path, number), "taken");
    const std::string damaged = std::string("\x05\x00\x00\x00", 4) + "damaged";
    for (const bool lastFree : {true, false}) {
        WriteAll(Path, damaged + (lastFree ? "" : " again"));
        TPelmoraJobList list;
        TJobFile file(Path);
        file.Load(list);
        list.NewJob(false)->Name = "mine";
        if (lastFree) {
            file.Save(list);
            EXPECT_EQ(FileBytes(KeptCopyName(Path, 999)), damaged);
        } else {
            EXPECT_EQ(SaveFault(file, list), platform::TFileFault::Other);
            EXPECT_EQ(FileBytes(Path), damaged + " again");
        }
    }
}

namespace {

TPelmoraJob *Named(const TPelmoraJobList &list, const std::string &name)
{
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.At(i)->Name == name)
            return list.At(i);
    ADD_FAILURE() << "no job named " << name;
    return nullptr;
}

TPelmoraJob *Made(TPelmoraJobList &list, const std::string &name, int32_t id)
{
    TPelmoraJob *job = list.NewJob(false);
    job->Name = name;
    job->SetId(id);
    return job;
}

// The file's job names in order, each followed by "!" when an earlier job has its id.
std::string NamesInFile(const std::string &path)
{
    TPelmoraJobList list;
    ReadJobFile(list, path);
    std::string names;
    std::set<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) {
        names += (i ? " " : "") + list.At(i)->Name;
        if (!ids.insert(list.At(i)->Id()).second)
            names += "!";
    }
    return names;
}

using TChange = std::function<void(TPelmoraJobList &)>;

} // namespace

// Two writers of one file: this session loads it, another writer changes it, then this session
// makes its own changes and saves, twice (the second save must change nothing). Each job is decided
// from three versions: as the session saw it, as it has it, as the file has it.
TEST_F(JobFileOnDisk, ASaveMergesTheEditsOfBothWritersJobByJob)
{
    const auto session = [this](TChange change) {
        return [this, change] {
            TPelmoraJobList list;
            TJobFile file(Path);
            file.Load(list);
            change(list);
            file.Save(list);
        };
    };
    const TChange nothing = [](TPelmoraJobList &) {};
    const std::function<void()> noOther = [] {};
    struct TCase {
        const char *Title;
        std::function<void()> Other;
        TChange Mine;
        const char *Expected;
        const char *Conflicts; // the other writer's versions kept aside
    };
    const TCase cases[] = {
        {"each adds a job", session([](TPelmoraJobList &l) { Made(l, "theirs", 40); }),
         [](TPelmoraJobList &l) { Made(l, "mine", 50); }, "one two three mine theirs", ""},
        {"they rename a job I did not touch", session([](TPelmoraJobList &l) { Named(l, "two")->Name = "two by them"; }),
         [](TPelmoraJobList &l) { Made(l, "mine", 50); }, "one two by them three mine", ""},
        {"they delete a job I did not touch", session([](TPelmoraJobList &l) { l.Remove(Named(l, "three")); }),
         nothing, "one two", ""},
        {"I delete a job they did not touch", noOther, [](TPelmoraJobList &l) { l.Remove(Named(l, "three")); },
         "one two", ""},
        {"I delete a job they changed", session([](TPelmoraJobList &l) { Named(l, "two")->Name = "two changed"; }),
         [](TPelmoraJobList &l) { l.Remove(Named(l, "two")); }, "one three", "two changed"},
        {"both change one job", session([](TPelmoraJobList &l) { Named(l, "one")->Name = "one by them"; }),
         [](TPelmoraJobList &l) { Named(l, "one")->Name = "one by me"; }, "one by me two three", "one by them"},
        {"both change one job alike", session([](TPelmoraJobList &l) { Named(l, "one")->Enabled = true; }),
         [](TPelmoraJobList &l) { Named(l, "one")->Enabled = true; }, "one two three", ""},
        {"both make a job with one id", session([](TPelmoraJobList &l) { Made(l, "theirs", 50); }),
         [](TPelmoraJobList &l) { Made(l, "mine", 50); }, "one two three mine theirs", ""},
        {"an import replaced the file",
         [this] {
             TPelmoraJobList imported;
             Made(imported, "imported", 70);
             Made(imported, "one imported", 1);
             WriteJobFile(imported, Path);
         },
         [](TPelmoraJobList &l) { Made(l, "mine", 50); }, "one imported mine imported", ""},
    };
    for (const TCase &c : cases) {
        TearDown();
        TPelmoraJobList start;
        Made(start, "one", 1);
        Made(start, "two", 2);
        Made(start, "three", 3);
        WriteJobFile(start, Path);
        TPelmoraJobList mine;
        TJobFile file(Path);
        file.Load(mine);
        c.Other();
        c.Mine(mine);
        file.Save(mine);
        EXPECT_EQ(NamesInFile(Path), c.Expected) << c.Title;
        const std::string once = FileBytes(Path);
        file.Save(mine);
        EXPECT_EQ(FileBytes(Path), once) << c.Title;
        if (*c.Conflicts) {
            EXPECT_EQ(Beside(Path), std::set<std::string>{Name(ConflictCopyName(Path, 1))}) << c.Title;
            EXPECT_EQ(NamesInFile(ConflictCopyName(Path, 1)), c.Conflicts) << c.Title;
        } else {
            EXPECT_TRUE(Beside(Path).empty()) << c.Title;
        }
        TPelmoraJobList next; // what the next start finds
        TJobFile(Path).Load(next);
        EXPECT_EQ(SaveToBytes(next), once) << c.Title;
    }
}

// A job the session did not touch takes the other writer's edit however its record lay in the file
// the session read (flags other than 0 and 1, another record version, across a refill of the read
// buffer, with a block larger than that buffer), and whether or not the session saved meanwhile.
TEST_F(JobFileOnDisk, AnUntouchedJobTakesTheOtherWritersEditHoweverItsRecordWasRead)
{
    const size_t buffer = platform::StreamBufferSize;
    const std::function<void(std::string &)> asWritten = [](std::string &) {};
    struct TCase {
        const char *Title;
        size_t OneBlock, TwoBlock;
        std::function<void(std::string &)> Lay; // changes the record of job "two" as it is written
    };
    const TCase cases[] = {
        {"as written", 10, 10, asWritten},
        {"enabled is 2", 10, 10, [](std::string &record) { record[8] = 2; }},
        {"record version 2", 10, 10, [](std::string &record) { record[0] = 2; }},
        {"across a refill", buffer - 40, 10, asWritten},
        {"a block larger than the buffer", 10, buffer + 100, asWritten},
    };
    for (const TCase &c : cases)
        for (const bool savedMeanwhile : {false, true}) {
            const std::string title = std::string(c.Title) + (savedMeanwhile ? ", saved meanwhile" : "");
            TearDown();
            TPelmoraJobList start;
            GiveBlock(*Made(start, "one", 1)->AddAction(), std::string(c.OneBlock, 'a'));
            GiveBlock(*Made(start, "two", 2)->AddAction(), std::string(c.TwoBlock, 'b'));
            TRecordWriter records;
            const std::string one = records.Of(*start.At(0));
            std::string two = records.Of(*start.At(1));
            c.Lay(two);
            WriteAll(Path, JobFileBytes(start).substr(0, 4) + one + two);
            TPelmoraJobList mine;
            TJobFile file(Path);
            file.Load(mine);
            if (savedMeanwhile)
                file.Save(mine);
            TPelmoraJobList theirs;
            ReadJobFile(theirs, Path);
            Named(theirs, "two")->Name = "two by them";
            WriteJobFile(theirs, Path);
            file.Save(mine);
            EXPECT_EQ(NamesInFile(Path), "one two by them") << title;
            EXPECT_TRUE(Beside(Path).empty()) << title;
        }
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

// A file that cannot be replaced: the session's jobs wait beside it, each later session takes them
// over, and the first save that replaces the file takes them in and clears them away.
TEST_F(JobFileOnDisk, ASessionThatCannotReplaceTheFileLeavesItsJobsForTheNextLoad)
{
    TPelmoraJobList start;
    Made(start, "one", 1);
    Made(start, "two", 2);
    Made(start, "three", 3);
    WriteJobFile(start, Path);
    const std::string before = FileBytes(Path);
    SetReadOnly(Path, true);
    const auto session = [this](TChange change, bool atEnd) {
        TPelmoraJobList list;
        TJobFile file(Path);
        file.Load(list);
        change(list);
        if (atEnd)
            file.SaveAtEnd(list);
        else
            file.Save(list);
    };
    session(
        [](TPelmoraJobList &l) {
            Named(l, "two")->Name = "two changed";
            Made(l, "mine", 50);
        },
        true);
    EXPECT_EQ(FileBytes(Path), before);
    const auto sideFile = [](const std::string &name) { return std::set<std::string>{name, name + ".seen"}; };
    EXPECT_EQ(Beside(Path), sideFile(Name(SideFileName(Path, 1))));

    session([](TPelmoraJobList &l) { Made(l, "second", 60); }, true);
    EXPECT_EQ(FileBytes(Path), before);
    EXPECT_EQ(Beside(Path), sideFile(Name(SideFileName(Path, 2)))); // the first one taken over

    SetReadOnly(Path, false);
    session([](TPelmoraJobList &) {}, false);
    EXPECT_EQ(NamesInFile(Path), "one two changed three mine second");
    EXPECT_TRUE(Beside(Path).empty());
    session([](TPelmoraJobList &) {}, false); // nothing is taken in twice
    EXPECT_EQ(NamesInFile(Path), "one two changed three mine second");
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

// A block larger than the read buffer, read to the end of the file, leaves nothing unread: the
// save replaces the file without keeping a copy.
TEST_F(JobFileOnDisk, AFileWithABlockLargerThanTheBufferIsReadCleanly)
{
    TPelmoraJobList saved, loaded;
    GiveBlock(*saved.NewJob(false)->AddCondition(), std::string(platform::StreamBufferSize + 100, 'b'));
    WriteJobFile(saved, Path);
    TJobFile file(Path);
    file.Load(loaded);
    EXPECT_EQ(Describe(loaded), Describe(saved));
    file.Save(loaded);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(saved));
    EXPECT_TRUE(Beside(Path).empty());
}

// Only the names a session gives its side files are merged (and removed once saved); the bytes of a
// damaged side file are kept as they were, and the job the damage cut is not taken from it.
TEST_F(JobFileOnDisk, SideFilesAreMergedUnderTheirOwnNamesOnly)
{
    TPelmoraJobList start, side, odd;
    Made(start, "one", 1);
    Made(start, "two", 2);
    WriteJobFile(start, Path);
    Made(side, "one changed", 1);
    Made(side, "cut", 2);
    const std::string sideBytes = SaveToBytes(side);
    const std::string damaged = sideBytes.substr(0, sideBytes.size() - 20);
    WriteAll(SideFileName(Path, 1), damaged);
    Made(odd, "odd", 2);
    const std::string oddName = SideFileName(Path, 2) + ".old";
    WriteAll(oddName, SaveToBytes(odd));

    TPelmoraJobList loaded;
    TJobFile file(Path);
    file.Load(loaded);
    file.Save(loaded);
    EXPECT_EQ(NamesInFile(Path), "one changed two");
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 1)), damaged);
    EXPECT_EQ(Beside(Path), (std::set<std::string>{Name(KeptCopyName(Path, 1)), Name(oddName)}));
    EXPECT_EQ(NamesInFile(oddName), "odd");
}

// A session's jobs written one at a time by many writers that each keep to jobs of their own, in
// sessions side by side, some ending in a side file, some killed, with edits of the tool between:
// after each round the file holds every writer's last saved edit of each of its jobs.
TEST_F(JobFileOnDisk, ManyWritersKeepEveryEditTheyMade)
{
    std::mt19937 random(20270104);
    auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::map<int32_t, std::string> expected; // the committed state
    int serial = 0;
    // An edit of a writer's own jobs in `list`: rename, delete or add; the ids of writer w lie in
    // w * 1000 ... w * 1000 + 999.
    auto edit = [&](TPelmoraJobList &list, int writer) {
        std::vector<TPelmoraJob *> own;
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.At(i)->Id() / 1000 == writer)
                own.push_back(list.At(i));
        const int kind = static_cast<int>(random() % 3);
        if (own.empty() || kind == 0) {
            int32_t id;
            do
                id = writer * 1000 + static_cast<int32_t>(random() % 1000);
            while (list.FindJobById(id));
            Made(list, "w" + std::to_string(writer) + "-" + std::to_string(++serial), id);
        } else if (kind == 1) {
            own[random() % own.size()]->Name = "w" + std::to_string(writer) + "-" + std::to_string(++serial);
        } else {
            list.Remove(own[random() % own.size()]);
        }
    };
    auto commit = [&expected](const TPelmoraJobList &list, int writer) {
        for (auto at = expected.begin(); at != expected.end();)
            at = at->first / 1000 == writer ? expected.erase(at) : std::next(at);
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list.At(i)->Id() / 1000 == writer)
                expected[list.At(i)->Id()] = list.At(i)->Name;
    };
    auto fileHolds = [this] {
        TPelmoraJobList list;
        TJobFile(Path).Load(list); // side files included, as the next start sees them
        std::map<int32_t, std::string> there;
        for (int32_t i = 0; i < list.Count(); ++i)
            there[list.At(i)->Id()] = list.At(i)->Name;
        return there;
    };

    for (int round = 0; round < 60; ++round) {
        struct TWriter {
            int Number;
            TPelmoraJobList List;
            std::unique_ptr<TJobFile> File;
        };
        std::vector<std::unique_ptr<TWriter>> sessions;
        // A round after one that ended in a side file has sessions that all find it, and the tool
        // may edit the side file's jobs after they have loaded.
        const int count = 1 + static_cast<int>(random() % 3);
        std::vector<int> writers{0, 1, 2, 3};
        std::shuffle(writers.begin(), writers.end(), random);
        for (int s = 0; s < count; ++s) {
            auto writer = std::make_unique<TWriter>();
            writer->Number = writers[s];
            writer->File = std::make_unique<TJobFile>(Path);
            writer->File->Load(writer->List);
            sessions.push_back(std::move(writer));
        }
        for (auto &writer : sessions)
            for (int e = 1 + static_cast<int>(random() % 3); e > 0; --e)
                edit(writer->List, writer->Number);
        if (chance(40)) { // the tool, for a writer with no session open
            const int writer = writers[3];
            TPelmoraJobList list;
            ReadJobFile(list, Path);
            edit(list, writer);
            WriteJobFile(list, Path);
            commit(list, writer);
        }
        std::shuffle(sessions.begin(), sessions.end(), random);
        for (size_t s = 0; s < sessions.size(); ++s) {
            TWriter &writer = *sessions[s];
            if (chance(15))
                continue; // killed: nothing of this session is saved
            if (chance(30))
                writer.File->Save(writer.List);
            const bool last = s + 1 == sessions.size();
            const bool refused = last && chance(30);
            if (refused)
                SetReadOnly(Path, true);
            writer.File->SaveAtEnd(writer.List);
            SetReadOnly(Path, false);
            commit(writer.List, writer.Number);
        }
        ASSERT_EQ(fileHolds(), expected) << "round " << round;
    }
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

// Held past the wait at the start: nothing replaces the file until it has been read, and then its
// jobs join those made meanwhile, under ids of their own.
TEST_F(JobFileOnDisk, AFileHeldPastTheWaitIsReadWhenItIsFree)
{
    TPelmoraJobList saved, list;
    FillThreeJobs(saved);
    saved.At(2)->SetId(33);
    WriteJobFile(saved, Path);
    const std::string before = FileBytes(Path);
    TJobFile file(Path);
    THolder holder(Path, 60000);
    file.Load(list);
    EXPECT_TRUE(file.LoadPending());
    Made(list, "made meanwhile", 17); // the id of a job in the file
    EXPECT_EQ(SaveFault(file, list), platform::TFileFault::InUse);
    file.JoinPendingLoad(list); // one attempt, while it is still held
    EXPECT_EQ(list.Count(), 1);
    holder.Release();
    EXPECT_EQ(FileBytes(Path), before);

    file.JoinPendingLoad(list);
    EXPECT_FALSE(file.LoadPending());
    ASSERT_EQ(list.Count(), 4);
    std::set<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i)
        ids.insert(list.At(i)->Id());
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(list.FindJobById(17)->Name, "made meanwhile");
    EXPECT_EQ(list.FindJobById(33)->Name, saved.At(2)->Name);
    file.Save(list);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(list));
    EXPECT_TRUE(Beside(Path).empty());
}

// A side file that another program holds at the load is not merged and stays for a later load,
// even when it is free by the save; one that a load finished late finds is merged then.
TEST_F(JobFileOnDisk, SideFilesWaitForTheLoadThatCanReadThem)
{
    TPelmoraJobList start, side;
    Made(start, "one", 1);
    WriteJobFile(start, Path);
    Made(side, "from the side", 50);
    WriteAll(SideFileName(Path, 1), SaveToBytes(side));
    {
        THolder holder(SideFileName(Path, 1), 60000);
        TPelmoraJobList list;
        TJobFile file(Path);
        file.Load(list);
        holder.Release(); // free again by the save
        file.Save(list);
        EXPECT_EQ(NamesInFile(Path), "one");
        EXPECT_TRUE(Exists(SideFileName(Path, 1))) << "removed unread";
    }
    TPelmoraJobList list;
    TJobFile file(Path);
    {
        THolder holder(Path, 60000);
        file.Load(list);
        EXPECT_TRUE(file.LoadPending());
    }
    EXPECT_EQ(file.JoinPendingLoad(list), 2);
    file.Save(list);
    EXPECT_EQ(NamesInFile(Path), "one from the side");
    EXPECT_TRUE(Beside(Path).empty());
}

// A file held past the start's wait and let go during the last save's: that save reads it first
// and replaces it, leaving nothing beside it.
TEST_F(JobFileOnDisk, TheLastSaveReadsAPendingLoadFirst)
{
    TPelmoraJobList start;
    Made(start, "one", 1);
    WriteJobFile(start, Path);
    TPelmoraJobList list;
    TJobFile file(Path);
    THolder holder(Path, 3000); // the start waits 2 s, the last save 3 s more
    file.Load(list);
    ASSERT_TRUE(file.LoadPending());
    Made(list, "made", 50);
    file.SaveAtEnd(list);
    holder.Release();
    EXPECT_EQ(NamesInFile(Path), "made one"); // the file's jobs joined after the one made meanwhile
    EXPECT_TRUE(Beside(Path).empty());
}

// The last save waits a few seconds for a file that is held; held longer, it leaves the session's
// jobs beside the file.
TEST_F(JobFileOnDisk, TheLastSaveWaitsForAHeldFileThenLeavesTheJobsBesideIt)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    WriteJobFile(saved, Path);
    for (int holdMs : {1000, 60000}) {
        TPelmoraJobList list;
        TJobFile file(Path);
        file.Load(list);
        Made(list, "held " + std::to_string(holdMs), holdMs);
        THolder holder(Path, holdMs);
        file.SaveAtEnd(list);
        holder.Release();
        EXPECT_EQ(Beside(Path).size(), holdMs > 5000 ? 2u : 0u) << "held " << holdMs << " ms"; // with its seen file
        TPelmoraJobList next;
        TJobFile(Path).Load(next);
        EXPECT_EQ(Describe(next), Describe(list)) << "held " << holdMs << " ms";
        EXPECT_TRUE(Beside(Path).empty()) << "held " << holdMs << " ms"; // the next start took it in
    }
}

// A reader that shares reading but not deletion makes the replacement fail: the user hears that
// another program has the file, not that access is denied.
TEST_F(JobFileOnDisk, AReaderThatKeepsTheFileFromBeingReplacedIsAnotherProgramUsingIt)
{
    TPelmoraJobList old, changed;
    FillThreeJobs(old);
    WriteJobFile(old, Path);
    HANDLE reader = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Made(changed, "changed", 5);
    TJobFile file(Path);
    EXPECT_EQ(SaveFault(file, changed), platform::TFileFault::InUse);
    CloseHandle(reader);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(old));
    EXPECT_TRUE(Beside(Path).empty());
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
    ASSERT_EQ(symlink((Path + "-nowhere").c_str(), KeptCopyName(Path, 2).c_str()), 0); // dangling
    const std::string damaged = "\x09\x00\x00\x00 damaged";
    WriteAll(Path, damaged);

    TPelmoraJobList loaded, saved;
    FillThreeJobs(saved);
    TJobFile file(Path);
    file.Load(loaded);
    file.Save(saved);
    EXPECT_EQ(FileBytes(Path), SaveToBytes(saved));
    EXPECT_EQ(FileBytes(KeptCopyName(Path, 3)), damaged);
    EXPECT_EQ(FileBytes(victim), "precious");
    std::remove(victim.c_str());
}

TEST_F(JobFileOnDisk, ALinkStaysALinkAndWhatItLeadsToIsReplaced)
{
    const std::string target = Path + "-target";
    TPelmoraJobList old, list;
    FillThreeJobs(old);
    WriteJobFile(old, target);
    ASSERT_EQ(symlink(target.c_str(), Path.c_str()), 0);
    TJobFile file(Path);
    file.Load(list);
    Made(list, "added", 5);
    file.Save(list);
    struct stat status;
    ASSERT_EQ(lstat(Path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(FileBytes(target), SaveToBytes(list));
    EXPECT_TRUE(Beside(Path).empty());
    EXPECT_TRUE(Beside(target).empty());
    std::remove(target.c_str());
}

// Run by a user that the folder's permissions bind (root passes them all): where no new file can
// be made beside it, the file is rewritten in place; a save that would have to keep a copy first
// is refused, and says what it could not keep.
TEST_F(JobFileOnDisk, AFolderThatRefusesNewFilesHasTheFileRewrittenInPlace)
{
    const fs::path folder = Path + "-folder";
    const std::string path = (folder / "vintara.job").string();
    fs::create_directory(folder);
    TPelmoraJobList three;
    FillThreeJobs(three);
    WriteJobFile(three, path);
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), nobody, nobody) | chown(path.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(2);
        auto fail = [](const std::string &why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            _exit(1);
        };
        // The child must end here whatever happens: gtest would go on with the next test in it.
        try {
            TPelmoraJobList list;
            TJobFile file(path);
            file.Load(list);
            Made(list, "added", 5);
            file.Save(list);
            if (FileBytes(path) != SaveToBytes(list))
                fail("the file was not rewritten in place");
            list.Remove(list.At(0));
            file.Save(list);
            if (FileBytes(path) != SaveToBytes(list))
                fail("a shorter rewrite in place left the old file's tail");
            WriteAll(path, SaveToBytes(three) + "tail");
            TJobFile tailed(path);
            TPelmoraJobList loaded;
            tailed.Load(loaded);
            try {
                tailed.Save(loaded);
                fail("a file with bytes after its last job was replaced without a copy");
            } catch (const platform::TFileError &error) {
                if (std::string(error.what()).find("4 bytes after its last job") == std::string::npos)
                    fail(std::string("the refusal does not name the bytes after the last job: ") + error.what());
            }
            if (FileBytes(path) != SaveToBytes(three) + "tail")
                fail("the refused save changed the file");
        } catch (const std::exception &error) {
            fail(error.what());
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no file was left
    fs::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif
