/*
 * Drives the Jobs window through its buttons and list box, then compares the lines shown, the job
 * list behind them, the watchers and the saved file. A test makes its jobs in the list first and
 * then calls FillJobBox, which turns the visible ones into lines. Dialog steps have to be queued
 * on Screen before the click that opens the dialog, because they run inside that click. Errors the
 * window reports are read back from Screen.Failures, and what plug-ins were asked to do from
 * Directory.
 */
#include "jobs/JobFileSession.h"
#include "platform/ExePath.h"
#include "tests/support/FileBytes.h"
#include "tests/support/JobFileOnDisk.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestWatcher.h"
#include "tests/support/UiFixture.h"
#include "ui/frmJobProp.h"
#include "ui/frmJobs.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using TTexts = std::vector<std::string>;

// Members are built in the order they are declared, so List and File exist before Window receives
// them and are destroyed after it. Keep Window last.
class JobsWindow : public TUiTest {
protected:
    // Puts the job straight into the list without going through the window, so its line appears
    // once FillJobBox runs.
    TPelmoraJob *MakeJob(const std::string &name, bool hidden = false)
    {
        TPelmoraJob *job = List.NewJob(hidden);
        job->Name = name;
        return job;
    }
    // Texts from top to bottom, so that one comparison checks the number of lines, their order and
    // their names.
    TTexts Lines() const
    {
        TTexts texts;
        for (int i = 0; i < Window.JobBox.Count(); ++i)
            texts.push_back(Window.JobBox.Line(i)->Text());
        return texts;
    }
    // The position counts lines, not jobs. With "Backup", a hidden "Internal" and "Reminder",
    // position 1 is "Reminder", although List.At(1) is "Internal".
    void Focus(int position) { Window.JobBox.SetFocused(Window.JobBox.Line(position)); }
    // The Job properties dialog that opens next runs `step`, then closes with OK or Cancel.
    void DialogDoes(std::function<void(ui::TJobPropForm &)> step, bool ok)
    {
        // Captured by value: the handler runs when the dialog opens, after this function and its
        // parameters are gone.
        Screen.Expect([step, ok](ui::TForm &form) {
            // A cast to a reference throws when some other form opens, so the wrong window cannot
            // pass for the dialog.
            auto &dialog = dynamic_cast<ui::TJobPropForm &>(form);
            step(dialog);
            (ok ? dialog.OkBtn : dialog.CancelBtn).Click();
        });
    }
    void DialogCloses(bool ok)
    {
        DialogDoes([](ui::TJobPropForm &) {}, ok);
    }
    // Ids tell jobs apart where names cannot: a job replaced by another of the same name still
    // changes the result.
    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < List.Count(); ++i)
            ids.push_back(List.At(i)->Id());
        return ids;
    }

    TPelmoraJobList List;
    // The running test's name is part of the file name, so tests do not meet each other's files.
    TJobFile File{platform::ExecutableDirectory() + "jobs-window-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".job"};
    ui::TJobsForm Window{List, Directory.Intf(), File};
};

} // namespace

