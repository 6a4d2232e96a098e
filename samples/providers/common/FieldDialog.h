// A small modal dialog with one labelled edit box per field, built in memory.
#pragma once

#include <string>
#include <vector>

namespace samples {

struct TField {
    std::string Label;
    std::string Value;
};

// Shows the fields for editing; true (and the edited values) when the user pressed OK.
bool EditFields(const std::string &title, std::vector<TField> &fields);

} // namespace samples
