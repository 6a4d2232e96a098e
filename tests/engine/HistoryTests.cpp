/*
 * Checks the text a job history writes, when it writes it and what happens when it cannot. The
 * first tests hand events straight to the history and read the result from an output held in
 * memory, whose clock they set. The next ones let scheduler ticks over a fake plug-in directory
 * produce the events. The last use real files in a temporary folder. Lines reach the output only
 * through a flush or close, so a test must do one of these before it reads. A close also writes
 * the counts still running, which a flush leaves pending until they are old enough.
 */
#include "jobs/Engine.h"
#include "jobs/History.h"
#include "jobs/JobFileSession.h"
#include "platform/LogFile.h"
#include "tests/support/FakeDirectory.h"
#include "tests/support/JobFileOnDisk.h"
#include "tests/support/TestWatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr uint16_t CheckPlugin = 7;
constexpr uint16_t MetFunction = 1;
constexpr uint16_t ActionPlugin = 9;

// Gives a time in January 2027. The 4th is the default day, so a test passes another day only when
// it needs an event before midnight.
SYSTEMTIME At(uint16_t hour, uint16_t minute, uint16_t second, uint16_t day = 4)
{
    // Zeroes the fields not set below, the milliseconds and the day of the week among them.
    SYSTEMTIME time{};
    time.wYear = 2027;
    time.wMonth = 1;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

// The history's file in memory, with a clock the test sets.
struct TFakeOutput : IHistoryOutput {
    // The clock stands still until a test moves it, so the age of a count depends on the test and
    // not on how long it runs.
    SYSTEMTIME Now = At(11, 0, 0);
    int32_t Offset = 60;
    bool Broken = false; // every write fails
    std::string File, Older;
    int NewFiles = 0;
    std::vector<std::string> Traced;

    SYSTEMTIME LocalNow() override { return Now; }
    int32_t UtcOffsetMinutes() override { return Offset; }
    bool Append(const std::string &bytes) override
    {
        // A failed write leaves File as it was, so a test can tell dropped lines from lines
        // written in part.
        if (Broken)
            return false;
        File += bytes;
        return true;
    }
    uint64_t Size() override { return File.size(); }
    void StartNewFile() override
    {
        // Keeps one older file: a second change overwrites the first. The clear below is needed
        // because a moved-from string has no guaranteed content.
        Older = std::move(File);
        File.clear();
        ++NewFiles;
    }
    void Trace(const std::string &line) override { Traced.push_back(line); }
};

// The lines of a file without their time: "2027-01-04 11:00:00 +01:00 " is 27 characters.
std::vector<std::string> Events(const std::string &file)
{
    // Lines of 27 characters or fewer are kept whole, so a malformed line shows up in a comparison
    // instead of making substr throw.
    std::vector<std::string> events;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);)
        events.push_back(line.size() > 27 ? line.substr(27) : line);
    return events;
}

struct History : testing::Test {
    // Must stay declared before Log, which is constructed with it and is destroyed first.
    TFakeOutput Output;
    THistory Log{Output};
    TPelmoraJobList List;

    TPelmoraJob &Job(const char *name)
    {
        TPelmoraJob &job = *List.NewJob(false);
        job.Name = name;
        return job;
    }
    // Flushes without closing, so a count less than an hour old stays out of the result. Answers
    // the whole file so far, which is why the sizes the tests expect grow from call to call.
    std::vector<std::string> Written()
    {
        Log.Flush();
        return Events(Output.File);
    }
};

// What an action that ran looks like to the history; the routine only needs to be an address.
int RoutineStandIn;

// " in MODULE" as the history names the module that holds an address; natively nothing.
std::string In(const void *address)
{
    // The word "in" and its spaces are part of the answer, so that with no module name the
    // expected text closes its bracket right after the function number.
    const std::string module = platform::ModuleNameOf(address);
    return module.empty() ? "" : " in " + module;
}
// The fake directory's routines are this program's.
const std::string InThisProgram = In(reinterpret_cast<const void *>(&At));
// Read by the history as action 1, plug-in 9, function 2 and the routine called. The null routine
// in the next constant is what makes the same action count as skipped.
const std::vector<TPartCall> RanAction{{1, ActionPlugin, 2, &RoutineStandIn}};
const std::vector<TPartCall> SkippedAction{{1, ActionPlugin, 2, nullptr}};

} // namespace

