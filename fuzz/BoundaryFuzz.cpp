// The boundary walk under libFuzzer: the input is a walk in its byte form, run in-process against the
// reference model. A disagreement prints the calls and stops the run.
#include "tests/boundary/NativeSession.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string failure = walk::Run(walk::FromBytes(data, size), walk::MakeNativeSession);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s", failure.c_str());
        std::abort();
    }
    return 0;
}
