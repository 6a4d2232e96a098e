// Reads any text as the jobfile tool's JSON. Whatever it accepts must export and import back to
// the same job file.
#include "fuzz/SavedBytes.h"
#include "jobs/JobFile.h"
#include "tools/jobfile/JobJson.h"

#include <cstdlib>

namespace {

void RoundTrip(const uint8_t *data, size_t size)
{
    TPelmoraJobList list;
    try {
        JobsFromJson(list, std::string(reinterpret_cast<const char *>(data), size));
    } catch (const TJsonError &) {
        return;
    }
    TPelmoraJobList again;
    JobsFromJson(again, JobsToJson(list));
    if (SavedBytes(again) != SavedBytes(list))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RoundTrip(data, size);
    FreeShells(); // no object is left: the shells go as at the library's unload
    return 0;
}
