/*
 * Tests the chooser forms for conditions and actions against a fake directory: which functions
 * they list and in what order, which packed reference a selected line answers, and when OK can be
 * used. The fixture fills the directory before each test. A test that needs the directory's
 * functions builds a form on it and calls FillFunctionList; the last two work on the form's
 * controls alone.
 */
#include "tests/support/UiFixture.h"
#include "ui/frmActSel.h"

namespace {

class Chooser : public TUiTest {
protected:
    // The entries are placed so that sorting or merging would show: Alpha comes after the first
    // Timer, index 0xFFFF comes before 5, and two functions share the name Timer.
    void SetUp() override
    {
        TUiTest::SetUp();
        TFakeDirectory::TPlugin &first = Directory.AddPlugin(7);
        first.AddFunction(2, BV_KIND_CONDITION, "Timer");
        first.AddFunction(1, BV_KIND_ACTION, "Beep");
        first.AddFunction(3, BV_KIND_CONDITION, "Secret").Hidden = true;
        first.AddFunction(4, BV_KIND_SCHEDULER, "Scheduler");
        Directory.Plugins.push_back(nullptr); // a position without a plug-in
        TFakeDirectory::TPlugin &inactive = Directory.AddPlugin(9);
        // An inactive plug-in's condition is still expected in the list.
        inactive.Active = false;
        inactive.AddFunction(1, BV_KIND_CONDITION, "Alpha");
        TFakeDirectory::TPlugin &last = Directory.AddPlugin(0xFFFF);
        last.AddFunction(0xFFFF, BV_KIND_CONDITION, "Timer");
        // A function without a name is offered too, as a line with empty text.
        last.AddFunction(5, BV_KIND_CONDITION, std::nullopt);
    }
};

std::vector<std::pair<std::string, uint32_t>> LinesOf(const ui::TComboBox &combo)
{
    std::vector<std::pair<std::string, uint32_t>> lines;
    for (int i = 0; i < combo.Count(); ++i)
        lines.emplace_back(combo.Text(i), combo.Value(i));
    return lines;
}

} // namespace

TEST_F(Chooser, OffersVisibleFunctionsOfItsKindInDirectoryOrder)
{
    ui::TCondSelForm conditions(Directory.Intf());
    conditions.FillFunctionList();
    using Lines = std::vector<std::pair<std::string, uint32_t>>;
    // A value holds the plug-in id in its upper 16 bits and the function index in the lower:
    // plug-in 7, function 2 gives 0x00070002. Secret is missing because it is hidden, Beep and
    // Scheduler because they are of other kinds.
    EXPECT_EQ(LinesOf(conditions.CondCombo), (Lines{{"Timer", 0x00070002u},
                                                    {"Alpha", 0x00090001u},
                                                    {"Timer", 0xFFFFFFFFu},
                                                    {"", 0xFFFF0005u}}));
    EXPECT_EQ(conditions.CondCombo.ItemIndex(), 0);
    EXPECT_TRUE(conditions.OkBtn.Enabled());

    ui::TActSelForm actions(Directory.Intf());
    actions.FillFunctionList();
    EXPECT_EQ(LinesOf(actions.ActCombo), (Lines{{"Beep", 0x00070001u}}));

    EXPECT_EQ(Directory.Outstanding(), 0);
    EXPECT_EQ(LiveBlocks(), BlocksBefore) << "every name buffer is freed";
}

TEST_F(Chooser, AnswersThePackedReferenceOfTheSelectedLine)
{
    ui::TCondSelForm chooser(Directory.Intf());
    chooser.FillFunctionList();
    EXPECT_EQ(chooser.SelectedFunction(), 0x00070002u) << "the first line is preselected";
    chooser.CondCombo.Pick(2);
    const uint32_t picked = chooser.SelectedFunction();
    EXPECT_EQ(BV_PACKED_PLUGIN(picked), 0xFFFF);
    EXPECT_EQ(BV_PACKED_INDEX(picked), 0xFFFF);
}

TEST_F(Chooser, WithNothingToOfferOnlyCancelRemains)
{
    Directory.Plugins.clear();
    Directory.AddPlugin(3).AddFunction(1, BV_KIND_SCHEDULER, "Scheduler");
    ui::TActSelForm chooser(Directory.Intf());
    chooser.FillFunctionList();
    EXPECT_EQ(chooser.ActCombo.Count(), 0);
    EXPECT_EQ(chooser.ActCombo.ItemIndex(), -1);
    EXPECT_FALSE(chooser.OkBtn.Enabled());

    // The step runs when ShowModal opens the form, so it has to be queued first.
    Screen.Expect([](ui::TForm &form) { static_cast<ui::TActSelForm &>(form).OkBtn.Click(); });
    EXPECT_EQ(chooser.ShowModal(), ui::TModalResult::Cancel) << "a disabled OK does not close";
    Screen.Expect([](ui::TForm &form) { static_cast<ui::TActSelForm &>(form).CancelButton->Click(); });
    EXPECT_EQ(chooser.ShowModal(), ui::TModalResult::Cancel);
}

TEST_F(Chooser, OkFollowsTheSelection)
{
    ui::TCondSelForm chooser(Directory.Intf());
    chooser.CondCombo.Add("x", 1);
    chooser.CondCombo.Pick(0);
    EXPECT_TRUE(chooser.OkBtn.Enabled());
    chooser.CondCombo.Pick(-1);
    EXPECT_FALSE(chooser.OkBtn.Enabled());
}

TEST_F(Chooser, OkDisabledUnderTheFocusHandsItToTheList)
{
    ui::TCondSelForm chooser(Directory.Intf());
    EXPECT_EQ(chooser.FocusHeir(chooser.OkBtn), &chooser.CondCombo);
}
