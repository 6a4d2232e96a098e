/* A provider that trusts the memory it is given: its check routine reads a version field without
 * looking at dataSize, its action writes a BOOL through its one-byte result, and its configure
 * routine, modifying a part, marks a byte just past the block it was given (shows no window).
 * For its third function the configure routine has second thoughts: it hands a new part a block
 * shorter than the size it answers, and changes an existing part's block before answering 0. Its
 * description is a string literal, which the host cannot free. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

enum { CONDITION, ACTION, SECOND_THOUGHTS };

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Trusting");
    *description = (char *)"no text buffer"; /* the mistake */
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused) { (void)unused; }

int32_t BV_CALL GetFunctionsCount(void) { return 3; }

void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    *kind = index == CONDITION ? BV_KIND_CONDITION : BV_KIND_ACTION;
    *value = 0;
    *name = NewText(index == CONDITION ? "Version one" : index == ACTION ? "Loud action" : "Second thoughts");
    *hidden = 0;
}

void BV_CALL CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                    int32_t dataSize)
{
    (void)functionIndex;
    (void)lastSignaled;
    (void)dataSize; /* the mistake: the version at offset 4 is read whatever the size */
    if (data && ((const uint8_t *)data)[4] == 1)
        *result = 1;
}

void BV_CALL PerformActionFunction(uint32_t functionIndex, BvBool *result, void *data, int32_t dataSize)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    *(BOOL *)result = TRUE; /* the mistake: four bytes where one belongs */
}

static BvBool SecondThoughts(void **data, int32_t *dataSize)
{
    if (!*data) {
        *data = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4);
        *dataSize = 8; /* the mistake: more than the block holds */
        return 1;
    }
    if (*dataSize > 0)
        ((uint8_t *)*data)[0] ^= 0xFF; /* the mistake: changed, then discarded */
    return 0;
}

BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    if (functionIndex == SECOND_THOUGHTS)
        return SecondThoughts(data, dataSize);
    if (!*data) {
        *data = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 8);
        *dataSize = *data ? 8 : 0;
    } else {
        ((uint8_t *)*data)[*dataSize] = 1; /* the mistake: one byte past the block */
    }
    *description = NewText("trusting");
    return *data != NULL;
}
