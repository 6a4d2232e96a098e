/* A provider whose check routine is cdecl in a stdcall slot: declared without BV_CALL, and
 * exported under its plain name by the .def file, so the linker has nothing to compare. It takes
 * none of its 20 bytes of arguments off the stack. */
#include "tests/e2e/TestText.h"
#include "brisvel.h"

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Cdecl routine");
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
    *kind = BV_KIND_CONDITION;
    *value = 0;
    *name = NewText("Always");
    *hidden = 0;
}

/* The mistake: no BV_CALL. */
void CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                            int32_t dataSize)
{
    (void)functionIndex;
    (void)lastSignaled;
    (void)data;
    (void)dataSize;
    *result = 1;
}

BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    (void)description;
    return 0;
}
