#include "tests/dll/JobBytes.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

void Put(Bytes *b, const void *p, size_t n)
{
    memcpy(b->Data + b->Size, p, n);
    b->Size += n;
}
void PutI32(Bytes *b, int32_t v) { Put(b, &v, 4); }
void PutU16(Bytes *b, uint16_t v) { Put(b, &v, 2); }
void PutU8(Bytes *b, uint8_t v) { Put(b, &v, 1); }
void PutText(Bytes *b, const char *s)
{
    PutI32(b, (int32_t)strlen(s));
    Put(b, s, strlen(s));
}

const char *JobFileBesideTest(void)
{
    static char path[MAX_PATH];
    if (!path[0]) {
        char *slash;
        GetModuleFileNameA(NULL, path, MAX_PATH);
        slash = strrchr(path, '\\');
        strcpy(slash ? slash + 1 : path, "vintara.job");
    }
    return path;
}

void WriteJobFile(const void *bytes, size_t size)
{
    FILE *file = fopen(JobFileBesideTest(), "wb");
    fwrite(bytes, 1, size, file);
    fclose(file);
}

static long ReadAt(const char *path, Bytes *b)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return -1;
    b->Size = fread(b->Data, 1, sizeof b->Data, file);
    fclose(file);
    return (long)b->Size;
}

long ReadJobFile(Bytes *b) { return ReadAt(JobFileBesideTest(), b); }

const char *KeptCopyBesideTest(void)
{
    static char path[MAX_PATH + 8];
    if (!path[0])
        snprintf(path, sizeof path, "%s.unread", JobFileBesideTest());
    return path;
}

long ReadKeptCopy(Bytes *b) { return ReadAt(KeptCopyBesideTest(), b); }
