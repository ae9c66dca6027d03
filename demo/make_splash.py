#!/usr/bin/env python3
"""Draws the demo's splash bitmap: a mountain lake at dusk, 400 x 240 pixels,
8 bits per pixel with a 256-entry palette, written as a bottom-up .bmp."""
import math
import struct
import sys

WIDTH, HEIGHT = 400, 240


def palette():
    """0-63 sky (deep blue to dusk orange), 64-127 water, 128-191 rock,
    192-223 snow, 224 the sun, the rest black."""
    entries = []
    for i in range(64):
        t = i / 63
        entries.append((int(20 + 200 * t), int(30 + 90 * t), int(110 - 40 * t)))
    for i in range(64):
        t = i / 63
        entries.append((int(10 + 40 * t), int(40 + 60 * t), int(90 + 100 * t)))
    for i in range(64):
        t = i / 63
        entries.append((int(40 + 70 * t), int(40 + 60 * t), int(50 + 60 * t)))
    for i in range(32):
        t = i / 31
        entries.append((int(200 + 55 * t), int(200 + 55 * t), int(210 + 45 * t)))
    entries.append((255, 230, 120))
    while len(entries) < 256:
        entries.append((0, 0, 0))
    return entries


def ridge(x, base, peaks):
    return base - max(h * max(0.0, 1 - abs(x - px) / w) for px, h, w in peaks)


def pixel(x, y):
    """Palette index at (x, y), y = 0 at the top."""
    horizon = 160
    far = ridge(x, horizon, [(90, 95, 90), (250, 70, 80), (340, 55, 60)])
    if y >= horizon:  # the lake mirrors the sky, with ripples
        depth = (y - horizon) / (HEIGHT - horizon)
        ripple = 4 * math.sin(x / 9 + y * 1.3)
        return 64 + min(63, max(0, int(20 + 40 * depth + ripple)))
    if y >= far:
        snowline = far + 12
        if y < snowline and far < horizon - 45:
            return 192 + min(31, int((y - far) * 2.5))
        return 128 + min(63, int((y - far) * 0.9 + (x % 7)))
    if (x - 320) ** 2 + (y - 60) ** 2 <= 18 ** 2:
        return 224
    return min(63, int(y / horizon * 63))


def bmp_bytes():
    row = (WIDTH + 3) & ~3
    bits = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        line = bytes(pixel(x, y) for x in range(WIDTH))
        bits += line + bytes(row - WIDTH)
    colours = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette())
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 8, 0, len(bits), 2835, 2835, 0, 0)
    offset = 14 + len(info) + len(colours)
    head = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset)
    return head + info + colours + bytes(bits)


if __name__ == '__main__':
    if len(sys.argv) != 2 or sys.argv[1] in ('-h', '--help'):
        print('usage: make_splash.py OUT.bmp')
        sys.exit(0 if len(sys.argv) == 2 else 2)
    with open(sys.argv[1], 'wb') as f:
        f.write(bmp_bytes())
