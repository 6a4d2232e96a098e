// The host interfaces handed to plug-ins, as operation tables over the host's own objects.
#pragma once

#include "brisvel.h"

#include <cstdint>

class THostApp;
class TPluginModule;

// The host object and what hangs off it for the whole run: IPluginHost, IHostControl and the
// plug-in directory. Counted, but owned by the host application.
struct THostObject {
    explicit THostObject(THostApp &app);
    IPluginHost Host;
    IHostControl Control;
    IPluginDirectory Directory;
    THostApp *App;
    long References = 0;
};

// A new entry for one plug-in (IPluginEntry with IPluginStatus), holding one reference.
IPluginEntry *NewPluginEntry(TPluginModule &module);
