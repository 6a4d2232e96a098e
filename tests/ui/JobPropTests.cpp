/*
 * Tests the job properties form, which loads a job into lists of editable copies, has plug-in
 * routines configure them, and changes the job only in ApplyToJob. The fixture builds one job and
 * the fake plug-ins for it. A test typically scripts the next chooser and the configure answer,
 * clicks a button, and compares texts, parts and live block counts. The scripts must be in place
 * before the click, because the chooser opens and the routine runs inside it.
 */
#include "platform/ForeignCall.h"
#include "tests/support/UiFixture.h"
#include "ui/frmActSel.h"
#include "ui/frmJobProp.h"

namespace {

using TTexts = std::vector<std::string>;

// A part's content held by value, so that a snapshot taken before the dialog works can still be
// compared after the parts were changed or replaced.
struct TPartView {
    uint16_t Plugin, Index;
    std::string Data, Description;
    bool Mandatory;
    bool operator==(const TPartView &o) const
    {
        return Plugin == o.Plugin && Index == o.Index && Data == o.Data && Description == o.Description &&
               Mandatory == o.Mandatory;
    }
};

// Keeps the list order, so comparing two views also checks the number and order of the parts.
std::vector<TPartView> View(const TPartList &parts)
{
    std::vector<TPartView> view;
    for (int32_t i = 0; i < parts.Count(); ++i) {
        const TPelmoraJobPart &p = *parts.At(i);
        view.push_back({p.PluginId, p.FunctionIndex, BlockText(p), p.Description, p.Mandatory});
    }
    return view;
}

// Addresses of the parts, to tell whether the same objects are still in the list. They are only
// compared and never followed.
std::vector<const void *> Objects(const TPartList &parts)
{
    std::vector<const void *> objects;
    for (int32_t i = 0; i < parts.Count(); ++i)
        objects.push_back(parts.At(i));
    return objects;
}

// Counts what a list control is told while its form is shown.
struct TRecordingPeer : ui::TPeer {
    // Depth is the number of updates open at the moment, Updates the number already ended.
    int Depth = 0, Updates = 0, InsertedOutside = 0, Inserted = 0;
    void UpdateBegun() override { ++Depth; }
    void UpdateEnded() override
    {
        --Depth;
        ++Updates;
    }
    void LineInserted(int) override
    {
        ++Inserted;
        // The comparison adds 1 when the line arrives while no update is open.
        InsertedOutside += Depth == 0;
    }
};

class JobProp : public TUiTest {
protected:
    void SetUp() override
    {
        TUiTest::SetUp();
        TFakeDirectory::TPlugin &timers = Directory.AddPlugin(7);
        timers.AddFunction(2, BV_KIND_CONDITION, "Every N seconds");
        timers.AddFunction(3, BV_KIND_CONDITION, "File exists");
        TFakeDirectory::TPlugin &actions = Directory.AddPlugin(9);
        actions.AddFunction(1, BV_KIND_ACTION, "Show message");
        Job = List.NewJob(false);
        Job->Name = "Nightly";
        Job->Enabled = true;
        AddPart(Job->AddCondition(), 7, 2, "5", "every 5 s", true);
        // Plug-in 8 is not in the directory, and plug-in 7 has no function 99. Of the four
        // conditions the dialog can therefore show two, the first and the third.
        AddPart(Job->AddCondition(), 8, 1, "gone", "plug-in not loaded", true);
        AddPart(Job->AddCondition(), 7, 3, "", "", false);
        AddPart(Job->AddCondition(), 7, 99, "x", "unknown function", true);
        AddPart(Job->AddAction(), 9, 1, "hello", "says hello", true);
        // The base class counted before the parts had their blocks, so the baseline is taken again
        // here. Four of the five parts hold a block; the one with empty data gets none.
        BlocksBefore = LiveBlocks();
    }

