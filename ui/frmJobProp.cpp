#include "ui/frmJobProp.h"

#include "ui/frmActSel.h"
#include "ui/HostLookup.h"

#include "platform/RoutineCall.h"

namespace ui {

using platform::CallForeign;
using platform::TComRef;

namespace {

TPelmoraJobPart *PartOf(const TListLine &line) { return static_cast<TPelmoraJobPart *>(line.Data()); }

std::string LineText(IPluginFunction &fn, const TPelmoraJobPart &part)
{
    return FunctionName(fn) + " (" + part.Description + ")";
}

// Panel1 holds the two halves; the right one starts past the separator.
constexpr int ListsTop = 24;
constexpr int LeftHalf = 1;
// The left half starts at 1 and is 200 wide, and the separator takes 3: 1 + 200 + 3 = 204.
constexpr int RightHalf = 204;
// What is left of the 428 pixels inside the panel's border after the left half and the separator.
constexpr int RightWidth = 225;
// The add, remove and modify buttons under each list.
constexpr int ButtonRow = ListsTop + 1 + 149;

} // namespace

TJobPropForm::TJobPropForm(IPluginDirectory *directory)
    : TForm("JobPropForm"), Panel2(*this, {0, 0, 430, 24}, TBevel::Raised),
      Label1(*this, {1, 1, 55, 22}, " Job name: "), NameEdit(*this, {56, 1, 373, 22}),
      Panel1(*this, {0, ListsTop, 430, 185}, TBevel::Raised),
      Panel7(*this, {LeftHalf, ListsTop + 1, 200, 183}, TBevel::None),
      Label2(*this, {LeftHalf, ListsTop + 1, 200, 13}, "Conditions"),
      ConditionList(*this, {LeftHalf, ListsTop + 14, 200, 132}),
      AddBtn1(*this, {LeftHalf + 63, ButtonRow, 25, 25}, "", TGlyph::Plus),
      DelBtn1(*this, {LeftHalf + 95, ButtonRow, 25, 25}, "", TGlyph::Minus),
      ModifyBtn1(*this, {LeftHalf + 127, ButtonRow, 25, 25}, "", TGlyph::Edit),
      Panel3(*this, {LeftHalf + 200, ListsTop + 1, 3, 145}, TBevel::Raised),
      Panel8(*this, {RightHalf, ListsTop + 1, RightWidth, 183}, TBevel::None),
      Label3(*this, {RightHalf, ListsTop + 1, RightWidth, 13}, "Actions"),
      ActionList(*this, {RightHalf, ListsTop + 14, RightWidth, 132}),
      AddBtn2(*this, {RightHalf + 63, ButtonRow, 25, 25}, "", TGlyph::Plus),
      DelBtn2(*this, {RightHalf + 95, ButtonRow, 25, 25}, "", TGlyph::Minus),
      ModifyBtn2(*this, {RightHalf + 127, ButtonRow, 25, 25}, "", TGlyph::Edit),
      EnabledCB(*this, {2, 216, 95, 13}, "Job is enabled"), OneTimeCB(*this, {2, 232, 95, 13}, "Job is one-time"),
      RemoveCB(*this, {18, 248, 119, 13}, "Remove after signal"), OkBtn(*this, {146, 232, 75, 25}, "OK", TGlyph::Check),
      CancelBtn(*this, {226, 232, 75, 25}, "Cancel", TGlyph::Cross), Directory(directory)
{
    Caption = "Job properties";
    Width = 430;
    Height = 263;
    Border = TBorder::Dialog;
    Placement = TPlacement::Designed;
    Left = 311;
    Top = 251;
    CancelButton = &CancelBtn;

    Label1.CentreVertically = true;
    ConditionList.CheckBoxes = true;
    Label2.Align = TAlign::Center;
    Label3.Align = TAlign::Center;
    NameEdit.Hint = "Job name";
    ConditionList.Hint = "Checkbox defines the mandatory conditions";
    AddBtn1.Hint = "Add condition";
    DelBtn1.Hint = "Remove condition";
    ModifyBtn1.Hint = "Modify condition";
    AddBtn2.Hint = "Add action";
    DelBtn2.Hint = "Remove action";
    ModifyBtn2.Hint = "Modify action";
    EnabledCB.Hint = "Enables or disables a job";
    OneTimeCB.Hint = "If checked, the job will be set to disabled after it is signaled";
    RemoveCB.Hint = "If checked, one-time job will be deleted after it is signaled";

    // Nothing is focused in the lists yet, and removal after the signal applies only to a one-time
    // job; the handlers below enable these when that changes.
    for (TControl *control : std::initializer_list<TControl *>{&DelBtn1, &ModifyBtn1, &DelBtn2, &ModifyBtn2, &RemoveCB})
        control->SetEnabled(false);
    EnabledCB.SetChecked(true);
    OkBtn.Result = TModalResult::Ok;
    CancelBtn.Result = TModalResult::Cancel;

    AddBtn1.OnClick = [this] { AddBtn1Click(); };
    AddBtn2.OnClick = [this] { AddBtn2Click(); };
    ModifyBtn1.OnClick = [this] { ModifyBtn1Click(); };
    ModifyBtn2.OnClick = [this] { ModifyBtn2Click(); };
    DelBtn1.OnClick = [this] { DelBtn1Click(); };
    DelBtn2.OnClick = [this] { DelBtn2Click(); };
    ConditionList.OnItemFocused = [this] { ConditionListItemFocused(); };
    ActionList.OnItemFocused = [this] { ActionListItemFocused(); };
    // Both lists hold the same type of copy, so one handler frees the data of either.
    ConditionList.OnDeletion = [this](TListLine &line) { ConditionListItemDeletion(line); };
    ActionList.OnDeletion = [this](TListLine &line) { ConditionListItemDeletion(line); };
    OneTimeCB.OnClick = [this] { OneTimeCBClick(); };
}

TJobPropForm::~TJobPropForm()
{
    // The lines' copies go while the handlers that free them are still in place.
    ConditionList.Clear();
    ActionList.Clear();
}

// Takes over the part and hands it to the new line. Only conditions get a check box, which shows
// whether they are mandatory.
void TJobPropForm::AppendLine(TKind kind, std::unique_ptr<TPelmoraJobPart> part, IPluginFunction &fn, bool mandatory)
{
    // Built before the release below, because it still reads the part through the pointer.
    std::string text = LineText(fn, *part);
    TListLine *line = ListOf(kind).Append(std::move(text), part.release()); // the line's deletion frees it
    if (kind == TKind::Condition) {
        line->SetChecked(mandatory);
        line->ShowCheckBox();
    }
}

void TJobPropForm::LoadFromJob(const TPelmoraJob &job)
{
    NameEdit.SetText(job.Name);
    EnabledCB.SetChecked(job.Enabled);
    OneTimeCB.SetChecked(job.OneTime);
    RemoveCB.SetChecked(job.RemoveAfterSignal);
    LoadParts(TKind::Condition, job.Conditions);
    LoadParts(TKind::Action, job.Actions);
}

void TJobPropForm::LoadParts(TKind kind, const TPartList &parts)
{
    TListUpdate update(ListOf(kind));
    const int32_t count = parts.Count();
    for (int32_t i = 0; i < count; ++i) {
        const TPelmoraJobPart *part = parts.At(i);
        if (!part)
            continue;
        // A part whose function is not found in the directory gets no line, so ApplyToJob will not
        // write it back either.
        TComRef<IPluginFunction> fn = FindFunction(Directory, part->PluginId, part->FunctionIndex);
        if (!fn)
            continue;
        auto copy = std::make_unique<TPelmoraJobPart>();
        AssignPart(*copy, *part);
        // Read before the call: arguments are evaluated in no fixed order, so the copy might
        // already have been moved away.
        const bool mandatory = copy->Mandatory;
        AppendLine(kind, std::move(copy), *fn.get(), mandatory);
    }
}

void TJobPropForm::ApplyToJob(TPelmoraJob &job)
{
    job.Name = NameEdit.Text();
    job.Enabled = EnabledCB.Checked();
    job.OneTime = OneTimeCB.Checked();
    job.RemoveAfterSignal = RemoveCB.Checked();
    ApplyParts(TKind::Condition, job);
    ApplyParts(TKind::Action, job);
}

void TJobPropForm::ApplyParts(TKind kind, TPelmoraJob &job)
{
    TListView &list = ListOf(kind);
    // The job's old parts go first, since the lists hold the full new set and would otherwise be
    // added to it.
    if (kind == TKind::Condition)
        job.ClearConditions();
    else
        job.ClearActions();
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        const TListLine &line = *list.Line(i);
        const TPelmoraJobPart *copy = PartOf(line);
        // The function is looked up again here, so a line whose function can no longer be found is
        // left out.
        if (!copy || !FindFunction(Directory, copy->PluginId, copy->FunctionIndex))
            continue;
        if (kind == TKind::Condition) {
            TPelmoraJobPart *part = job.AddCondition();
            AssignPart(*part, *copy);
            // Set after AssignPart because the check box has the final say: the user may have
            // changed it since the copy was made.
            part->Mandatory = line.Checked();
        } else {
            AssignPart(*job.AddAction(), *copy);
        }
    }
    // Frees the form's copies through the deletion handler; the job has its own by now.
    list.Clear();
}

