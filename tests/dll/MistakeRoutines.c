/* Routines with an author's mistakes, in a module of their own so that the scheduler names it:
 * a check routine declared without BV_CALL (its arguments stay on the stack), and check and
 * action routines that write past the end of the block they were lent. Each counts its calls. */
#include "brisvel.h"

#include <string.h>

int MistakeCalls;

/* cdecl in a stdcall slot: holds, but leaves its 20 bytes of arguments to the caller. */
void CdeclCheck(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
{
    (void)index, (void)lastSignaled, (void)data, (void)size;
    ++MistakeCalls;
    *result = 1;
}

/* Holds, and writes 8 bytes past its block. */
void BV_CALL OverrunCheck(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
{
    (void)index, (void)lastSignaled;
    ++MistakeCalls;
    *result = 1;
    if (data && size > 0)
        memset((char *)data + size, 0xEE, 8);
}

/* Writes 8 bytes past its block. */
void BV_CALL OverrunAction(uint32_t index, BvBool *result, void *data, int32_t size)
{
    (void)index, (void)result;
    ++MistakeCalls;
    if (data && size > 0)
        memset((char *)data + size, 0xEE, 8);
}
