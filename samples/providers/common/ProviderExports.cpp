// The plug-in entry points of a sample provider, answered from its TProvider table.
#include "samples/providers/common/Provider.h"
#include "samples/providers/common/SampleSupport.h"

#include <windows.h>

using samples::Provider;
using samples::TProviderFunction;

namespace {

// Null for an index outside the table. A negative index cast to unsigned becomes a huge number, so
// one comparison covers both ends.
const TProviderFunction *FunctionAt(uint32_t index)
{
    return index < static_cast<uint32_t>(Provider.Count) ? &Provider.Functions[index] : nullptr;
}

// Returns a separate copy in global memory, or nullptr when the allocation fails.
char *CopyText(const char *text)
{
    char *block = static_cast<char *>(GlobalAlloc(GMEM_FIXED, lstrlenA(text) + 1));
    if (block)
        lstrcpyA(block, text);
    return block;
}

} // namespace

extern "C" {

void __stdcall GetPluginData(IPluginHost *, uint16_t *kind, char **shortName, char **description, int32_t *first,
                             int32_t *second, HICON *icon)
{
    *kind = 1;
    *shortName = CopyText(Provider.ShortName);
    *description = CopyText(Provider.Description);
    *first = 0;
    *second = 0;
    *icon = nullptr;
}

// These entry points keep no state of their own, so there is nothing to set up here or to release
// in UnloadPlugin.
BvBool __stdcall LoadPlugin(int32_t) { return 1; }

void __stdcall UnloadPlugin(int32_t) {}

void __stdcall About()
{
    MessageBoxA(GetActiveWindow(), Provider.Description, Provider.ShortName, MB_OK | MB_ICONINFORMATION);
}

int32_t __stdcall GetFunctionsCount() { return Provider.Count; }

// An index outside the table still fills in each output: kind 0 and a null name.
void __stdcall GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    const TProviderFunction *function = FunctionAt(static_cast<uint32_t>(index));
    *kind = function ? function->Kind : 0;
    *value = 0;
    *name = function ? CopyText(function->Name) : nullptr;
    *hidden = 0;
}

// *result is written only after a Check has returned; with an unknown index, no Check, no time or
// an exception, the caller's value stands.
void __stdcall CheckConditionFunction(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                      int32_t size)
{
    // C++ exceptions stop here rather than unwinding into the host through a C entry point.
    try {
        const TProviderFunction *function = FunctionAt(index);
        if (function && function->Check && lastSignaled)
            *result = function->Check(*lastSignaled, data, size) ? 1 : 0;
    } catch (...) {
    }
}

void __stdcall PerformActionFunction(uint32_t index, BvBool *result, void *data, int32_t size)
{
    try {
        const TProviderFunction *function = FunctionAt(index);
        if (function && function->Perform) {
            function->Perform(data, size);
            *result = 1;
        }
    } catch (...) {
    }
}

BvBool __stdcall ConfigureFunction(uint32_t index, void **data, int32_t *size, char **description)
{
    // No user is there to answer a dialog while the host runs headless: nothing changes.
    if (samples::HostIsHeadless())
        return 0;
    try {
        const TProviderFunction *function = FunctionAt(index);
        // Functions without Configure answer 0, the same as a dialog the user cancelled.
        return function && function->Configure && function->Configure(data, size, description) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
