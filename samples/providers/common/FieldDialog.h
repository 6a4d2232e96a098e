// A small modal dialog built in memory: one labelled edit box per text field, check boxes in rows
// beneath, and, when the caller judges the values as they are typed, a reason and a preview.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace samples {

struct TField {
    std::string Label;
    std::string Value; // the text of an edit box
    bool IsCheckBox = false;
    bool Checked = false;
};

// What the dialog shows about the values while the user edits them: while there is a problem the
// OK button stays disabled and the problem is shown under the fields; the preview goes below it.
struct TVerdict {
    std::string Problem;
    std::string Preview;
};
using TJudge = std::function<TVerdict(const std::vector<TField> &)>;

// Shows the fields for editing; true (and the edited values) when the user pressed OK.
bool EditFields(const std::string &title, std::vector<TField> &fields, const TJudge &judge = {});

// Control ids, for the tests that drive the dialog: field i has FirstFieldId + i.
constexpr int FirstFieldId = 100, ProblemId = 90, PreviewId = 91;

} // namespace samples
