/* A provider whose routines leave the stack as they should not. Its check routine is cdecl in a
 * stdcall slot: declared without BV_CALL and exported under its plain name by the .def file, so the
 * linker has nothing to compare; it takes none of its 20 bytes of arguments off the stack. Its
 * action routine is stdcall with one argument too many, and the .def file names it so: it takes 20
 * bytes where 16 were given. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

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

int32_t BV_CALL GetFunctionsCount(void) { return 2; }

void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    *kind = index == 0 ? BV_KIND_CONDITION : BV_KIND_ACTION;
    *value = 0;
    *name = NewText(index == 0 ? "Always" : "Too many");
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

/* The mistake: a fifth argument. */
void BV_CALL PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data, int32_t dataSize, int32_t extra)
{
    (void)functionIndex;
    (void)result;
    (void)data;
    (void)dataSize;
    (void)extra;
}

BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    (void)description;
    return 0;
}
