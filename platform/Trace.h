// The trace for plug-in authors: one line for each mistake of another binary that the scheduler
// meets and survives, written where a debugger, or a host that shows debug strings, reads it, and
// handed to whoever keeps the run history.
#pragma once

#include <string>

namespace platform {

// Told of every mistake; answers whether it took the line (a run history that traces its lines
// itself). None until one is set; set once, at the start.
using TMistakeHook = bool (*)(const std::string &line) noexcept;
void SetMistakeHook(TMistakeHook hook);

// Hands `line` (UTF-8, or text of the ANSI code page) to the hook, or else writes it to the trace.
void TraceMistake(const std::string &line);

} // namespace platform
