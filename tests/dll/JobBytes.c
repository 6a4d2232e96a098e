/*
 * Builds job files in memory by appending fields to a Bytes buffer, and reads and writes the files
 * beside the running program. The Put functions share Size as their write position, so fields land
 * in call order. The kept copy's and the history's paths are derived from the one
 * JobFileBesideTest works out.
 */
#include "tests/dll/JobBytes.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The caller starts with Size 0 and keeps the total within the 4096 bytes of Data. */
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
    /* The count leaves out the terminator: "job" becomes 3 0 0 0 and its three letters, 7 bytes. */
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
    /* Reads at most 4096 bytes, so a longer file comes back cut. */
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

/* The run history beside the test: "vintara.log" beside "vintara.job". */
const char *HistoryBesideTest(void)
{
    static char path[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s", JobFileBesideTest());
    /* Fits in place because "job" and "log" are equally long. */
    strcpy(path + strlen(path) - 3, "log");
    return path;
}

long HistorySize(void)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(HistoryBesideTest(), GetFileExInfoStandard, &data) ? (long)data.nFileSizeLow : 0;
}

/* Whether the history written since it was `from` bytes long says `text`; what it says when not. */
int HistorySaysSince(long from, const char *text)
{
    FILE *file = fopen(HistoryBesideTest(), "rb");
    long size;
    char *said;
    int found;
    if (!file) {
        printf("there is no history beside the test\n");
        return 0;
    }
    fseek(file, 0, SEEK_END);
    size = ftell(file);
    /* A file shorter than `from` is searched from its beginning, which also keeps the size below
       from going negative. */
    if (size < from)
        from = 0;
    said = malloc((size_t)(size - from) + 1);
    fseek(file, from, SEEK_SET);
    /* The count fread returns places the terminator, in the extra byte when the read is full. */
    said[fread(said, 1, (size_t)(size - from), file)] = 0;
    fclose(file);
    found = strstr(said, text) != NULL;
    if (!found)
        printf("the history does not say \"%s\"; since the test began it says:\n%s", text, said);
    free(said);
    return found;
}