    // What every plug-in's configure routine answers: a new block and description, or a refusal
    // with both. A routine that answers true with a new block gives back the one it received.
    void ConfigureAnswers(bool ok, const std::string &data, const char *description)
    {
        // The routine runs after this function has returned, so it captures copies. Of the
        // description it copies only the pointer, which is why callers pass string literals or
        // null. Every position in the directory must hold a plug-in here.
        for (auto &plugin : Directory.Plugins)
            plugin->Configure = [=](const TFakeCall &, void **block, int32_t *size, char **descr) {
                // A refusal leaves the received block alive but still overwrites the caller's
                // pointer to it, so the dialog must not lose its own hold on that block.
                if (ok)
                    platform::FreeBlock(*block);
                *block = data.empty() ? nullptr : TextBlock(data);
                *size = static_cast<int32_t>(data.size());
                *descr = description ? platform::NewTextBlock(description) : nullptr;
                return BvBool(ok ? 1 : 0);
            };
    }
    // The chooser that opens next picks its line `position`, or is cancelled.
    void ChooserPicks(int position)
    {
        // Serves a single chooser, so each click on an add button needs its own call beforehand.
        // One left unused fails the test in TearDown.
        Screen.Expect([position](ui::TForm &form) {
            // The cast throws std::bad_cast if some other form opens instead of a chooser.
            auto &chooser = dynamic_cast<ui::TFunctionSelForm &>(form);
            if (position < 0)
                return chooser.CancelBtn.Click();
            chooser.FunctionCombo.Pick(position);
            chooser.OkBtn.Click();
        });
    }

    std::vector<std::string> Texts(const ui::TListView &list)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < list.Count(); ++i)
            texts.push_back(list.Line(i)->Text());
        return texts;
    }

    TPelmoraJobList List;
    TPelmoraJob *Job = nullptr;
};

} // namespace

// The first inserted line throws inside the bulk update. The update must be ended while the
// exception passes through, or Depth would stay at 1.
TEST_F(JobProp, AFailureDuringTheLoadEndsTheBulkUpdate)
{
    struct TFailingPeer : TRecordingPeer {
        void LineInserted(int) override { throw std::bad_alloc(); }
    };
    ui::TJobPropForm dialog(Directory.Intf());
    TFailingPeer conditions;
    dialog.ConditionList.Peer = &conditions;
    EXPECT_THROW(dialog.LoadFromJob(*Job), std::bad_alloc);
    EXPECT_EQ(conditions.Depth, 0);
    EXPECT_EQ(conditions.Updates, 1);
    // The peer is declared after the dialog and so destroyed before it. Detaching it keeps the
    // list from calling a dead object while the dialog is torn down.
    dialog.ConditionList.Peer = nullptr;
}

TEST_F(JobProp, LoadShowsTheAvailablePartsInOneBulkUpdateEach)
{
    ui::TJobPropForm dialog(Directory.Intf());
    TRecordingPeer conditions, actions;
    dialog.ConditionList.Peer = &conditions;
    dialog.ActionList.Peer = &actions;
    dialog.LoadFromJob(*Job);

    // A line shows the function's name and the part's description in brackets, which stay even
    // when the description is empty.
    EXPECT_EQ(Texts(dialog.ConditionList), (TTexts{"Every N seconds (every 5 s)", "File exists ()"}));
    EXPECT_TRUE(dialog.ConditionList.Line(0)->Checked());
    EXPECT_FALSE(dialog.ConditionList.Line(1)->Checked());
    // Unchecked, yet with a box: the mandatory mark can be edited for a condition, while an action
    // line offers no box.
    EXPECT_TRUE(dialog.ConditionList.Line(1)->HasCheckBox());
    EXPECT_EQ(Texts(dialog.ActionList), (TTexts{"Show message (says hello)"}));
    EXPECT_FALSE(dialog.ActionList.Line(0)->HasCheckBox());
    for (const TRecordingPeer *peer : {&conditions, &actions}) {
        EXPECT_EQ(peer->Updates, 1);
        EXPECT_EQ(peer->InsertedOutside, 0);
    }
    EXPECT_EQ(dialog.NameEdit.Text(), "Nightly");
    EXPECT_TRUE(dialog.EnabledCB.Checked());
    // Loading gives no line the focus, so there is nothing to remove or modify yet.
    EXPECT_FALSE(dialog.DelBtn1.Enabled());
    EXPECT_FALSE(dialog.ModifyBtn2.Enabled());
    dialog.ConditionList.Peer = nullptr;
    dialog.ActionList.Peer = nullptr;
}

