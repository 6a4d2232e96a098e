// The function choosers: pick one condition or action function among all loaded plug-ins.
#pragma once

#include "sdk/brisvel.h"
#include "ui/Controls.h"

namespace ui {

// The chooser both dialogs are: they differ in their words and in the function kind offered.
class TFunctionSelForm : public TForm {
  public:
    TFunctionSelForm(IPluginDirectory *directory, int32_t kind, const char *name, const char *caption,
                     const char *prompt);

    // Lists every visible function of the kind, by directory position, then function position.
    void FillFunctionList();
    // The packed function reference of the selected line (plug-in id << 16 | function index).
    uint32_t SelectedFunction() const;

    TLabel Label1; // the prompt
    TComboBox FunctionCombo;
    TButton OkBtn;
    TButton CancelBtn;

  protected:
    // The list's change: OK is available while a line is selected.
    void ComboChange();

  private:
    IPluginDirectory *Directory;
    int32_t Kind;
};

class TCondSelForm : public TFunctionSelForm {
  public:
    explicit TCondSelForm(IPluginDirectory *directory);
    TComboBox &CondCombo = FunctionCombo;

  private:
    void CondComboChange() { ComboChange(); }
};

} // namespace ui
