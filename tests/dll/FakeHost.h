/*
 * A scriptable in-process host for tests of the real DLL: the host object with its control and
 * plug-in directory, and the entries, statuses and functions the directory hands out. It counts
 * every reference and logs the calls a plug-in makes on the host object.
 */
#ifndef FAKE_HOST_H
#define FAKE_HOST_H

#include "brisvel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_MAX_PLUGINS 16
#define FAKE_MAX_FUNCTIONS 8

typedef struct FakeFunction {
    uint16_t Index;
    int32_t Kind;
    const char *Name; /* NULL: GetName hands out a null buffer */
    BvBool Hidden;
    BvConfigureRoutine Configure;
} FakeFunction;

typedef struct FakePlugin {
    uint16_t Id;
    BvBool NoStatus; /* the entry answers no IPluginStatus */
    BvBool Inactive;
    BvBool FaultInLookup; /* GetPluginById of this plug-in writes through nil, as a broken host would */
    BvCheckConditionRoutine Check;
    BvPerformActionRoutine Action;
    int FunctionCount;
    FakeFunction Functions[FAKE_MAX_FUNCTIONS];
} FakePlugin;

typedef struct FakeHost {
    IPluginHost Host;
    IHostControl Control;
    IPluginDirectory Directory;
    long HostRefs, ControlRefs, DirectoryRefs;
    BvBool RefuseControl; /* QueryInterface for IHostControl fails */
    BvBool FaultInAddonEntry; /* AddAddonEntry writes through nil, as a broken host would */
    BvBool Paused;
    int PluginCount;
    FakePlugin Plugins[FAKE_MAX_PLUGINS];
    int32_t NextAddonHandle;  /* what AddAddonEntry answers */
    char *AddonTitle;         /* the block AddAddonEntry took over */
    long LiveObjects;         /* entries, statuses and functions handed out, not yet released */
    char Log[8192];           /* "Name(args);" per call on the host object, control and directory */
} FakeHost;

void FakeHostInit(FakeHost *host);
/* Frees what the host took over (the add-on title). */
void FakeHostDone(FakeHost *host);
FakePlugin *FakeHostAddPlugin(FakeHost *host, uint16_t id);
FakeFunction *FakePluginAddFunction(FakePlugin *plugin, uint16_t index, int32_t kind, const char *name);
void FakeHostClearLog(FakeHost *host);

/* A text buffer as a plug-in hands one out: a global block the receiver frees. */
char *FakeText(const char *text);
/* Configure routines of a fake condition ("every 5 s", block "5") and a fake action ("Time for a
 * break", no block). */
BvBool BV_CALL FakeConfigureEvery(uint32_t index, void **data, int32_t *size, char **description);
BvBool BV_CALL FakeConfigureMessage(uint32_t index, void **data, int32_t *size, char **description);

#ifdef __cplusplus
}
#endif

#endif
