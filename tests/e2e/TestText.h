/* The test plug-ins' text buffers: a fixed global block the host takes over and frees. */
#ifndef TEST_TEXT_H
#define TEST_TEXT_H

#include <windows.h>

#include <string.h>

static char *NewText(const char *text)
{
    char *block = (char *)GlobalAlloc(GMEM_FIXED, strlen(text) + 1);
    if (block)
        strcpy(block, text);
    return block;
}

#endif
