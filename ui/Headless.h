// The in-memory backend: a form "shown" runs the next step a test scripted for it.
#pragma once

#include "ui/Controls.h"

#include <deque>

namespace ui {

class THeadlessBackend : public TBackend {
  public:
    // What happens while a form is shown: it may work the controls and should end the loop
    // (a button's Click, or Close); a form left open is closed as by its close box.
    using TScript = std::function<void(TForm &)>;

    // The script for the next form that opens; scripts are used in the order given.
    void Expect(TScript script) { Scripts.push_back(std::move(script)); }
    // A form that opens with no script left closes at once, as by its close box.
    void RunModal(TForm &form) override;
    void ShowFailure(TForm &form, const std::string &reason) override;

    std::vector<std::string> Opened;   // names of the forms shown, in order
    std::vector<std::string> Failures; // "form name: reason", in order
    size_t Pending() const { return Scripts.size(); }

  private:
    std::deque<TScript> Scripts;
};

} // namespace ui
