/*
 * Offers each mistake line to the installed hook and traces it when none takes it.
 */
#include "platform/Trace.h"

#include "platform/LogFile.h"

namespace platform {

namespace {
TMistakeHook MistakeHook = nullptr;
}

void SetMistakeHook(TMistakeHook hook) { MistakeHook = hook; }

void TraceMistake(const std::string &line)
{
    if (!MistakeHook || !MistakeHook(line))
        Trace(line);
}

} // namespace platform