TEST_F(JobsWindow, ListsAndWatchesTheVisibleJobsInOneBulkUpdate)
{
    TPelmoraJob *first = MakeJob("Backup");
    TPelmoraJob *hidden = MakeJob("Internal", true);
    MakeJob("Reminder");
    // Counts how the list box reports to its peer. Depth is above 0 between UpdateBegun and
    // UpdateEnded, and an insertion at depth 0 adds 1 to Outside, so one bulk update gives Updates
    // 1 and Outside 0.
    struct TPeer : ui::TPeer {
        int Depth = 0, Outside = 0, Updates = 0;
        void UpdateBegun() override { ++Depth; }
        void UpdateEnded() override { --Depth, ++Updates; }
        void LineInserted(int) override { Outside += Depth == 0; }
    } peer;
    Window.JobBox.Peer = &peer;
    Window.FillJobBox();
    // The peer is a local and the window outlives it, so the box must let go of it before the test
    // ends.
    Window.JobBox.Peer = nullptr;

    EXPECT_EQ(Lines(), (TTexts{"Backup", "Reminder"}));
    // Each line carries its job's pointer, which is how a focused line leads back to a job.
    EXPECT_EQ(Window.JobBox.Line(0)->Data(), first);
    EXPECT_EQ(peer.Updates, 1);
    EXPECT_EQ(peer.Outside, 0);
    EXPECT_EQ(first->Watchers.Count(), 1);
    EXPECT_EQ(hidden->Watchers.Count(), 0);
    // One reference for each of the two listed jobs; the hidden one is not watched and adds none.
    EXPECT_EQ(Window.WatcherRefs(), 2);
    // Filling focuses no line, so the buttons that need one start disabled.
    for (const ui::TButton *button : {&Window.DelBtn, &Window.ModifyBtn, &Window.RunNowBtn, &Window.CloneBtn})
        EXPECT_FALSE(button->Enabled());

    Focus(1);
    for (const ui::TButton *button : {&Window.DelBtn, &Window.ModifyBtn, &Window.RunNowBtn, &Window.CloneBtn})
        EXPECT_TRUE(button->Enabled());
    Window.JobBox.SetFocused(nullptr);
    EXPECT_FALSE(Window.CloneBtn.Enabled());
}

// The buttons that work on a line hand the focus to the list when they are disabled under it.
TEST_F(JobsWindow, DisabledLineButtonsHandTheFocusToTheList)
{
    for (ui::TControl *button : {&Window.DelBtn, &Window.ModifyBtn, &Window.RunNowBtn, &Window.CloneBtn})
        EXPECT_EQ(Window.FocusHeir(*button), &Window.JobBox);
    // With the list itself disabled it can no longer take the focus, so the search has to go on to
    // another control.
    Window.JobBox.SetEnabled(false);
    EXPECT_EQ(Window.FocusHeir(Window.DelBtn), &Window.SaveBtn); // none before: the next enabled one
}

TEST_F(JobsWindow, AddCancelledLeavesEverythingAsItWas)
{
    MakeJob("Backup");
    Window.FillJobBox();
    const std::vector<int32_t> ids = Ids();
    DialogDoes([](ui::TJobPropForm &dialog) { EXPECT_EQ(dialog.NameEdit.Text(), "New job"); }, false);
    Window.AddBtn.Click();
    // Proves that the dialog did open; without this, the check inside the handler could be skipped
    // unnoticed.
    EXPECT_EQ(Screen.Opened, (TTexts{"JobPropForm"}));
    EXPECT_EQ(Ids(), ids);
    EXPECT_EQ(Lines(), (TTexts{"Backup"}));
}

// Adds twice, once with the dialog's own values and once renamed, to show that the lines follow in
// the order of adding.
TEST_F(JobsWindow, AddAppendsTheAppliedJobUnfocused)
{
    Window.FillJobBox();
    DialogCloses(true);
    Window.AddBtn.Click();
    DialogDoes([](ui::TJobPropForm &dialog) { dialog.NameEdit.SetText("Renamed"); }, true);
    Window.AddBtn.Click();

    EXPECT_EQ(Lines(), (TTexts{"New job", "Renamed"}));
    ASSERT_EQ(List.Count(), 2);
    EXPECT_FALSE(List.At(0)->Enabled);
    EXPECT_EQ(List.At(1)->Name, "Renamed");
    // A job added later is watched just like one listed by FillJobBox, otherwise its line would
    // outlive it.
    EXPECT_EQ(List.At(1)->Watchers.Count(), 1);
    EXPECT_EQ(Window.JobBox.Focused(), nullptr);
}

// The same job is edited twice: the cancelled text must reach neither job nor line, the accepted
// one both.
TEST_F(JobsWindow, ModifyRenamesTheLineOnlyOnOk)
{
    TPelmoraJob *job = MakeJob("Backup");
    Window.FillJobBox();
    Focus(0);
    DialogDoes([](ui::TJobPropForm &dialog) { dialog.NameEdit.SetText("Ignored"); }, false);
    Window.ModifyBtn.Click();
    EXPECT_EQ(job->Name, "Backup");
    DialogDoes([](ui::TJobPropForm &dialog) { dialog.NameEdit.SetText("Weekly backup"); }, true);
    Window.ModifyBtn.Click();
    EXPECT_EQ(job->Name, "Weekly backup");
    EXPECT_EQ(Lines(), (TTexts{"Weekly backup"}));
}

TEST_F(JobsWindow, RemoveAsksTheWatchersFirst)
{
    TPelmoraJob *kept = MakeJob("Guarded");
    MakeJob("Plain");
    Window.FillJobBox();
    TTestWatcher veto;
    veto.Allow = false;
    // The job now has two watchers, the window's and this one, and a single refusal is enough to
    // keep it.
    kept->AddWatcher(&veto);

    Focus(0);
    Window.DelBtn.Click();
    EXPECT_EQ(veto.Asked.size(), 1u);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Lines(), (TTexts{"Guarded", "Plain"}));

    Focus(1);
    Window.DelBtn.Click();
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(Lines(), (TTexts{"Guarded"}));
    EXPECT_FALSE(Window.DelBtn.Enabled()) << "the focused line went with its job";
    // The watcher is a local and the job lives on in the fixture's list, so it has to be
    // deregistered before it goes out of scope.
    kept->RemoveWatcher(&veto);
}

// A watcher asked about the Remove deletes the job itself, and a new job may then take its memory:
// the Remove must leave that new job alone.
TEST_F(JobsWindow, RemoveWhoseWatcherDeletesTheJobItself)
{
    TPelmoraJob *doomed = MakeJob("Doomed");
    MakeJob("Other");
    Window.FillJobBox();
    TTestWatcher deleter;
    IJob *madeInstead = nullptr;
    // Runs while the Remove is still asking. Making a job right after the deletion gives the
    // allocator the chance to hand out the same address again, so a pointer compared afterwards
    // could match the wrong job.
    deleter.OnAsked = [&](IJob *job) {
        List.Intf()->DeleteJob(job);
        madeInstead = List.Intf()->NewJob();
    };
    doomed->AddWatcher(&deleter);

    Focus(0);
    Window.DelBtn.Click();
    EXPECT_EQ(deleter.Asked.size(), 1u);
    EXPECT_EQ(deleter.Told.size(), 1u);
    // The deleted job gave back its reference, so no RemoveWatcher call is needed here.
    EXPECT_EQ(deleter.Refs, 0);
    ASSERT_EQ(List.Count(), 2) << "the job made in the watcher stays";
    EXPECT_EQ(List.At(1)->Intf(), madeInstead);
    // The new job was made behind the window's back, so it is in the list but has no line.
    EXPECT_EQ(Lines(), (TTexts{"Other"}));
}

TEST_F(JobsWindow, CloneFocusesANewLineForANewJob)
{
    TPelmoraJob *source = MakeJob("Backup");
    // New jobs start disabled, so only an enabled source can show that the flag is copied and not
    // just left at its default.
    source->Enabled = true;
    AddPart(source->AddCondition(), 7, 2, "5", "every 5 s", true);
    MakeJob("Other");
    Window.FillJobBox();
    Focus(0);
    Window.CloneBtn.Click();

    EXPECT_EQ(Lines(), (TTexts{"Backup", "Other", "Backup"}));
    ui::TListLine *focused = Window.JobBox.Focused();
    ASSERT_EQ(focused, Window.JobBox.Line(2));
    auto *clone = static_cast<TPelmoraJob *>(focused->Data());
    EXPECT_NE(clone, source);
    EXPECT_NE(clone->Id(), source->Id());
    EXPECT_TRUE(clone->Enabled);
    EXPECT_EQ(BlockText(*clone->Conditions.At(0)), "5");
    EXPECT_EQ(clone->Watchers.Count(), 1);
    EXPECT_TRUE(Window.ModifyBtn.Enabled());
}

