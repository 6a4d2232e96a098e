/* A plug-in whose LoadPlugin refuses to start: the host must skip it and go on. */
#include "brisvel.h"

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = 1;
    *shortName = NULL;
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    return 0;
}

void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }
