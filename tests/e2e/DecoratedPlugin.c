/* A plug-in built without a .def file: its stdcall entry points are exported under decorated
 * names (GetPluginData@28), which the host must name when it skips the DLL. */
#include "brisvel.h"

__declspec(dllexport) void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName,
                                                 char **description, int32_t *first, int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NULL;
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

__declspec(dllexport) BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    return 1;
}

__declspec(dllexport) void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }
