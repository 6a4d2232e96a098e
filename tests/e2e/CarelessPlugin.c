/* A provider with the mistakes the host diagnoses in a plug-in that still loads: an action export
 * decorated and with the wrong arguments, no configure export, a LoadPlugin that takes more than a
 * second, and host references that are never given back: the host object, the directory and an
 * entry. Its check routine is cdecl, which the scheduler's guard meets at every tick. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

static IPluginHost *Host;

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    Host = host;
    host->lpVtbl->AddRef(host); /* and never a Release */
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Careless");
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    IPluginDirectory *directory = NULL;
    IPluginEntry *entry = NULL;
    (void)unused;
    Host->lpVtbl->GetPluginDirectory(&directory, Host);
    if (directory)
        directory->lpVtbl->GetPlugin(&entry, directory, 0); /* both kept for good */
    Sleep(1200);
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }

int32_t BV_CALL GetFunctionsCount(void) { return 2; }

void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    *kind = index == 0 ? BV_KIND_CONDITION : BV_KIND_ACTION;
    *value = 0;
    *name = NewText(index == 0 ? "Careless condition" : "Lost action");
    *hidden = 0;
}

/* Declared without BV_CALL: it leaves its 20 bytes of arguments on the stack. It answers "holds",
 * but the scheduler counts each of its calls as failed. */
void CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                            int32_t dataSize)
{
    (void)functionIndex;
    (void)lastSignaled;
    (void)data;
    (void)dataSize;
    *result = 1;
}

/* One argument short, and not in the .def file: exported as PerformActionFunction@12. */
__declspec(dllexport) void BV_CALL PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data)
{
    (void)functionIndex;
    (void)result;
    (void)data;
}
