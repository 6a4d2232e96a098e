// The chooser of action functions.
#pragma once

#include "ui/frmCondSel.h"

namespace ui {

class TActSelForm : public TFunctionSelForm {
  public:
    explicit TActSelForm(IPluginDirectory *directory);
    TComboBox &ActCombo = FunctionCombo;

  private:
    void ActComboChange() { ComboChange(); }
};

} // namespace ui
