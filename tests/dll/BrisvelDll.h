/* The real DLL, loaded afresh by a test, with its entry points looked up by name. */
#ifndef BRISVEL_DLL_H
#define BRISVEL_DLL_H

#include "brisvel.h"

typedef struct BrisvelDll {
    HMODULE Module;
    BvGetPluginDataProc GetPluginData;
    BvLoadPluginProc LoadPlugin;
    BvUnloadPluginProc UnloadPlugin;
    BvRegisterPluginProc RegisterPlugin;
    BvUnregisterPluginProc UnregisterPlugin;
    BvAboutProc About;
    BvInvokeAddonProc InvokeAddon;
    BvControlGateProc ControlGate;
    BvGetFunctionsCountProc GetFunctionsCount;
    BvGetFunctionDataProc GetFunctionData;
    BvCheckConditionFunctionProc CheckConditionFunction;
    BvPerformActionFunctionProc PerformActionFunction;
    BvConfigureFunctionProc ConfigureFunction;
} BrisvelDll;

/* Loads Brisvel.dll from the test's folder; exits the test program when it cannot. */
BrisvelDll BrisvelLoad(void);
void BrisvelFree(BrisvelDll *dll);
/* GetPluginData with the host (the texts it hands out freed), then LoadPlugin, whose result this is. */
BvBool BrisvelStart(BrisvelDll *dll, IPluginHost *host);

/* The operation at `position` of an interface's table. */
#define BV_SLOT(intf, position) (((void *const *)*(void *const *)(intf))[position])

#endif
