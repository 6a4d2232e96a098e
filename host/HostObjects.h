// The host interfaces handed to plug-ins, as operation tables over the host's own objects.
#pragma once

#include "brisvel.h"

#include <cstdint>

class THostApp;
class TPluginModule;

// One plug-in's host object and what hangs off it for the whole run: IPluginHost, IHostControl
// and the plug-in directory. `References` counts every reference the plug-in holds of the host,
// the entries and functions it obtained through this object included, so that what it keeps after
// its unload can be told. Owned by the plug-in's module record.
struct THostObject {
    THostObject(THostApp &app, TPluginModule &module);
    IPluginHost Host;
    IHostControl Control;
    IPluginDirectory Directory;
    THostApp *App;
    TPluginModule *Module; // the plug-in this object was handed to
    long References = 0;
};
