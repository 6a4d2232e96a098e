/* A provider whose configure routine shows its message box whether or not the host runs
 * headless: no user is there to close it. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

/* The plug-in loads normally and offers one action, which does nothing when performed. Configuring
   that action opens a modal message box on the calling thread, without asking whether anyone can
   see it. ConfigureFunction returns only once that box is closed. */
void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Headless blind");
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }

int32_t BV_CALL GetFunctionsCount(void) { return 1; }

void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    (void)index;
    *kind = BV_KIND_ACTION;
    *value = 0;
    *name = NewText("Nothing");
    *hidden = 0;
}

/* Leaves result as the caller set it. */
void BV_CALL PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data, int32_t dataSize)
{
    (void)functionIndex;
    (void)result;
    (void)data;
    (void)dataSize;
}

BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    (void)description;
    /* Where the calling thread has no active window, GetActiveWindow gives null and the box has no
       owner. */
    MessageBoxA(GetActiveWindow(), "Nothing to set up.", "Nothing", MB_OK); /* the mistake */
    return 0;
}