TEST_F(JobProp, SettingsFollowTheJobAndTheOneTimeRule)
{
    // The remove box must show the stored mark in all four rows, but be enabled only in the last
    // two, where OneTime is set.
    struct {
        bool Enabled, OneTime, Remove;
    } cases[] = {{false, false, false}, {false, false, true}, {true, true, false}, {true, true, true}};
    for (auto c : cases) {
        Job->Enabled = c.Enabled;
        Job->OneTime = c.OneTime;
        Job->RemoveAfterSignal = c.Remove;
        ui::TJobPropForm dialog(Directory.Intf());
        dialog.LoadFromJob(*Job);
        EXPECT_EQ(dialog.EnabledCB.Checked(), c.Enabled);
        EXPECT_EQ(dialog.OneTimeCB.Checked(), c.OneTime);
        EXPECT_EQ(dialog.RemoveCB.Checked(), c.Remove);
        EXPECT_EQ(dialog.RemoveCB.Enabled(), c.OneTime);
    }

    // Checked, then its parent cleared: disabled but still stored.
    Job->OneTime = true;
    Job->RemoveAfterSignal = false;
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    // OneTime is set, so this box is enabled and the click checks it. The next click clears
    // OneTime, which disables the box without clearing its mark.
    dialog.RemoveCB.Click();
    dialog.OneTimeCB.Click();
    EXPECT_FALSE(dialog.RemoveCB.Enabled());
    EXPECT_TRUE(dialog.RemoveCB.Checked());
    // An empty name is stored as it is, not refused or replaced by the old one.
    dialog.NameEdit.SetText("");
    dialog.ApplyToJob(*Job);
    EXPECT_TRUE(Job->RemoveAfterSignal);
    EXPECT_FALSE(Job->OneTime);
    EXPECT_EQ(Job->Name, "");
}

TEST_F(JobProp, OkWithoutChangesRebuildsEveryPartAndDropsTheUnavailable)
{
    // Freed addresses come back from the allocator, so the old parts carry a mark instead: a
    // reference count, which copying does not carry over.
    for (TPartList *parts : {&Job->Conditions, &Job->Actions})
        for (int32_t i = 0; i < parts->Count(); ++i)
            parts->At(i)->RefCount = 77;
    {
        // The inner scope destroys the dialog before blocks are counted, so nothing it held can
        // distort the result.
        ui::TJobPropForm dialog(Directory.Intf());
        dialog.LoadFromJob(*Job);
        dialog.ApplyToJob(*Job);
        // Applying empties both lists, so line texts have to be read before it.
        EXPECT_EQ(dialog.ConditionList.Count(), 0);
        EXPECT_EQ(dialog.ActionList.Count(), 0);
    }
    EXPECT_EQ(View(Job->Conditions), (std::vector<TPartView>{{7, 2, "5", "every 5 s", true}, {7, 3, "", "", false}}));
    EXPECT_EQ(View(Job->Actions), (std::vector<TPartView>{{9, 1, "hello", "says hello", true}}));
    // A 77 found here would mean that an old part object was left in the job.
    for (TPartList *parts : {&Job->Conditions, &Job->Actions})
        for (int32_t i = 0; i < parts->Count(); ++i)
            EXPECT_EQ(parts->At(i)->RefCount, 0) << "a new part object";
    EXPECT_EQ(Directory.Outstanding(), 0);
#ifndef _WIN32
    // The parts left out held the blocks "gone" and "x". Four blocks before thus become two, those
    // of "5" and "hello".
    EXPECT_EQ(LiveBlocks(), BlocksBefore - 2) << "the blocks of the two parts left out are gone";
#endif
}

TEST_F(JobProp, CancelAfterEditsLeavesTheJobAndFreesEveryCopy)
{
    const std::vector<TPartView> conditions = View(Job->Conditions), actions = View(Job->Actions);
    // Equal content would not show that the parts were rebuilt, so their addresses are compared as
    // well.
    const std::vector<const void *> objects = Objects(Job->Conditions);
    {
        ui::TJobPropForm dialog(Directory.Intf());
        dialog.LoadFromJob(*Job);
        ChooserPicks(0);
        ConfigureAnswers(true, "added", "new one");
        dialog.AddBtn1.Click();
        dialog.ConditionList.SetFocused(dialog.ConditionList.Line(0));
        // Accepting with empty data frees the copy's block and hands back none. The job's own part
        // must keep its separate block with "5".
        ConfigureAnswers(true, "", "reconfigured");
        dialog.ModifyBtn1.Click();
        dialog.ActionList.SetFocused(dialog.ActionList.Line(0));
        dialog.DelBtn2.Click();
        dialog.NameEdit.SetText("changed");
        // The edits above were made before the form was shown; it is opened now only to be
        // cancelled.
        Screen.Expect([](ui::TForm &form) { form.CancelButton->Click(); });
        EXPECT_EQ(dialog.ShowModal(), ui::TModalResult::Cancel);
    }
    EXPECT_EQ(Job->Name, "Nightly");
    EXPECT_EQ(View(Job->Conditions), conditions);
    EXPECT_EQ(View(Job->Actions), actions);
    EXPECT_EQ(Objects(Job->Conditions), objects);
    EXPECT_EQ(LiveBlocks(), BlocksBefore);
}

TEST_F(JobProp, AddedPartsAreConfiguredByTheirPlugin)
{
    ui::TJobPropForm dialog(Directory.Intf());
    ChooserPicks(1); // "File exists"
    ConfigureAnswers(true, "C:\\flag", "C:\\flag");
    dialog.AddBtn1.Click();
    ChooserPicks(0);
    // A null description becomes an empty one, so the line below reads "Show message ()".
    ConfigureAnswers(true, "hi", nullptr);
    dialog.AddBtn2.Click();
    EXPECT_EQ(Screen.Opened, (TTexts{"CondSelForm", "ActSelForm"}));
    ASSERT_EQ(Directory.Calls.size(), 2u);
    EXPECT_EQ(Directory.ConfigureCalls(), 2u);
    EXPECT_EQ(Directory.Calls[0].PluginId, 7u);
    EXPECT_EQ(Directory.Calls[0].FunctionIndex, 3u);
    // A new part has no data yet, so its routine is given a null block and size 0.
    EXPECT_EQ(Directory.Calls[0].Data, nullptr);
    EXPECT_EQ(Directory.Calls[0].DataSize, 0);
    EXPECT_EQ(Directory.Calls[1].PluginId, 9u);

    EXPECT_EQ(Texts(dialog.ConditionList), (TTexts{"File exists (C:\\flag)"}));
    EXPECT_TRUE(dialog.ConditionList.Line(0)->Checked()) << "a new condition is mandatory";
    EXPECT_EQ(Texts(dialog.ActionList), (TTexts{"Show message ()"}));

    TPelmoraJob *fresh = List.NewJob(false);
    dialog.ApplyToJob(*fresh);
    EXPECT_EQ(View(fresh->Conditions), (std::vector<TPartView>{{7, 3, "C:\\flag", "C:\\flag", true}}));
    // A new action is not mandatory, unlike a new condition.
    EXPECT_EQ(View(fresh->Actions), (std::vector<TPartView>{{9, 1, "hi", "", false}}));
}

TEST_F(JobProp, AnAddThatIsRefusedOrCancelledAddsNothingAndFreesWhatCameBack)
{
    ui::TJobPropForm dialog(Directory.Intf());
    ChooserPicks(0);
    // A refusal that still hands back a block and a description: the dialog has to free both and
    // add no line.
    ConfigureAnswers(false, "discarded", "discarded too");
    dialog.AddBtn1.Click();
    // Cancelling the chooser ends the add before any routine is called.
    ChooserPicks(-1);
    dialog.AddBtn2.Click();
    Directory.Plugins.clear(); // the chooser lists nothing: its OK stays disabled
    ChooserPicks(0);
    dialog.AddBtn2.Click();

    EXPECT_EQ(dialog.ConditionList.Count(), 0);
    EXPECT_EQ(dialog.ActionList.Count(), 0);
    // Of the three attempts, just the refused one got as far as a routine.
    EXPECT_EQ(Directory.ConfigureCalls(), 1u);
    EXPECT_EQ(LiveBlocks(), BlocksBefore);
    EXPECT_EQ(Directory.Outstanding(), 0);
}

TEST_F(JobProp, ModifyReconfiguresInPlace)
{
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    ui::TListLine *first = dialog.ConditionList.Line(0);
    // The line carries the dialog's own copy of the part, not the job's part.
    auto *copy = static_cast<TPelmoraJobPart *>(first->Data());
    // Kept for comparison only: the accepting routine below frees this block, so it must not be
    // read afterwards.
    const void *lent = copy->DataBlock();

    dialog.ConditionList.SetFocused(first);
    EXPECT_TRUE(dialog.ModifyBtn1.Enabled());
    EXPECT_TRUE(dialog.DelBtn1.Enabled());
    // This refusal sets the block pointer to null and offers a description. The copy must keep its
    // "5" and its old text.
    ConfigureAnswers(false, "", "ignored");
    dialog.ModifyBtn1.Click();
    EXPECT_EQ(first->Text(), "Every N seconds (every 5 s)");
    EXPECT_EQ(BlockText(*copy), "5");

    ConfigureAnswers(true, "10", "every 10 s");
    // Cleared before the part is reconfigured: the box must stay as the user left it, and the job
    // receives false in the end.
    first->SetChecked(false);
    dialog.ModifyBtn1.Click();
    // Call 0 was the refused one. Finding the same address in call 1 shows that the refusal left
    // the block in place.
    EXPECT_EQ(Directory.Calls.at(1).Data, lent) << "the routine works on the copy's own block";
    EXPECT_EQ(dialog.ConditionList.Line(0), first);
    EXPECT_EQ(first->Text(), "Every N seconds (every 10 s)");
    EXPECT_FALSE(first->Checked());
    EXPECT_EQ(BlockText(*copy), "10");
    EXPECT_EQ(copy->Description, "every 10 s");

    dialog.ApplyToJob(*Job);
    EXPECT_EQ(View(Job->Conditions), (std::vector<TPartView>{{7, 2, "10", "every 10 s", false}, {7, 3, "", "", false}}));
}

// A routine's claimed size is checked against the block it hands back (or keeps): the part, its
// copies and the job hold only the block's bytes.
TEST_F(JobProp, ConfigureResultsAreBoundByTheirBlocks)
{
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    ChooserPicks(0);
    // Plug-in 9 hands back a block of 4 bytes and claims 4096, so the stored size must be 4.
    Directory.Plugins[1]->Configure = [](const TFakeCall &, void **block, int32_t *size, char **) {
        *block = TextBlock("four");
        *size = 4096;
        return BvBool(1);
    };
    dialog.AddBtn2.Click();
    // Plug-in 7 keeps the 1-byte block it was lent and claims 67108864 bytes, so the size must
    // stay 1.
    Directory.Plugins[0]->Configure = [](const TFakeCall &, void **, int32_t *size, char **) {
        *size = 64 << 20; // the lent block, claimed far larger
        return BvBool(1);
    };
    dialog.ConditionList.SetFocused(dialog.ConditionList.Line(0));
    dialog.ModifyBtn1.Click();

    dialog.ApplyToJob(*Job);
    // The routine accepted without setting a description, so the old "every 5 s" gives way to an
    // empty one.
    EXPECT_EQ(View(Job->Conditions).front(), (TPartView{7, 2, "5", "", true}));
    EXPECT_EQ(View(Job->Actions).back(), (TPartView{9, 1, "four", "", false}));
    EXPECT_EQ(Job->Conditions.At(0)->DataSize, 1);
    EXPECT_EQ(Job->Actions.At(1)->DataSize, 4);
}

TEST_F(JobProp, RemoveDeletesTheFocusedLineOnly)
{
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    // Without a focused line the button is disabled. Enabling it by hand lets the click reach the
    // handler, which must cope with having no line.
    dialog.DelBtn1.SetEnabled(true);
    dialog.DelBtn1.Click(); // nothing focused: nothing happens
    EXPECT_EQ(dialog.ConditionList.Count(), 2);

    dialog.ConditionList.SetFocused(dialog.ConditionList.Line(1));
    dialog.DelBtn1.Click();
    EXPECT_EQ(Texts(dialog.ConditionList), (TTexts{"Every N seconds (every 5 s)"}));
    EXPECT_FALSE(dialog.DelBtn1.Enabled());
    EXPECT_FALSE(dialog.ModifyBtn1.Enabled());
    dialog.ApplyToJob(*Job);
    // Two of the four conditions were unavailable and one was removed, which leaves one.
    EXPECT_EQ(Job->Conditions.Count(), 1);
}

TEST_F(JobProp, MandatoryMarksComeFromTheCheckBoxes)
{
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    // Both marks are reversed, so a mark taken over from the old part would be noticed.
    dialog.ConditionList.Line(0)->SetChecked(false);
    dialog.ConditionList.Line(1)->SetChecked(true);
    dialog.ApplyToJob(*Job);
    EXPECT_FALSE(Job->Conditions.At(0)->Mandatory);
    EXPECT_TRUE(Job->Conditions.At(1)->Mandatory);
    EXPECT_TRUE(Job->Actions.At(0)->Mandatory) << "an action keeps its own mark";
}

TEST_F(JobProp, AFailingConfigureRoutineIsReportedAndTheDialogGoesOn)
{
    ui::TJobPropForm dialog(Directory.Intf());
    dialog.LoadFromJob(*Job);
    for (auto &plugin : Directory.Plugins)
        plugin->Configure = [](const TFakeCall &, void **, int32_t *, char **) -> BvBool {
            // The exception carries the module, the code address and the address read, which the
            // expected message below is made of.
            throw platform::TForeignFault(0xC0000005, 0x6A001234, "Faulty.dll", platform::TForeignFault::TAccess::Read, 0);
        };
    ChooserPicks(0);
    dialog.AddBtn1.Click();
    dialog.ConditionList.SetFocused(dialog.ConditionList.Line(0));
    dialog.ModifyBtn1.Click();
    const std::string fault = "JobPropForm: access violation reading address 0x00000000 at 0x6A001234 in Faulty.dll";
    // One report for the add and one for the modify, each beginning with the form's name. Neither
    // exception leaves Click.
    EXPECT_EQ(Screen.Failures, (std::vector<std::string>{fault, fault}));
    // The failed add leaves no line behind.
    EXPECT_EQ(dialog.ConditionList.Count(), 2);
    EXPECT_EQ(Directory.Outstanding(), 0);

    // The first line still has the focus and its part, so the same button works again once the
    // routine does.
    ConfigureAnswers(true, "7", "every 7 s");
    dialog.ModifyBtn1.Click();
    EXPECT_EQ(dialog.ConditionList.Line(0)->Text(), "Every N seconds (every 7 s)");
    EXPECT_EQ(Screen.Failures.size(), 2u);
}

// A part button disabled under the focus hands it to the list it works on.
TEST_F(JobProp, DisabledPartButtonsHandTheFocusToTheirList)
{
    ui::TJobPropForm dialog(Directory.Intf());
    for (ui::TControl *button : {&dialog.DelBtn1, &dialog.ModifyBtn1, &dialog.AddBtn1})
        EXPECT_EQ(dialog.FocusHeir(*button), &dialog.ConditionList);
    for (ui::TControl *button : {&dialog.DelBtn2, &dialog.ModifyBtn2, &dialog.AddBtn2})
        EXPECT_EQ(dialog.FocusHeir(*button), &dialog.ActionList);
    // With its own list unavailable, the button's focus goes to the other list.
    dialog.ActionList.SetEnabled(false);
    EXPECT_EQ(dialog.FocusHeir(dialog.DelBtn2), &dialog.ConditionList); // a disabled control takes no focus
}