TEST_F(History, LinesCarryTheLocalTimeAndItsOffsetFromUtc)
{
    const std::pair<int32_t, const char *> cases[] = {
        {60, "2027-01-04 11:00:00 +01:00 started\n"},
        {-330, "2027-01-04 11:00:00 -05:30 started\n"},
        {0, "2027-01-04 11:00:00 +00:00 started\n"},
    };
    for (auto [offset, line] : cases) {
        // A new output and history for each offset, so the file holds exactly one line. The offset
        // is in minutes and its sign covers both parts: -330 is 5 x 60 + 30 behind UTC, written
        // -05:30.
        TFakeOutput output;
        output.Offset = offset;
        THistory history(output);
        history.Note("started");
        history.Flush();
        EXPECT_EQ(output.File, line);
        // The trace gets the bare event, without the time or the line end.
        EXPECT_EQ(output.Traced, std::vector<std::string>{"started"});
    }
}

TEST_F(History, NothingIsWrittenBeforeTheFlush)
{
    Log.Note("started");
    EXPECT_EQ(Output.File, "");
    Log.Flush();
    EXPECT_EQ(Events(Output.File), std::vector<std::string>{"started"});
}

TEST_F(History, RepeatsOfAJobsEventAreOneLineAndACount)
{
    TPelmoraJob &busy = Job("Busy");
    TPelmoraJob &other = Job("Other");
    // The two jobs' signals alternate, so the counts only come out right if each job has its own.
    // Comparing with the last event alone would find a change at every signal and write 100 lines.
    for (uint16_t second = 0; second < 50; ++second) {
        Log.Signaled(busy, RanAction, At(11, 0, second));
        Log.Signaled(other, RanAction, At(11, 0, second));
    }
    // Only 50 seconds after the first signal, so it is the close and not the count's age that
    // writes the counts. The 50 includes the signal already told in full.
    Output.Now = At(11, 0, 50);
    Log.Close();
    const std::string busyLine = "job " + std::to_string(busy.Id()) + " \"Busy\"";
    const std::string otherLine = "job " + std::to_string(other.Id()) + " \"Other\"";
    const std::vector<std::string> expected = {
        busyLine + ": signaled; ran action 1 (plug-in 9 function 2" + In(&RoutineStandIn) + ")",
        otherLine + ": signaled; ran action 1 (plug-in 9 function 2" + In(&RoutineStandIn) + ")",
        busyLine + ": signaled 50 times since 11:00:00, the last at 11:00:49",
        otherLine + ": signaled 50 times since 11:00:00, the last at 11:00:49",
    };
    EXPECT_EQ(Events(Output.File), expected);
}

TEST_F(History, AnotherOutcomeEndsTheCountAndIsToldInFull)
{
    TPelmoraJob &job = Job("Backup");
    Log.Signaled(job, RanAction, At(11, 0, 0));
    Log.Signaled(job, RanAction, At(11, 0, 1));
    Log.Signaled(job, SkippedAction, At(11, 0, 2));
    Log.Signaled(job, SkippedAction, At(11, 0, 3)); // counted; written at the end
    const std::vector<std::string> events = Written();
    // The first signal, the count of two that the new outcome ended, and the skipped action in
    // full. The second skipped signal is still only counted.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[1].find("signaled 2 times since 11:00:00, the last at 11:00:01"), std::string::npos);
    EXPECT_NE(
        events[2].find("no action ran; skipped, its plug-in or function missing: action 1 (plug-in 9 function 2)"),
        std::string::npos);
}

TEST_F(History, ACountIsWrittenOnceItIsAnHourOldAndLargeNumbersAreGrouped)
{
    TPelmoraJob &job = Job("Every second");
    // One signal a second from 11:00:00 (i = 0) to 11:59:59 (i = 3599, minute 59 and second 59).
    for (int i = 0; i < 3600; ++i)
        Log.Signaled(job, RanAction, At(11, uint16_t(i / 60), uint16_t(i % 60)));
    Output.Now = At(11, 59, 59);
    EXPECT_EQ(Written().size(), 1u); // not an hour yet
    // The count began at 11:00:00: one second earlier it was 3,599 seconds old and was held back,
    // now it is 3,600 and a plain flush writes it.
    Output.Now = At(12, 0, 0);
    std::vector<std::string> events = Written();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1].find("signaled 3,600 times since 11:00:00, the last at 11:59:59"), std::string::npos);
    // The next signal begins anew with a line of its own.
    Log.Signaled(job, RanAction, At(12, 0, 1));
    events = Written();
    // Writing the count ended it, so the same outcome is told in full again instead of being added
    // to the old count.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[2].find("signaled; ran action 1"), std::string::npos);
}

TEST_F(History, ACountOverMidnightGivesTheDate)
{
    TPelmoraJob &job = Job("Night");
    // Falls on the 3rd and the next signal on the 4th, the clock's day. The start is therefore
    // written with its date and the last signal by its time alone.
    Log.Signaled(job, RanAction, At(23, 59, 59, 3));
    Log.Signaled(job, RanAction, At(0, 0, 0));
    Output.Now = At(0, 0, 1);
    Log.Close();
    const std::vector<std::string> events = Events(Output.File);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1].find("signaled 2 times since 2027-01-03 23:59:59, the last at 00:00:00"), std::string::npos);
}

