// What one sample provider DLL offers; ProviderExports.cpp turns it into the plug-in entry points.
#pragma once

#include "brisvel.h"

#include <cstdint>
#include <string>

namespace samples {

struct TProviderFunction {
    const char *Name;
    int32_t Kind; // BV_KIND_CONDITION or BV_KIND_ACTION
    bool (*Check)(const SYSTEMTIME &lastSignaled, const void *data, int32_t size); // conditions
    void (*Perform)(const void *data, int32_t size);                               // actions
    // Edits the block in *data/*size: on true a new block replaces (and frees) the old one and
    // *description holds a new text buffer; on false nothing changed.
    bool (*Configure)(void **data, int32_t *size, char **description);
};

struct TProvider {
    const char *ShortName;
    const char *Description;
    const TProviderFunction *Functions;
    int32_t Count;
};

// Defined by each provider DLL.
extern const TProvider Provider;

// A block tag whose bytes in memory spell the four letters.
constexpr uint32_t Tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

} // namespace samples
