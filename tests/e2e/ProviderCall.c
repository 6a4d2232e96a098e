/* Calls one routine of a provider DLL as the scheduler does, from the folder of this program, which
 * stands in for the host program there:
 *   ProviderCall DLL action|condition INDEX [@TAG] [TEXT...]
 * A DLL named without a folder is found beside this program.
 * The block: with @TAG, the samples' four-letter tag and version 1; then each TEXT, zero-terminated,
 * in the ANSI code page as the command line brings it. A condition prints whether it holds for a
 * job never signaled. */
#include "brisvel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    static const unsigned char version[4] = {1, 0, 0, 0};
    HMODULE provider;
    unsigned char *block;
    size_t capacity = 8, size = 0;
    int first = 4, i;
    BvBool result = 0;
    SYSTEMTIME never;
    if (argc < 4 || !(provider = LoadLibraryA(argv[1])))
        return 2;
    for (i = first; i < argc; ++i)
        capacity += strlen(argv[i]) + 1;
    if (!(block = (unsigned char *)GlobalAlloc(GMEM_FIXED, capacity)))
        return 2;
    if (argc > first && argv[first][0] == '@' && strlen(argv[first]) == 5) {
        memcpy(block, argv[first++] + 1, 4);
        memcpy(block + 4, version, 4);
        size = 8;
    }
    for (i = first; i < argc; ++i) {
        memcpy(block + size, argv[i], strlen(argv[i]) + 1);
        size += strlen(argv[i]) + 1;
    }
    if (strcmp(argv[2], "action") == 0) {
        BvPerformActionRoutine perform =
            (BvPerformActionRoutine)(void (*)(void))GetProcAddress(provider, "PerformActionFunction");
        perform((uint32_t)atoi(argv[3]), &result, block, (int32_t)size);
    } else {
        BvCheckConditionRoutine check =
            (BvCheckConditionRoutine)(void (*)(void))GetProcAddress(provider, "CheckConditionFunction");
        memset(&never, 0, sizeof never);
        check((uint32_t)atoi(argv[3]), &never, &result, block, (int32_t)size);
        printf("%s\n", result ? "holds" : "does not hold");
    }
    GlobalFree(block);
    return 0;
}