// Deletes one job through the interface and the other through the list itself; both ways must take
// the line, the focus and the window's reference along.
TEST_F(JobsWindow, ALineGoesWhenItsJobIsDestroyedElsewhere)
{
    TPelmoraJob *first = MakeJob("Backup");
    TPelmoraJob *second = MakeJob("Reminder");
    Window.FillJobBox();
    Focus(1);
    List.Intf()->DeleteJob(second->Intf());
    EXPECT_EQ(Lines(), (TTexts{"Backup"}));
    EXPECT_EQ(Window.JobBox.Focused(), nullptr);
    EXPECT_FALSE(Window.ModifyBtn.Enabled());
    List.Remove(first);
    EXPECT_EQ(Window.JobBox.Count(), 0);
    EXPECT_EQ(Window.WatcherRefs(), 0);
}

TEST_F(JobsWindow, AJobDestroyedUnderItsOpenDialogIsLeftAlone)
{
    TPelmoraJob *doomed = MakeJob("One-time");
    MakeJob("Other");
    Window.FillJobBox();
    Focus(0);
    // Deletes the job while its dialog is open, so the OK that follows has nothing left to apply
    // "Edited" to and must not touch the remaining job.
    DialogDoes([&](ui::TJobPropForm &dialog) {
        dialog.NameEdit.SetText("Edited");
        List.Intf()->DeleteJob(doomed->Intf()); // as a tick removing a signaled one-time job
    }, true);
    Window.ModifyBtn.Click();
    EXPECT_EQ(Lines(), (TTexts{"Other"}));
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0)->Name, "Other");

    // The same for a job made by Add, closed with OK and with Cancel.
    for (bool ok : {true, false}) {
        // Add puts its job in the list before the dialog opens, so during this step Count is 2 and
        // the last entry, At(1), is the new one; "Other" stays at 0.
        DialogDoes([&](ui::TJobPropForm &) { List.Remove(List.At(List.Count() - 1)); }, ok);
        Window.AddBtn.Click();
        EXPECT_EQ(Lines(), (TTexts{"Other"}));
        EXPECT_EQ(List.Count(), 1);
    }
}

TEST_F(JobsWindow, ClosingDeregistersFromEveryListedJob)
{
    TPelmoraJob *first = MakeJob("Backup");
    Window.FillJobBox();
    // Cloning inside the open window adds a line after the fill, so closing has to deregister from
    // that job as well as from the first.
    Screen.Expect([](ui::TForm &form) {
        auto &window = dynamic_cast<ui::TJobsForm &>(form);
        window.JobBox.SetFocused(window.JobBox.Line(0));
        window.CloneBtn.Click();
    }); // left open: closed as by the frame's close command
    Window.ShowModal();
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(first->Watchers.Count(), 0);
    EXPECT_EQ(List.At(1)->Watchers.Count(), 0);
    EXPECT_EQ(Window.WatcherRefs(), 0);

    Screen.Expect([](ui::TForm &form) { dynamic_cast<ui::TJobsForm &>(form).OkBtn.Click(); });
    EXPECT_EQ(Window.ShowModal(), ui::TModalResult::Ok);
}

TEST_F(JobsWindow, AnswersAsAWatcher)
{
    IJobWatcher *watcher = Window.Watcher();
    void *asked = nullptr;
    // A successful query adds a reference, so the count goes from 0 to 1 here, then to 2 with
    // AddRef and back to 1 and 0. The window is a fixture member and stays usable at 0.
    EXPECT_EQ(watcher->QueryInterface(IID_IJobWatcher, &asked), BV_S_OK);
    EXPECT_EQ(asked, watcher);
    EXPECT_EQ(watcher->AddRef(), 2u);
    EXPECT_EQ(watcher->Release(), 1u);
    EXPECT_EQ(watcher->Release(), 0u);
    EXPECT_NE(watcher->QueryInterface(IID_IJob, &asked), BV_S_OK);
    // The pointer still held the watcher from the first query, so null shows that a refused query
    // clears it.
    EXPECT_EQ(asked, nullptr);
    EXPECT_TRUE(watcher->CanDeleteJob(nullptr));
}

