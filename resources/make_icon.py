#!/usr/bin/env python3
"""Draws the stub's icon: a mountain lake at dusk in the 16 standard VGA
colours, written as a one-image .ico file: 16 x 16 pixels (the scene is
drawn for 32 x 32 and every other pixel taken), which Windows scales up
where it shows 32 x 32: a 32 x 32 image took 744 bytes that the stub's code
now needs.

The image is a PNG of 32-bit pixels (144 bytes; Windows Vista and later
read PNG icon images, earlier systems show the default program icon): as a
16-colour bitmap it took 296, and the 152 bytes are what lets a package's
version block of three short fields sit beside this icon.  The other PNG
forms are either larger (a palette of the seven colours it uses: 155 bytes
at 8 bits a pixel, 188 with all 16) or drawn with red and blue exchanged
by Wine 8's icon loader (those without alpha: the palette PNG, and 24-bit
RGB at 137 bytes); this one Wine draws exactly."""
import struct
import sys
import zlib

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


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def icon_bytes():
    width = height = 16
    # RGBA rows top first, each after its filter byte (0: none, which
    # deflates smallest here, as does zlib's filtered strategy).
    raw = b''.join(b'\0' + b''.join(bytes(PALETTE[pixel(SCALE * x, SCALE * y)]) + b'\xff'
                                     for x in range(width))
                   for y in range(height))
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FILTERED)
    image = (b'\x89PNG\r\n\x1a\n'
             + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
             + png_chunk(b'IDAT', packer.compress(raw) + packer.flush())
             + png_chunk(b'IEND', b''))
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', width, height, 0, 0, 1, 32, len(image), 22)
    return directory + entry + image


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: make_icon.py OUT.ico')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_bytes())
