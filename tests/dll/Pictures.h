/* Pictures of what the screen shows, for tests of what the windows draw. */
#ifndef PICTURES_H
#define PICTURES_H

#include <windows.h>

#include <stdint.h>

typedef struct Picture {
    int Width, Height;
    uint32_t *Pixels; /* 0x00RRGGBB, rows from the top */
} Picture;

/* The screen's pixels inside `rect` (screen coordinates). */
Picture TakePicture(RECT rect);
/* The pixels of a window's client area, as the screen shows them. */
Picture TakeClientPicture(HWND window);
void FreePicture(Picture *picture);
uint32_t PixelAt(const Picture *picture, int x, int y);
/* Whether both have the same size and the same pixels. */
int SamePicture(const Picture *a, const Picture *b);
/* Writes a 24-bit BMP file, to look at after a failure. */
void SavePicture(const Picture *picture, const char *path);

#endif
