// The host interfaces handed to plug-ins, as operation tables over the host's own objects.
#pragma once

#include "brisvel.h"

#include <array>
#include <cstdint>
#include <string>

class THostApp;
class TPluginModule;

// The interfaces a plug-in can hold of the host.
enum THeldKind { HeldHost, HeldControl, HeldDirectory, HeldEntry, HeldStatus, HeldFunction, HeldKinds };

// One plug-in's host object and what hangs off it for the whole run: IPluginHost, IHostControl
// and the plug-in directory. It counts every reference the plug-in holds of the host, the entries
// and functions it obtained through this object included, so that what it keeps after its unload
// can be told. Owned by the plug-in's module record.
struct THostObject {
    THostObject(THostApp &app, TPluginModule &module);
    long Hold(THeldKind kind)
    {
        ++Held[kind];
        return ++References;
    }
    long Let(THeldKind kind)
    {
        --Held[kind];
        return --References;
    }
    // What is held, by interface: "IPluginHost 1, IPluginEntry 2".
    std::string HeldText() const;

    IPluginHost Host;
    IHostControl Control;
    IPluginDirectory Directory;
    THostApp *App;
    TPluginModule *Module; // the plug-in this object was handed to
    long References = 0;
    // By the interface each reference was taken through (a reference taken through one interface
    // of an object and given back through another leaves one count high and one low).
    std::array<long, HeldKinds> Held{};
};
