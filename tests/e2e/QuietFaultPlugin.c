/* A provider whose check routine faults and deals with the fault itself: a handler of its own
 * skips the faulting read, so no caller ever sees it. The fault is still a mistake. */
#include "brisvel.h"
#include "tests/e2e/TestText.h"

/* Reads address 0 and returns what it read: one instruction that faults, then ret. */
__asm__(".text\n.globl _ReadNowhere\n_ReadNowhere:\n    movl 0, %eax\n    ret\n");
int ReadNowhere(void);

static void *Handler;

/* Resumes after a fault of ReadNowhere as though it had returned 0. */
static LONG CALLBACK SkipReadNowhere(EXCEPTION_POINTERS *exception)
{
    CONTEXT *context = exception->ContextRecord;
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        exception->ExceptionRecord->ExceptionAddress != (void *)ReadNowhere)
        return EXCEPTION_CONTINUE_SEARCH;
    context->Eax = 0;
    context->Eip = *(DWORD *)context->Esp;
    context->Esp += 4;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    (void)host;
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = NewText("Quiet fault");
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    Handler = AddVectoredExceptionHandler(0, SkipReadNowhere);
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused)
{
    (void)unused;
    RemoveVectoredExceptionHandler(Handler);
}

int32_t BV_CALL GetFunctionsCount(void) { return 1; }

void BV_CALL GetFunctionData(int32_t index, int32_t *kind, int32_t *value, char **name, BvBool *hidden)
{
    (void)index;
    *kind = BV_KIND_CONDITION;
    *value = 0;
    *name = NewText("Never");
    *hidden = 0;
}

void BV_CALL CheckConditionFunction(uint32_t functionIndex, SYSTEMTIME *lastSignaled, BvBool *result, void *data,
                                    int32_t dataSize)
{
    (void)functionIndex;
    (void)lastSignaled;
    (void)data;
    (void)dataSize;
    *result = (BvBool)ReadNowhere();
}

BvBool BV_CALL ConfigureFunction(uint32_t functionIndex, void **data, int32_t *dataSize, char **description)
{
    (void)functionIndex;
    (void)data;
    (void)dataSize;
    (void)description;
    return 0;
}
