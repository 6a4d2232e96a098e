// The Job properties dialog: edits one job on private copies of its parts.
#pragma once

#include "jobs/Jobs.h"
#include "ui/Controls.h"

namespace ui {

class TJobPropForm : public TForm {
  public:
    explicit TJobPropForm(IPluginDirectory *directory);
    ~TJobPropForm() override;

    // Shows the job; runs once, on a new dialog, before it is shown.
    void LoadFromJob(const TPelmoraJob &job);
    // Writes the dialog into the job and empties both lists; runs once, after OK.
    void ApplyToJob(TPelmoraJob &job);

    TPanel Panel2; // the name strip
    TLabel Label1; // " Job name: "
    TEdit NameEdit;
    TPanel Panel1; // holds both halves
    TPanel Panel7; // the conditions half
    TLabel Label2; // "Conditions"
    TListView ConditionList;
    TButton AddBtn1, DelBtn1, ModifyBtn1;
    TPanel Panel3; // the separator between the halves
    TPanel Panel8; // the actions half
    TLabel Label3; // "Actions"
    TListView ActionList;
    TButton AddBtn2, DelBtn2, ModifyBtn2;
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

    void AddBtn1Click() { AddPart(TKind::Condition); }
    void AddBtn2Click() { AddPart(TKind::Action); }
    void ModifyBtn1Click() { ModifyPart(TKind::Condition); }
    void ModifyBtn2Click() { ModifyPart(TKind::Action); }
    void DelBtn1Click() { DeletePart(TKind::Condition); }
    void DelBtn2Click() { DeletePart(TKind::Action); }
    void ConditionListItemFocused();
    void ActionListItemFocused();
    // Both lists' line deletion: frees the line's copy.
    void ConditionListItemDeletion(TListLine &line);
    void OneTimeCBClick();

    IPluginDirectory *Directory;
};

} // namespace ui
