#include "ui/frmActSel.h"

namespace ui {

TActSelForm::TActSelForm(IPluginDirectory *directory)
    : TFunctionSelForm(directory, BV_KIND_ACTION, "ActSelForm", "Available actions",
                       "Please select the action you need:")
{
    ActCombo.OnChange = [this] { ActComboChange(); };
}

} // namespace ui
