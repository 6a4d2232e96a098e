/* Loads the DLL, starts it and ends the process without unloading it. Exit code 3 tells that the
   DLL called the host after the program had ended. */
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/FakeHost.h"

#include <stdlib.h>

static int Ended;
static uint32_t(BV_CALL *RealHostRelease)(IPluginHost *);

static uint32_t BV_CALL HostReleaseAfterEnd(IPluginHost *self)
{
    if (Ended)
        TerminateProcess(GetCurrentProcess(), 3);
    return RealHostRelease(self);
}

static void MarkEnded(void) { Ended = 1; }

int main(void)
{
    static FakeHost host;
    static IPluginHostVtbl vtbl;
    BrisvelDll dll = BrisvelLoad();
    uint16_t kind;
    char *shortName, *description;
    int32_t first, second;
    HICON icon;
    FakeHostInit(&host);
    vtbl = *host.Host.lpVtbl;
    RealHostRelease = vtbl.Release;
    vtbl.Release = HostReleaseAfterEnd;
    host.Host.lpVtbl = &vtbl;
    dll.GetPluginData(&host.Host, &kind, &shortName, &description, &first, &second, &icon);
    if (!dll.LoadPlugin(0))
        return 1;
    atexit(MarkEnded);
    return 0;
}
