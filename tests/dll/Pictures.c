#include "tests/dll/Pictures.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

Picture TakePicture(RECT rect)
{
    Picture picture = {rect.right - rect.left, rect.bottom - rect.top, NULL};
    BITMAPINFO info;
    HDC screen = GetDC(NULL), memory = CreateCompatibleDC(screen);
    void *bits = NULL;
    HBITMAP bitmap;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, picture.Width, picture.Height, screen, rect.left, rect.top, SRCCOPY);
        /* GDI may batch drawing calls; the copy must be finished before the bits are read
           directly. */
        GdiFlush();
        /* The bits belong to the bitmap and go with it, so they are copied. Rows of 32-bit pixels
           have no padding, so one memcpy is enough. */
        picture.Pixels = (uint32_t *)malloc((size_t)picture.Width * picture.Height * 4);
        if (picture.Pixels)
            memcpy(picture.Pixels, bits, (size_t)picture.Width * picture.Height * 4);
        /* A bitmap cannot be deleted while it is selected into a device context. */
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    if (!picture.Pixels)
        picture.Width = picture.Height = 0;
    return picture;
}

Picture TakeClientPicture(HWND window)
{
    RECT rect;
    POINT origin = {0, 0};
    GetClientRect(window, &rect);
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
    return TakePicture(rect);
}

void FreePicture(Picture *picture)
{
    free(picture->Pixels);
    picture->Pixels = NULL;
    picture->Width = picture->Height = 0;
}

uint32_t PixelAt(const Picture *picture, int x, int y)
{
    return picture->Pixels[(size_t)y * picture->Width + x] & 0xFFFFFF;
}

int SamePicture(const Picture *a, const Picture *b)
{
    int x, y;
    if (a->Width != b->Width || a->Height != b->Height || !a->Pixels || !b->Pixels)
        return 0;
    for (y = 0; y < a->Height; ++y)
        for (x = 0; x < a->Width; ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y))
                return 0;
    return 1;
}

void SavePicture(const Picture *picture, const char *path)
{
    /* BMP rows are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16. */
    const int stride = (picture->Width * 3 + 3) & ~3;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER header;
    unsigned char *row;
    FILE *out = fopen(path, "wb");
    int x, y;
    if (!out)
        return;
    memset(&file, 0, sizeof file);
    memset(&header, 0, sizeof header);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + (DWORD)stride * picture->Height;
    header.biSize = sizeof header;
    header.biWidth = picture->Width;
    header.biHeight = -picture->Height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    fwrite(&file, sizeof file, 1, out);
    fwrite(&header, sizeof header, 1, out);
    row = (unsigned char *)calloc((size_t)stride, 1);
    for (y = 0; row && y < picture->Height; ++y) {
        for (x = 0; x < picture->Width; ++x) {
            uint32_t pixel = PixelAt(picture, x, y);
            /* Blue goes first: 0x112233 is stored as 33 22 11. */
            row[x * 3] = (unsigned char)pixel;
            row[x * 3 + 1] = (unsigned char)(pixel >> 8);
            row[x * 3 + 2] = (unsigned char)(pixel >> 16);
        }
        fwrite(row, (size_t)stride, 1, out);
    }
    free(row);
    fclose(out);
}
