/* Job files spelled out field by field, and the job file beside the running test. */
#ifndef JOB_BYTES_H
#define JOB_BYTES_H

#include <stddef.h>
#include <stdint.h>

typedef struct Bytes {
    unsigned char Data[4096];
    size_t Size;
} Bytes;

void Put(Bytes *b, const void *p, size_t n);
void PutI32(Bytes *b, int32_t v);
void PutU16(Bytes *b, uint16_t v);
void PutU8(Bytes *b, uint8_t v);
/* A text field: its byte count, then its bytes. */
void PutText(Bytes *b, const char *s);

/* The path of "vintara.job" in the test program's folder, where the DLL beside it looks. */
const char *JobFileBesideTest(void);
void WriteJobFile(const void *bytes, size_t size);
/* The file's bytes into `b`; -1 when there is no file. */
long ReadJobFile(Bytes *b);
/* The same for the first copy the scheduler keeps of a job file it could not read to its end. */
const char *KeptCopyBesideTest(void);
long ReadKeptCopy(Bytes *b);
/* The run history beside the job file, "vintara.log"; its size now, 0 when there is none. */
const char *HistoryBesideTest(void);
long HistorySize(void);
/* Whether the history written since it was `from` bytes long says `text`; when not, prints what
 * it says. */
int HistorySaysSince(long from, const char *text);

#endif