void TJobPropForm::AddPart(TKind kind)
{
    auto part = std::make_unique<TPelmoraJobPart>();
    std::unique_ptr<TFunctionSelForm> chooser;
    if (kind == TKind::Condition)
        chooser = std::make_unique<TCondSelForm>(Directory);
    else
        chooser = std::make_unique<TActSelForm>(Directory);
    chooser->FillFunctionList();
    if (chooser->ShowModal() != TModalResult::Ok)
        return;
    const uint32_t picked = chooser->SelectedFunction();
    part->PluginId = BV_PACKED_PLUGIN(picked);
    part->FunctionIndex = BV_PACKED_INDEX(picked);
    TComRef<IPluginFunction> fn = FindFunction(Directory, part->PluginId, part->FunctionIndex);
    if (!fn)
        return;
    BvConfigureRoutine configure = CallForeign([&] { return fn->GetConfigureRoutine(); });
    if (!configure)
        return;
    void *block = nullptr;
    int32_t size = 0;
    char *description = nullptr;
    const uint16_t index = CallForeign([&] { return fn->GetIndex(); });
    if (!CallForeign([&] {
            return platform::CallRoutine("ConfigureFunction", configure, uint32_t{index}, &block, &size, &description);
        })) {
        platform::FreeBlock(block);
        platform::FreeBlock(description);
        return;
    }
    part->Description = TakeText(description);
    part->SetData(size, block);
    AppendLine(kind, std::move(part), *fn.get(), true);
}

