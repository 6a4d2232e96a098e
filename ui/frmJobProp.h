// The Job properties dialog: edits one job on private copies of its parts.
#pragma once

#include "Controls.h"
#include "Jobs.h"

namespace ui {

class TJobPropForm : public TForm {
  public:
    explicit TJobPropForm(IPluginDirectory *directory);
    ~TJobPropForm() override;

    // Shows the job; runs once, on a new dialog, before it is shown.
    void LoadFromJob(const TPelmoraJob &job);
    // Writes the dialog into the job and empties both lists; runs once, after OK.
    void ApplyToJob(TPelmoraJob &job);

    TPanel NamePanel;
    TLabel NameLabel;
    TEdit NameEdit;
    TPanel ListsPanel;
    TLabel ConditionsLabel;
    TListView ConditionList;
    TButton AddConditionBtn, DelConditionBtn, ModifyConditionBtn;
    TPanel Separator;
    TLabel ActionsLabel;
    TListView ActionList;
    TButton AddActionBtn, DelActionBtn, ModifyActionBtn;
    TCheckBox EnabledCB, OneTimeCB, RemoveCB;
    TButton OkBtn, CancelBtn;

  private:
    enum class TKind { Condition, Action };
    TListView &ListOf(TKind kind) { return kind == TKind::Condition ? ConditionList : ActionList; }
    // Appends a line owning `part`, named after the function that provides it; a condition line
    // shows its check box, checked when `mandatory`.
    void AppendLine(TKind kind, std::unique_ptr<TPelmoraJobPart> part, IPluginFunction &fn, bool mandatory);
    void LoadParts(TKind kind, const TPartList &parts);
    void ApplyParts(TKind kind, TPelmoraJob &job);
    void AddPart(TKind kind);
    void ModifyPart(TKind kind);
    void DeletePart(TKind kind);

    void ConditionListItemFocused();
    void ActionListItemFocused();
    void ListItemDeletion(TListLine &line);
    void OneTimeCBClick();

    IPluginDirectory *Directory;
};

} // namespace ui
