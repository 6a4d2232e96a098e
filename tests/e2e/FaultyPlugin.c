/* A provider whose check routine, action routine and UnloadPlugin fault: the host names each fault
 * and goes on, and the scheduler still saves its jobs at its own unload. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

/* Checking the condition, performing the action and unloading each write through a null pointer,
   which raises an access violation inside the plug-in. Loading, listing the functions and
   configuring return normally, so a caller can get as far as the faulty calls. The target is
   volatile, so the compiler has to keep each write. */
static volatile BvBool *Nowhere; /* stays NULL */

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Faulty");
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused)
{
    (void)unused;
    *Nowhere = 1;
}

int32_t BV_CALL GetFunctionsCount(void) { return 2; }

/* Index 0 is the condition; any other index, here 1, gives the action. */
void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    *kind = index == 0 ? BV_KIND_CONDITION : BV_KIND_ACTION;
    *value = 0;
    *name = NewText(index == 0 ? "Faulty condition" : "Faulty action");
    *hidden = 0;
}

/* The result is set to 1 before the fault, so the caller's variable says "holds" although the
   routine never returned normally. */
void BV_CALL CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                    int32_t dataSize)
{
    (void)functionIndex;
    (void)lastSignaled;
    (void)data;
    (void)dataSize;
    *result = 1;
    *Nowhere = 1;
}

void BV_CALL PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data, int32_t dataSize)
{
    (void)functionIndex;
    (void)result;
    (void)data;
    (void)dataSize;
    *Nowhere = 1;
}

/* Answers 0 and leaves data, size and description as the caller set them. */
BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    (void)description;
    return 0;
}
