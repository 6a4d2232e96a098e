// Helpers shared by the sample providers.
#pragma once

#include "Blocks.h"
#include "FieldDialog.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

// The reference host sets this variable in its headless mode: no window may block then.
bool HostIsHeadless();
// One line on the host's console.
void Say(const std::string &line);
// A relative path is taken from the host program's folder.
std::string HostRelative(const std::string &path);
// A new text buffer (fixed global block) holding `text`.
char *NewText(const std::string &text);
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value);

// Time as 100 ns units; -1 for a record that is no valid date.
int64_t TimeValue(const SYSTEMTIME &time);
bool NeverSignaled(const SYSTEMTIME &lastSignaled);
// Milliseconds from the last signal to now; a clock set back counts as a long time.
int64_t MillisecondsSince(const SYSTEMTIME &lastSignaled);

// Runs the field dialog until the user cancels or `accept` takes the values, then hands the new
// block and description over as a configure routine does.
template <class Accept>
bool ConfigureWith(const std::string &title, std::vector<TField> fields, Accept accept, void **data, int32_t *size,
                   char **description)
{
    while (EditFields(title, fields)) {
        std::string text, problem;
        TBlockWriter block = accept(fields, text, problem);
        if (!problem.empty()) {
            MessageBoxA(GetActiveWindow(), problem.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        int32_t newSize = 0;
        void *newBlock = block.NewBlock(newSize);
        if (!newBlock)
            return false;
        if (*data)
            GlobalFree(*data);
        *data = newBlock;
        *size = newSize;
        *description = NewText(text);
        return true;
    }
    return false;
}

} // namespace samples
