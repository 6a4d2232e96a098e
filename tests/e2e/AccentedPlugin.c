/* A plug-in whose name and description are 8-bit text beyond ASCII, in the ANSI code page (1252
 * under the tests' Wine): the host shows them as they are. It writes one line to the host's log
 * with OutputDebugStringW, as an author does. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = 1;
    *shortName = NewText("Caf\xE9");
    *description = NewText("\xC9t\xE9 plug-in");
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    OutputDebugStringW(L"started, caf\u00E9 open\n");
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }
