#!/usr/bin/env python3
"""Draws the stub's icon: a mountain lake at dusk in the 16 standard VGA
colours, written as a one-image .ico file: 16 x 16 pixels (296 bytes; the
scene is drawn for 32 x 32 and every other pixel taken), which Windows
scales up where it shows 32 x 32: a 32 x 32 image took 744 bytes that the
stub's code now needs."""
import struct
import sys

# The 16-colour VGA palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
SKY, SUN, ROCK, SNOW, WATER, SHORE, GLINT = 4, 11, 8, 15, 12, 2, 14


def pixel(x, y):
    """Colour index at (x, y), y = 0 at the top."""
    if y >= 22:                       # the lake
        return GLINT if (x + y) % 7 == 0 and y % 3 == 0 else WATER
    if y >= 20:                       # the shore
        return SHORE
    peak1 = 6 + abs(x - 11)           # two peaks, their snow caps
    peak2 = 9 + abs(x - 23)
    top = min(peak1, peak2)
    if y >= top:
        return SNOW if y < top + 3 and top < 12 else ROCK
    if (x - 26) ** 2 + (y - 5) ** 2 <= 9:
        return SUN
    return SKY


SCALE = 2   # the scene's pixels per icon pixel


def icon_bytes():
    width = height = 16
    # 4-bit XOR mask, bottom-up rows, 8 bytes a row.
    xor = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(0, width, 2):
            xor.append(pixel(SCALE * x, SCALE * y) << 4 | pixel(SCALE * (x + 1), SCALE * y))
    andmask = bytes(4 * height)       # fully opaque
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 4, 0,
                         len(xor) + len(andmask), 0, 0, 16, 0)
    colours = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    image = header + colours + bytes(xor) + andmask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', width, height, 16, 0, 1, 4, len(image), 22)
    return directory + entry + image


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: make_icon.py OUT.ico')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_bytes())
