// Reads any bytes as a job file, as the scheduler does and as the tool's salvage does. Whatever is
// read must save and read back to the same bytes, and every block must be freed with the list.
#include "fuzz/SavedBytes.h"
#include "jobs/JobFile.h"
#include "tools/jobfile/Salvage.h"

#include <cstdlib>

namespace {

void Load(TPelmoraJobList &list, const uint8_t *data, size_t size)
{
    platform::TMemorySource source(data, size);
    platform::TReadStream stream(source, 64); // small, so that refills happen in the middle of fields
    try {
        LoadJobs(list, stream);
    } catch (const platform::TStreamError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const long blocksBefore = platform::LiveBlockCount();
    {
        TPelmoraJobList list;
        Load(list, data, size);
        std::string saved = SavedBytes(list);
        TPelmoraJobList again;
        Load(again, reinterpret_cast<const uint8_t *>(saved.data()), saved.size());
        if (SavedBytes(again) != saved)
            std::abort();
        std::string records;
        platform::TStringSink sink(records);
        platform::TWriteStream stream(sink, 4096);
        const TSalvage salvage = SalvageJobs(std::string(reinterpret_cast<const char *>(data), size),
                                             [&stream](const TPelmoraJob &job) { WriteJob(job, stream); });
        stream.Flush();
        const int32_t count = salvage.Jobs;
        const std::string kept = std::string(reinterpret_cast<const char *>(&count), 4) + records;
        TPelmoraJobList reread;
        Load(reread, reinterpret_cast<const uint8_t *>(kept.data()), kept.size());
        if (SavedBytes(reread) != kept)
            std::abort();
    }
    if (platform::LiveBlockCount() != blocksBefore)
        std::abort();
    // Interface shells outlive their objects until the library goes; with no object left, this
    // gives them back as the library's unload does, or millions of inputs would pile them up.
    FreeShells();
    return 0;
}
