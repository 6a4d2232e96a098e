#!/usr/bin/env python3
"""Draws the plug-in's main icon, a clock face, as a 32 x 32, 16-colour Windows icon file."""
import math
import struct
import sys

SIZE = 32
# The standard 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # (R, G, B) in the standard order
BLACK, NAVY, GREY, SILVER, RED, WHITE = 0, 4, 8, 7, 9, 15


def draw():
    pixels = [[None] * SIZE for _ in range(SIZE)]  # None: transparent
    cx = cy = 15.5
    for y in range(SIZE):
        for x in range(SIZE):
            r = math.hypot(x - cx, y - cy)
            if r <= 15.5:
                pixels[y][x] = NAVY if r > 13.5 else WHITE
    for hour in range(12):
        a = hour * math.pi / 6
        for d in (11.0, 12.0):
            pixels[round(cy - d * math.cos(a))][round(cx + d * math.sin(a))] = BLACK
    def hand(angle, length, colour):
        for i in range(int(length * 4)):
            d = i / 4
            pixels[round(cy - d * math.cos(angle))][round(cx + d * math.sin(angle))] = colour
    hand(math.radians(300), 7, BLACK)  # ten o'clock
    hand(math.radians(60), 10, BLACK)  # ten past
    hand(math.radians(180), 11, RED)   # second hand
    pixels[16][16] = pixels[15][15] = pixels[15][16] = pixels[16][15] = RED
    return pixels


def icon_bytes(pixels):
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = pixels[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += struct.pack('>I', bits)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as out:
        out.write(icon_bytes(draw()))