TEST_F(JobsWindow, RunNowPerformsTheActionsOfADisabledJobWithoutStampingIt)
{
    TFakeDirectory::TPlugin &provider = Directory.AddPlugin(9);
    provider.AddFunction(1, BV_KIND_ACTION, "Show message");
    provider.AddFunction(4, BV_KIND_ACTION, "Beep");
    TPelmoraJob *job = MakeJob("Disabled");
    // Function 4 is added before function 1, so the calls can only come out as 4, 1 if they follow
    // the job's order and not the index.
    AddPart(job->AddAction(), 9, 4, "", "", false);
    AddPart(job->AddAction(), 9, 1, "", "", false);
    Window.FillJobBox();
    Focus(0);
    Window.RunNowBtn.Click();
    // Stops the test here when calls are missing, since the lines below index into them.
    ASSERT_EQ(Directory.Calls.size(), 2u);
    EXPECT_EQ(Directory.ActionCalls(), 2u);
    EXPECT_EQ(Directory.Calls[0].FunctionIndex, 4u);
    EXPECT_EQ(Directory.Calls[1].FunctionIndex, 1u);
    EXPECT_FALSE(job->Enabled);
    // An all-zero time is what a job that was never signaled holds; running it by hand must leave
    // it so.
    const SYSTEMTIME zero{};
    EXPECT_EQ(std::memcmp(&job->LastSignaled, &zero, sizeof zero), 0);
}

TEST_F(JobsWindow, SaveNowWritesEveryJobHiddenOnesToo)
{
    MakeJob("Backup");
    MakeJob("Internal", true);
    Window.FillJobBox();
    const std::string path = File.Path();
    // Removes a leftover file first, so that what is read back must come from this save.
    std::remove(path.c_str());
    Window.SaveBtn.Click();
    TPelmoraJobList reread;
    ReadJobFile(reread, path);
    // Deleted before the checks, so a failed assertion leaves no file behind.
    std::remove(path.c_str());
    EXPECT_TRUE(Screen.Failures.empty());
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_EQ(reread.At(0)->Name, "Backup");
    EXPECT_EQ(reread.At(1)->Name, "Internal");
    EXPECT_TRUE(reread.At(1)->Hidden);
}

// A Save now that fails says why in one message over the window; the file and the jobs stay.
TEST_F(JobsWindow, SaveNowOnAReadOnlyFileSaysSoAndKeepsTheJobs)
{
    MakeJob("Backup");
    Window.FillJobBox();
    // The file holds a different job from the window's list, so an unwanted write would show in
    // its bytes.
    TPelmoraJobList old;
    old.NewJob(false)->Name = "on disk";
    WriteJobFile(old, File.Path());
    const std::string before = FileBytes(File.Path());

    SetReadOnly(File.Path(), true);
    Window.SaveBtn.Click();
    // Made writable again before the checks, so that the file can be removed at the end.
    SetReadOnly(File.Path(), false);
    EXPECT_EQ(Screen.Failures, (TTexts{"JobsForm: the jobs could not be saved: the file is read-only.\n\n" +
                                       File.Path() + " is unchanged. The jobs are still in the list"}));
    EXPECT_EQ(FileBytes(File.Path()), before);
    EXPECT_EQ(Lines(), TTexts{"Backup"});
    EXPECT_EQ(List.Count(), 1);
    std::remove(File.Path().c_str());
}

