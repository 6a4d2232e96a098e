/*
 * Looks up plug-in functions through the host's directory and turns the text buffers it returns
 * into strings.
 */
#include "ui/HostLookup.h"

#include "platform/ForeignCall.h"
#include "platform/GlobalMem.h"

namespace ui {

using platform::CallForeign;
using platform::TComRef;

TComRef<IPluginFunction> FindFunction(IPluginDirectory *directory, uint16_t pluginId, uint16_t index)
{
    if (!directory)
        return {};
    TComRef<IPluginEntry> entry =
        TComRef<IPluginEntry>::Adopt(CallForeign([&] { return directory->GetPluginById(pluginId); }));
    // An unknown plug-in ends the lookup here, before the entry is used.
    if (!entry)
        return {};
    return TComRef<IPluginFunction>::Adopt(CallForeign([&] { return entry->GetFunctionByIndex(index); }));
}

std::string TakeText(char *buffer)
{
    // Owned first, so the buffer is freed even if copying its text throws.
    platform::TOwnedText owned(buffer);
    return platform::TextOf(buffer);
}

std::string FunctionName(IPluginFunction &fn)
{
    return TakeText(CallForeign([&] { return fn.GetName(); }));
}

} // namespace ui
