/*
 * Loads the DLL under test and fills a table with its entry points, so that tests call it as a
 * host would. A missing library or export ends the program with code 2, so a table that is
 * returned has no null entries. BrisvelStart needs a loaded table, and BrisvelFree leaves the
 * entry points dangling.
 */
#include "tests/dll/BrisvelDll.h"

#include <stdio.h>
#include <stdlib.h>

static FARPROC Need(HMODULE module, const char *name)
{
    FARPROC proc = GetProcAddress(module, name);
    if (!proc) {
        printf("Brisvel.dll exports no %s\n", name);
        exit(2);
    }
    return proc;
}

BrisvelDll BrisvelLoad(void)
{
    BrisvelDll dll;
    dll.Module = LoadLibraryA("Brisvel.dll");
    if (!dll.Module) {
        printf("cannot load Brisvel.dll (error %lu)\n", (unsigned long)GetLastError());
        exit(2);
    }
/* The member and the export share one name, and void * converts to each member's own function
   type. */
#define BV_NEED(name) dll.name = (void *)Need(dll.Module, #name)
    BV_NEED(GetPluginData);
    BV_NEED(LoadPlugin);
    BV_NEED(UnloadPlugin);
    BV_NEED(RegisterPlugin);
    BV_NEED(UnregisterPlugin);
    BV_NEED(About);
    BV_NEED(InvokeAddon);
    BV_NEED(ControlGate);
    BV_NEED(GetFunctionsCount);
    BV_NEED(GetFunctionData);
    BV_NEED(CheckConditionFunction);
    BV_NEED(PerformActionFunction);
    BV_NEED(ConfigureFunction);
#undef BV_NEED
    return dll;
}

void BrisvelFree(BrisvelDll *dll)
{
    FreeLibrary(dll->Module);
    dll->Module = NULL;
}

BvBool BrisvelStart(BrisvelDll *dll, IPluginHost *host)
{
    uint16_t kind;
    char *shortName, *description;
    int32_t first, second;
    HICON icon;
    dll->GetPluginData(host, &kind, &shortName, &description, &first, &second, &icon);
    /* The two texts come from the plug-in but are the caller's to free, with GlobalFree. */
    GlobalFree(shortName);
    GlobalFree(description);
    return dll->LoadPlugin(0);
}
