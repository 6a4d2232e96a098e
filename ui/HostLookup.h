// Small helpers over the host's plug-in directory shared by the windows.
#pragma once

#include "platform/ComRef.h"
#include "sdk/brisvel.h"

#include <string>

namespace ui {

// The function `index` of plug-in `pluginId`, or nothing when the directory lacks either.
platform::TComRef<IPluginFunction> FindFunction(IPluginDirectory *directory, uint16_t pluginId, uint16_t index);
// The text of a buffer handed to us, which is freed; a null buffer reads as empty.
std::string TakeText(char *buffer);
// The function's name, as the providing plug-in gives it.
std::string FunctionName(IPluginFunction &fn);

} // namespace ui
