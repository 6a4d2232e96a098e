/*
 * Plays scripted steps in place of windows and records which forms opened and what failed.
 */
#include "ui/Headless.h"

namespace ui {

void THeadlessBackend::RunModal(TForm &form)
{
    Opened.push_back(form.Name);
    if (!Scripts.empty()) {
        TScript script = std::move(Scripts.front());
        // Removed before it runs, so a form opened inside the script takes the next one.
        Scripts.pop_front();
        script(form);
    }
    if (form.ModalResult() == TModalResult::None)
        form.Close(TModalResult::Cancel);
}

void THeadlessBackend::ShowFailure(TForm &form, const std::string &reason)
{
    Failures.push_back(form.Name + ": " + reason);
}

} // namespace ui