void TJobPropForm::ModifyPart(TKind kind)
{
    TListLine *line = ListOf(kind).Focused();
    if (!line || !PartOf(*line))
        return;
    TPelmoraJobPart &part = *PartOf(*line);
    TComRef<IPluginFunction> fn = FindFunction(Directory, part.PluginId, part.FunctionIndex);
    if (!fn)
        return;
    BvConfigureRoutine configure = CallForeign([&] { return fn->GetConfigureRoutine(); });
    if (!configure)
        return;
    void *block = part.DataBlock();
    int32_t size = part.DataSize;
    char *description = nullptr;
    const uint16_t index = CallForeign([&] { return fn->GetIndex(); });
    const bool taken = CallForeign([&] {
        return platform::CallRoutine("ConfigureFunction", configure, uint32_t{index}, &block, &size, &description);
    });
    // The part's block, unless the routine handed back another (and freed this one, as it should).
    if ((!taken || block == part.DataBlock()) && part.MendOverrunIfStillHeld())
        platform::ReportOverrun(reinterpret_cast<const void *>(configure), "ConfigureFunction", part.DataSize);
    if (!taken) {
        platform::FreeBlock(description);
        return;
    }
    part.Description = TakeText(description);
    part.SetData(size, block);
    line->SetText(LineText(*fn.get(), part));
}

void TJobPropForm::DeletePart(TKind kind)
{
    TListView &list = ListOf(kind);
    // With nothing focused this does nothing. Deleting the line also frees its part through
    // OnDeletion.
    if (TListLine *line = list.Focused())
        list.Delete(line);
}

void TJobPropForm::ConditionListItemFocused()
{
    // Also runs when the focus is lost, so both buttons go grey once no line is left to act on.
    const bool focused = ConditionList.Focused() != nullptr;
    ModifyBtn1.SetEnabled(focused);
    DelBtn1.SetEnabled(focused);
}

void TJobPropForm::ActionListItemFocused()
{
    const bool focused = ActionList.Focused() != nullptr;
    ModifyBtn2.SetEnabled(focused);
    DelBtn2.SetEnabled(focused);
}

void TJobPropForm::ConditionListItemDeletion(TListLine &line) { delete PartOf(line); }

// Only the availability follows the one-time box; the check mark itself is kept, and ApplyToJob
// stores it even while the box is disabled.
void TJobPropForm::OneTimeCBClick() { RemoveCB.SetEnabled(OneTimeCB.Checked()); }

} // namespace ui
