// Helpers shared by the sample providers.
#pragma once

#include "samples/providers/common/Blocks.h"
#include "samples/providers/common/FieldDialog.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

// The reference host sets this variable in its headless mode: no window may block then.
bool HostIsHeadless();
// One line on the host's console.
void Say(const std::string &line);
// Text as a block holds it (ANSI code page), for the wide calls.
std::wstring FromAnsi(const std::string &text);
// A path of a block as a wide path; a relative one is taken from the host program's folder,
// whatever characters its name has.
std::wstring HostRelative(const std::string &path);
// A wide text as the host's console lines have it (UTF-8).
std::string Utf8(const std::wstring &text);
// A new text buffer (fixed global block) holding `text`.
char *NewText(const std::string &text);
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value);

// Time as 100 ns units; -1 for a record that is no valid date.
int64_t TimeValue(const SYSTEMTIME &time);
bool NeverSignaled(const SYSTEMTIME &lastSignaled);
// Milliseconds from the last signal to now; a clock set back counts as a long time.
int64_t MillisecondsSince(const SYSTEMTIME &lastSignaled);

// Hands a new block and its description over as a configure routine does: the new block replaces
// (and frees) the one in *data. False, with nothing changed, when memory runs out.
bool HandOver(const TBlockWriter &block, const std::string &text, void **data, int32_t *size, char **description);

// Runs the field dialog until the user cancels or `accept` takes the values, then hands the new
// block and description over as a configure routine does. A `judge` checks the values as they are
// typed (FieldDialog.h).
template <class Accept>
bool ConfigureWith(const std::string &title, std::vector<TField> fields, Accept accept, void **data, int32_t *size,
                   char **description, const TJudge &judge = {})
{
    while (EditFields(title, fields, judge)) {
        std::string text, problem;
        TBlockWriter block = accept(fields, text, problem);
        if (!problem.empty()) {
            MessageBoxA(GetActiveWindow(), problem.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        return HandOver(block, text, data, size, description);
    }
    return false;
}

} // namespace samples
