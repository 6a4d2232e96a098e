// The trace for plug-in authors: one line for each mistake of another binary that the scheduler
// meets and survives, written where a debugger, or a host that shows debug strings, reads it.
#pragma once

#include <string>

namespace platform {

// Writes `line` (UTF-8, or text of the ANSI code page) to the trace.
void TraceMistake(const std::string &line);

} // namespace platform