#ifdef _WIN32
// A job file that another program held at the start is not saved over ("Save now" says it is in
// use), and its jobs join the window once it has been read.
TEST_F(JobsWindow, AJobFileHeldAtTheStartIsNotSavedOverAndItsJobsJoinTheWindow)
{
    TPelmoraJobList old;
    old.NewJob(false)->Name = "on disk";
    WriteJobFile(old, File.Path());
    const std::string before = FileBytes(File.Path());
    // Share mode 0 refuses other attempts to open the file while this handle lives, so the load
    // below cannot read it and stays pending.
    HANDLE holder =
        CreateFileA(File.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    File.Load(List);
    MakeJob("Backup");
    Window.FillJobBox();
    Window.SaveBtn.Click();
    // Closed before the file is compared, as reading it would fail too while it is held.
    CloseHandle(holder);
    EXPECT_EQ(Screen.Failures,
              (TTexts{"JobsForm: the jobs could not be saved: the file is in use by another program.\n\n" +
                      File.Path() + " is unchanged. The jobs are still in the list"}));
    EXPECT_EQ(FileBytes(File.Path()), before);

    // The file can be read now. Its job goes behind "Backup", which was already in the list, and
    // ListJoinedJobs then gives it a line.
    File.JoinPendingLoad(List);
    Window.ListJoinedJobs();
    EXPECT_EQ(Lines(), (TTexts{"Backup", "on disk"}));
    Window.SaveBtn.Click();
    // Still the one message from the first attempt: the second save went through.
    EXPECT_EQ(Screen.Failures.size(), 1u);
    std::remove(File.Path().c_str());
}

// A part whose block a client freed is saved without it, and Save now says which part, so that the
// user configures it again: its neighbour, and every other job, is saved whole.
TEST_F(JobsWindow, SaveNowNamesAPartSavedWithoutItsFreedBlock)
{
    TPelmoraJob *job = MakeJob("Backup");
    TPelmoraJobPart *lost = job->AddCondition();
    // These numbers have no plug-in behind them; they are there to be found again in the message.
    lost->PluginId = 5;
    lost->FunctionIndex = 2;
    TPelmoraJobPart *kept = job->AddAction();
    ASSERT_TRUE(AllocatePartData(*lost, 12));
    ASSERT_TRUE(AllocatePartData(*kept, 12));
    // A recognisable filling, so that a block saved empty or from the wrong address would be
    // noticed.
    std::memset(kept->DataBlock(), 'k', 12);
    int32_t size = 0;
    void *data = nullptr;
    // Fetches the block's own address, the way a client gets it, so that it can be freed while the
    // part still counts 12 bytes.
    lost->Intf()->GetData(&size, &data);
    GlobalFree(data); // against the rules
    Window.FillJobBox();
    Window.SaveBtn.Click();
    lost->SetData(0, nullptr); // the freed address is not freed again
    EXPECT_EQ(Screen.Failures, (TTexts{"JobsForm: the jobs were saved, but these parts were saved without their "
                                       "blocks, which another plug-in freed or wrote past:\n\"Backup\", condition 1 "
                                       "(plug-in 5, function 2): its block of 12 bytes\n\nModify each of them and "
                                       "configure it again"}));
    TPelmoraJobList reread;
    ReadJobFile(reread, File.Path());
    std::remove(File.Path().c_str());
    ASSERT_EQ(reread.Count(), 1);
    // The part itself is kept in the file, with size 0 in place of its 12 bytes.
    EXPECT_EQ(reread.At(0)->Conditions.At(0)->DataSize, 0);
    ASSERT_EQ(reread.At(0)->Actions.At(0)->DataSize, 12);
    EXPECT_EQ(std::memcmp(reread.At(0)->Actions.At(0)->DataBlock(), "kkkkkkkkkkkk", 12), 0);
}
#endif

#ifndef _WIN32
TEST_F(JobsWindow, SaveNowOnAFullDiskSaysSoAndKeepsTheJobs)
{
    TSmallDisk disk("jobs-window-full", 64 * 1024);
    // Mounting may not be possible on the machine, which says nothing about the window, so the
    // test is skipped and not failed.
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    MakeJob("Backup");
    TPelmoraJobList old;
    old.NewJob(false)->Name = "on disk";
    TJobFile full(disk.Folder() + "vintara.job");
    WriteJobFile(old, full.Path());
    const std::string before = FileBytes(full.Path());
    // Filled only after the old file is written, so that there is something on the disk the failed
    // save could damage.
    disk.Fill();

    // The fixture's window saves to File, so a second one is needed for the file on the small
    // disk; it shares the same list and Screen.
    ui::TJobsForm window{List, Directory.Intf(), full};
    window.FillJobBox();
    window.SaveBtn.Click();
    ASSERT_EQ(Screen.Failures.size(), 1u);
    EXPECT_NE(Screen.Failures[0].find("could not be saved: the disk is full."), std::string::npos) << Screen.Failures[0];
    EXPECT_EQ(FileBytes(full.Path()), before);
    EXPECT_EQ(List.Count(), 1);
}
#endif