TEST_F(History, TheFileBecomesTheOlderOneAtItsCap)
{
    // Shares Output with the fixture's Log, which stays silent here. Lines take 41 bytes up to
    // note 9 and 42 after it, so four fit (168) and a fifth would not (210).
    THistory capped(Output, 200);
    for (int i = 0; i < 40; ++i) {
        capped.Note("note number " + std::to_string(i)); // 27 + 15 bytes or so a line
        capped.Flush();
        EXPECT_LE(Output.File.size(), 200u);
    }
    EXPECT_GE(Output.NewFiles, 7);
    EXPECT_NE(Output.File.find("note number 39"), std::string::npos);
    // The notes run on from one file to the next without a gap: if the current file holds the four
    // notes 36 to 39, the older one must hold note 35.
    EXPECT_NE(Output.Older.find("note number " + std::to_string(39 - Events(Output.File).size())), std::string::npos);
}

TEST_F(History, LinesThatCannotBeWrittenAreDroppedAndWritingGoesOnLater)
{
    // The output fails only during the first flush. The line is not kept for another try, so the
    // later flush writes "kept" alone.
    Output.Broken = true;
    Log.Note("lost");
    Log.Flush();
    Output.Broken = false;
    Log.Note("kept");
    EXPECT_EQ(Written(), std::vector<std::string>{"kept"});
}

// ---- the tick's events ----------------------------------------------------------------------------

namespace {

// Adds what a tick needs, so that the events come from the scheduler itself rather than from calls
// made by the test.
struct TickHistory : History {
    TFakeDirectory Directory;
    TFakeDirectory::TPlugin &Checks = Directory.AddPlugin(CheckPlugin, {MetFunction});
    TFakeDirectory::TPlugin &Actions = Directory.AddPlugin(ActionPlugin, {1, 2});
    TFakeHostControl Control;

    TickHistory()
    {
        // Conditions are met at every check, so a ready job is signaled at each tick until a test
        // takes the plug-in away or the job is removed.
        Checks.Check = [](const TFakeCall &) { return true; };
    }
    // Makes an enabled job with one condition and one action, both found in the fake directory.
    // The descriptions matter: the history quotes them after the part's number.
    TPelmoraJob &ReadyJob(const char *name, uint16_t conditionPlugin = CheckPlugin)
    {
        TPelmoraJob &job = Job(name);
        job.Enabled = true;
        TPelmoraJobPart *condition = job.AddCondition();
        condition->PluginId = conditionPlugin;
        condition->FunctionIndex = MetFunction;
        condition->Description = "always";
        TPelmoraJobPart *action = job.AddAction();
        action->PluginId = ActionPlugin;
        action->FunctionIndex = 2;
        action->Description = "write a line";
        return job;
    }
    void Tick() { SchedulerTick(List, &Control, Directory.Intf(), &Log); }
    // Reads the job's id and name, so it must be called while the job still exists.
    std::string Prefix(const TPelmoraJob &job) { return "job " + std::to_string(job.Id()) + " \"" + job.Name + "\": "; }
};

} // namespace

TEST_F(TickHistory, ASignalTellsWhichActionsRanAndWhichWereSkipped)
{
    TPelmoraJob &job = ReadyJob("Report");
    // Plug-in 40 is not in the directory. This action is skipped while the first still runs, and
    // having no description it is named without quotes.
    TPelmoraJobPart *missing = job.AddAction();
    missing->PluginId = 40;
    missing->FunctionIndex = 3;
    Tick();
    EXPECT_EQ(Written(), std::vector<std::string>{Prefix(job) +
                                                  "signaled; ran action 1 \"write a line\" (plug-in 9 "
                                                  "function 2" +
                                                  InThisProgram +
                                                  "); skipped, its plug-in or function missing: action 2 (plug-in 40 "
                                                  "function 3)"});
}

TEST_F(TickHistory, ARemovalAfterTheSignalAndARefusedOneAreTold)
{
    TPelmoraJob &removed = ReadyJob("Once");
    removed.OneTime = removed.RemoveAfterSignal = true;
    TPelmoraJob &kept = ReadyJob("Watched");
    kept.OneTime = kept.RemoveAfterSignal = true;
    // Lives shorter than the fixture's list, so it has to be taken off the kept job before the
    // test ends.
    TTestWatcher refusing;
    refusing.Allow = false;
    kept.AddWatcher(&refusing);
    // Taken before the tick, which removes the first job and leaves its reference dangling.
    const std::string once = Prefix(removed), watched = Prefix(kept);
    Tick();
    const std::vector<std::string> events = Written();
    // Each job gives two lines, its signal and then what became of it, so the outcomes are at 1
    // and 3.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], once + "removed after its signal, as it was set to be");
    EXPECT_EQ(events[3], watched + "kept, disabled, after its signal: a watcher refused its removal");
    kept.RemoveWatcher(&refusing);
}

