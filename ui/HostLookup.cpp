#include "HostLookup.h"

#include "GlobalMem.h"

namespace ui {

using platform::TComRef;

TComRef<IPluginFunction> FindFunction(IPluginDirectory *directory, uint16_t pluginId, uint16_t index)
{
    if (!directory)
        return {};
    TComRef<IPluginEntry> entry = TComRef<IPluginEntry>::Adopt(directory->GetPluginById(pluginId));
    if (!entry)
        return {};
    return TComRef<IPluginFunction>::Adopt(entry->GetFunctionByIndex(index));
}

std::string TakeText(char *buffer)
{
    platform::TOwnedText owned(buffer);
    return platform::TextOf(buffer);
}

} // namespace ui
