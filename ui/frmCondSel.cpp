#include "ui/frmCondSel.h"

#include "ui/HostLookup.h"

namespace ui {

using platform::CallForeign;
using platform::TComRef;

TFunctionSelForm::TFunctionSelForm(IPluginDirectory *directory, int32_t kind, const char *name, const char *caption,
                                   const char *prompt)
    : TForm(name), Label1(*this, {8, 8, 201, 13}, prompt), FunctionCombo(*this, {8, 24, 201, 21}),
      OkBtn(*this, {29, 54, 75, 25}, "OK", TGlyph::Check), CancelBtn(*this, {109, 54, 75, 25}, "Cancel", TGlyph::Cross),
      Directory(directory), Kind(kind)
{
    Caption = caption;
    Width = 214;
    Height = 83;
    Border = TBorder::Dialog;
    Placement = TPlacement::ScreenCenter;
    ShowHints = false;
    CancelButton = &CancelBtn;
    OkBtn.Result = TModalResult::Ok;
    OkBtn.SetEnabled(false);
    CancelBtn.Result = TModalResult::Cancel;
}

void TFunctionSelForm::FillFunctionList()
{
    // Without a directory the list stays empty and OK stays disabled, so the dialog can only be
    // cancelled.
    if (Directory) {
        const int32_t plugins = CallForeign([&] { return Directory->GetPluginCount(); });
        for (int32_t p = 0; p < plugins; ++p) {
            TComRef<IPluginEntry> entry =
                TComRef<IPluginEntry>::Adopt(CallForeign([&] { return Directory->GetPlugin(p); }));
            if (!entry)
                continue;
            const int32_t functions = CallForeign([&] { return entry->GetFunctionCount(); });
            for (int32_t q = 0; q < functions; ++q) {
                TComRef<IPluginFunction> fn =
                    TComRef<IPluginFunction>::Adopt(CallForeign([&] { return entry->GetFunction(q); }));
                // The null test comes first because the other two call through the pointer.
                if (!fn || CallForeign([&] { return fn->GetKind(); }) != Kind ||
                    CallForeign([&] { return fn->IsHidden(); }))
                    continue;
                std::string name = FunctionName(*fn.get());
                // Plug-in id 3 and function index 5 pack to 3 << 16 | 5 = 196613.
                const uint32_t packed = CallForeign([&] { return BV_PACK_FUNCTION(entry->GetId(), fn->GetIndex()); });
                FunctionCombo.Add(std::move(name), packed);
            }
        }
    }
    if (FunctionCombo.Count() > 0) {
        // Selects the first line and enables OK explicitly, without relying on the list to report
        // a change made by code.
        FunctionCombo.SetItemIndex(0);
        OkBtn.SetEnabled(true);
    }
}

// Needs a selected line; OK is enabled only while there is one.
uint32_t TFunctionSelForm::SelectedFunction() const { return FunctionCombo.Value(FunctionCombo.ItemIndex()); }

void TFunctionSelForm::ComboChange() { OkBtn.SetEnabled(FunctionCombo.ItemIndex() != -1); }

TCondSelForm::TCondSelForm(IPluginDirectory *directory)
    : TFunctionSelForm(directory, BV_KIND_CONDITION, "CondSelForm", "Available conditions",
                       "Please select the condition you need:")
{
    CondCombo.OnChange = [this] { CondComboChange(); };
}

} // namespace ui