TEST_F(TickHistory, AMissingConditionIsToldWhenItGoesAndWhenItComesBack)
{
    TPelmoraJob &job = ReadyJob("Clock job");
    // Stops before the closing bracket because the endings differ: while the plug-in is away no
    // module is named, and once it is back the module comes first.
    const std::string prefix = Prefix(job) + "condition 1 \"always\" (plug-in 7 function 1";
    Checks.Active = false;
    for (int i = 0; i < 3; ++i)
        Tick();
    // Three ticks without the plug-in give one line, since only the change is told.
    EXPECT_EQ(Written(), std::vector<std::string>{prefix + ") cannot be checked: the plug-in is not active; the job "
                                                           "is not signaled until it is back"});
    Checks.Active = true;
    Tick();
    Tick();
    std::vector<std::string> events = Written();
    // The loss, the return and the first signal. The second tick's signal is only counted so far.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], prefix + InThisProgram + ") can be checked again");
    EXPECT_NE(events[2].find("signaled"), std::string::npos);
    Checks.HasStatus = false;
    Tick();
    events = Written();
    ASSERT_EQ(events.size(), 5u); // the count of two signals, then the loss
    EXPECT_NE(events[4].find("cannot be checked: the plug-in reports no status"), std::string::npos);
}

TEST_F(TickHistory, AHistoryThatCannotBeWrittenChangesNothingForTheJobs)
{
    TPelmoraJob &once = ReadyJob("Once");
    once.OneTime = once.RemoveAfterSignal = true;
    ReadyJob("Each tick");
    Output.Broken = true;
    for (int i = 0; i < 3; ++i) {
        Tick();
        // Flushing after each tick makes the write fail between ticks, so a failure that disturbed
        // the jobs would show in the next one.
        Log.Flush();
    }
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(Directory.ActionCalls(2), 4u); // once, and three ticks of the other
    EXPECT_EQ(Output.File, "");
}

TEST(HistoryFile, ItsFilesLieBesideTheJobFileAndTheOlderOneIsReplaced)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart; a folder left by an earlier run with
    // the same id is cleared next.
    const fs::path folder = fs::temp_directory_path() / ("history-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string jobFile = (folder / "vintara.job").string();
    EXPECT_EQ(THistoryFile::PathFor(jobFile), (folder / "vintara.log").string());
    {
        THistoryFile file(jobFile);
        // A line takes about 35 bytes, so eight fit in 300 and 30 notes change files three times.
        // The older file is thus replaced and not just created.
        THistory history(file, 300);
        for (int i = 0; i < 30; ++i) {
            history.Note("note " + std::to_string(i));
            history.Flush();
        }
    }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vintara.log", "vintara.old.log"}));
    EXPECT_LE(fs::file_size(folder / "vintara.log"), 300u);
    {
        std::ifstream newest(folder / "vintara.log");
        const std::string text((std::istreambuf_iterator<char>(newest)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("note 29\n"), std::string::npos);
    }
    fs::remove_all(folder);
}

TEST(HistoryFile, AFolderInItsPlaceIsSkipped)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("history-dir-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // Puts a folder where the history's file would go, so the file cannot be opened for writing.
    fs::create_directories(folder / "vintara.log");
    THistoryFile file((folder / "vintara.job").string());
    // The failure is answered with false rather than thrown, which lets the history drop the line
    // and go on.
    EXPECT_FALSE(file.Append("a line\n"));
    THistory history(file);
    history.Note("lost");
    history.Flush();
    EXPECT_TRUE(fs::is_directory(folder / "vintara.log"));
    fs::remove_all(folder);
}

TEST(HistoryFile, ASaveRefusedIsToldWithItsReason)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("history-save-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "vintara.job").string();
    TPelmoraJobList list;
    WriteJobFile(list, path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Collects the reasons, so the test can check that one refused save is told exactly once,
    // besides the exception the caller gets.
    struct TTold : TJobFileEvents {
        std::vector<std::string> Lines;
        void SaveRefused(const std::string &why) override { Lines.push_back(why); }
    } told;
    TJobFile file(path, &told);
    file.Load(list);
    EXPECT_THROW(file.Save(list), platform::TFileError);
    EXPECT_EQ(told.Lines, std::vector<std::string>{"the file is read-only and is not replaced"});
    // Makes the file writable again first, as some platforms do not delete a read-only file.
    fs::permissions(path, fs::perms::owner_all);
    fs::remove_all(folder);
}
