#!/usr/bin/env python3
"""Painting: the background's 96 gradient bands (colours, rows, the splash
palette's entries, suppression, DisplayGraphics) and the splash bitmap with
its title and message, from the calls made and from screenshots."""
from pathlib import Path

import tarnpkg
import tarnwine
from screencase import ScreenTestCase, dib

PATCOPY, SRCCOPY = "f00021", "cc0020"
SHOTS = Path.cwd()  # ctest runs the script in its build folder


def rgb(colorref_hex):
    c = int(colorref_hex, 16)
    return (c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)


class Painting(ScreenTestCase):
    # Tall enough for a background window of 966 rows (960 client rows).
    screen = "1024x1000x24"

    def bands(self, paint):
        """(colour, top, height, width) of each band of a background paint,
        checking that each brush is made, selected, used, selected out and
        deleted in turn."""
        calls = [(n, a) for n, a in paint if n in
                 ("CreateSolidBrush", "SelectObject", "PatBlt", "DeleteObject")]
        self.assertEqual(len(calls), 96 * 5)
        out = []
        for i in range(96):
            create, select, blt, unselect, delete = calls[5 * i:5 * i + 5]
            brush = create[1][1]
            self.assertEqual([n for n, a in calls[5 * i:5 * i + 5]],
                             ["CreateSolidBrush", "SelectObject", "PatBlt", "SelectObject", "DeleteObject"])
            self.assertEqual(select[1][1], brush)
            self.assertEqual((blt[1][1], blt[1][5], blt[1][6]), ("0", PATCOPY, brush))
            self.assertEqual(unselect[1][1:], [select[1][2], brush])
            self.assertEqual(delete[1][0], brush)
            out.append((create[1][0], int(blt[1][2]), int(blt[1][4]), int(blt[1][3])))
        return out

    def test_gradient_colours(self):
        # (gradient, {band: (r, g, b)}): truncation toward zero, clamping at
        # both ends.
        cases = [
            ("0 0 255 0 0 -255", {0: (0, 0, 255), 1: (0, 0, 253), 94: (0, 0, 3), 95: (0, 0, 0)}),
            ("200 0 -50 200 -100 400", {0: (200, 0, 0), 1: (202, 0, 0), 13: (227, 0, 4),
                                        26: (254, 0, 59), 27: (255, 0, 63), 95: (255, 0, 255)}),
        ]
        for gradient, expected in cases:
            with self.subTest(gradient):
                rep = self.run_driver(["flags 1", "skipsplash 1", f"gradient {gradient}", "create",
                                       "pump 200"])
                colours = [rgb(c) for c, top, h, w in self.bands(rep.paints("bg")[-1])]
                for band, colour in expected.items():
                    self.assertEqual(colours[band], colour, f"band {band}")

    def test_band_rows(self):
        rep = self.run_driver(["flags 1", "skipsplash 1", "create",
                               "move bg 0 0 400 966", "pump 200", "state",
                               "move bg 0 0 300 56", "pump 200", "state"])
        tall, short = rep.states[1], rep.states[2]
        self.assertEqual((tall["bg_client"], short["bg_client"]), ("394,960", "294,50"))
        paints = rep.paints("bg")
        tall_bands = self.bands(paints[-2])
        # 960 rows: band i covers rows 10i to 10i + 9, the whole client width.
        self.assertEqual([(top, h, w) for c, top, h, w in tall_bands],
                         [(10 * i, 10, 394) for i in range(96)])
        # 50 rows: bands of one row or none, in order, covering all 50.
        short_bands = [(top, h) for c, top, h, w in self.bands(paints[-1])]
        self.assertEqual(sum(h for top, h in short_bands), 50)
        self.assertEqual(sorted({h for top, h in short_bands}), [0, 1])
        self.assertEqual([top for top, h in short_bands],
                         [sum(h for t, h in short_bands[:i]) for i in range(96)])
        self.assertEqual(short_bands[0], (0, 0))
        self.assertEqual(short_bands[-1], (49, 1))

    def test_gradient_on_screen(self):
        shot = SHOTS / "screen-gradient.png"
        rep = self.run_driver(["flags 1", "skipsplash 1", "gradient 0 0 255 0 0 -255", "create", "hold",
                               "state"], shot=shot)
        ox, oy = map(int, rep.states[-1]["bg_origin"].split(","))
        bands = self.bands(rep.paints("bg")[-1])
        for i, (colour, top, h, w) in enumerate(bands):
            if h == 0:
                continue
            (pixel,), = tarnwine.read_pixels(shot, ox + 5, oy + top + h // 2)
            self.assertEqual(pixel, rgb(colour), f"band {i}")
        for band, blue in ((0, 255), (1, 253), (95, 0)):
            colour, top, h, w = bands[band]
            (pixel,), = tarnwine.read_pixels(shot, ox + w - 5, oy + top)
            self.assertEqual(pixel, (0, 0, blue), f"band {band}")

    def test_splash_palette_bands(self):
        colours = [(i * 16, 255 - i * 16, (i * 37) % 256) for i in range(16)]
        shot = SHOTS / "screen-palette-bands.png"
        rep = self.run_driver(["flags 2", "hooks", "gradient 0 0 255 0 0 -255", "create", "show bg",
                               "hold", "state"], splash=dib(32, 32, 4, colours=colours), shot=shot)
        paint = rep.paints("bg")[-1]
        names = [n for n, a in paint]
        dc = paint[0][1][1]
        # The splash palette is selected and realized first, every band is
        # entry i of it whatever Gradient says, the palette is selected out,
        # and DisplayGraphics draws last.
        self.assertEqual(paint[1], ("SelectPalette", [dc, "pal1", "0", paint[1][1][3]]))
        self.assertEqual(paint[2], ("RealizePalette", [dc, paint[2][1][1]]))
        self.assertEqual([c for c, top, h, w in self.bands(paint)], [f"010000{i:02x}" for i in range(96)])
        tail = paint[names.index("DeleteObject", len(paint) - 6):]
        self.assertEqual([n for n, a in tail], ["DeleteObject", "SelectPalette", "hook:DisplayGraphics",
                                                "EndPaint"])
        self.assertEqual(tail[1][1][1:3], [paint[1][1][3], "1"])
        self.assertEqual(tail[2][1], ["bg", dc])
        ox, oy = map(int, rep.states[-1]["bg_origin"].split(","))
        bands = self.bands(paint)
        for i in range(16):
            colour, top, h, w = bands[i]
            (pixel,), = tarnwine.read_pixels(shot, ox + 5, oy + top + h // 2)
            self.assertEqual(pixel, colours[i], f"band {i}")

    def test_display_flags(self):
        rep = self.run_driver(["flags 1", "skipsplash 1", "hooks", "create", "pump 100",
                               "set displayflags 1", "invalidate bg",
                               "set displayflags 2", "invalidate bg",
                               "set displayflags 3", "invalidate bg",
                               "set displayflags 4", "invalidate bg"])
        *suppressed, replay = rep.paints("bg")[-4:]
        for paint in suppressed:
            # No gradient and no erasing, but the client size is refreshed
            # and the runtime still draws.
            self.assertEqual([n for n, a in paint],
                             ["BeginPaint", "GetClientRect", "hook:DisplayGraphics", "EndPaint"])
            self.assertEqual(paint[2][1], ["bg", paint[0][1][1]])
        self.assertEqual(len(self.bands(replay)), 96)
        self.assertEqual(replay[-2][0], "hook:DisplayGraphics")

    def test_splash_paint(self):
        text = b"Tahoma\0Title text\0Message text\0"
        rep = self.run_driver(["font 238 12", "create"], splash=dib(120, 61, 8), text=text)
        (paint,) = rep.paints("splash")
        dc = paint[0][1][1]
        names = [n for n, a in paint]
        self.assertEqual(names, ["BeginPaint", "SelectPalette", "RealizePalette", "GetDeviceCaps",
                                 "CreateFontA", "StretchDIBits", "SelectObject", "TextOutA", "DrawTextA",
                                 "SelectObject", "DeleteObject", "SelectPalette", "EndPaint"])
        args = dict((n, a) for n, a in paint)
        self.assertEqual(args["GetDeviceCaps"][:2], [dc, "90"])
        dpi = int(args["GetDeviceCaps"][2])
        height = -((12 * dpi * 2 + 72) // 144)  # MulDiv rounds
        self.assertEqual(args["CreateFontA"], [str(height), "0", "0", "0", "700", "0", "0", "0", "238",
                                               "0", "0", "0", "0", "Tahoma", "font1"])
        self.assertEqual(args["StretchDIBits"], [dc, "0", "0", "120", "61", "0", "0", "120", "61", "1064",
                                                 "dib", "0", SRCCOPY])
        # Title at (8, 6) and the message in the lower half (61 / 2 = 30),
        # both in the bold font, white, transparent.
        self.assertEqual(args["TextOutA"], [dc, "8", "6", "Title text", "10", "font1", "1", "ffffff"])
        self.assertEqual(args["DrawTextA"], [dc, "Message text", "-1", "8", "30", "112", "61", "11"])
        select_font, unselect_font = [a for n, a in paint if n == "SelectObject"]
        self.assertEqual(select_font[1], "font1")
        self.assertEqual(unselect_font[1:], [select_font[2], "font1"])
        self.assertEqual(paint[-2][1][1:3], [paint[1][1][3], "1"])

    def test_where_the_bits_start(self):
        v4_rest = bytes(68)  # the rest of a 108-byte header: masks, colour space, gamma
        # (name, bitmap, offset of the bits StretchDIBits is given)
        cases = [
            ("8 bits, biClrUsed 0", dib(8, 4, 8), 40 + 1024),
            ("8 bits, biClrUsed 16", dib(8, 4, 8, clr_used=16, table_entries=16), 40 + 64),
            ("4 bits", dib(8, 4, 4), 40 + 64),
            ("1 bit", dib(8, 4, 1), 40 + 8),
            ("24 bits", dib(8, 4, 24), 40),
            ("24 bits with a 2-colour table", dib(8, 4, 24, colours=[(1, 2, 3), (4, 5, 6)], clr_used=2), 48),
            ("108-byte header, 8 bits", dib(8, 4, 8, header_size=108, extra=v4_rest), 108 + 1024),
        ]
        for name, bitmap, offset in cases:
            with self.subTest(name):
                rep = self.run_driver(["create"], splash=bitmap)
                (stretch,) = [a for n, a in rep.calls_of("StretchDIBits")]
                self.assertEqual(stretch[9:11], [str(offset), "dib"])

    def test_splash_on_screen(self):
        w, h = 240, 120
        stride = w * 3
        body = bytes((128, 64, 32)) * w  # blue, green, red: (32, 64, 128)
        marked = (bytes((0, 0, 255)) * 8 + bytes((128, 64, 32)) * (w - 8))
        # Rows are stored bottom row first: the first eight rows are the
        # bottom-left red mark on screen.
        rows = [marked] * 8 + [body] * (h - 8)
        bitmap = tarnpkg.bitmap_info(w, h, 24) + b"".join(r[:stride] for r in rows)
        shot = SHOTS / "screen-splash.png"
        rep = self.run_driver(["font 0 10", "create", "hold", "state"], splash=bitmap, shot=shot,
                              text=b"Tahoma\0Title\0Message across the lower half\0")
        sx, sy = map(int, rep.states[-1]["splash_origin"].split(","))
        pixels = tarnwine.read_pixels(shot, sx, sy, w, h)

        def whites(x0, y0, x1, y1):
            return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixels[y][x] == (255, 255, 255))

        self.assertEqual(pixels[3][w - 4], (32, 64, 128), "the bitmap, top right")
        self.assertEqual(pixels[h - 4][3], (255, 0, 0), "the bottom rows come first in the bits")
        self.assertEqual(pixels[h - 4][12], (32, 64, 128))
        self.assertGreater(whites(8, 6, 60, 25), 20, "the title at (8, 6)")
        self.assertGreater(whites(8, h // 2, w - 8, h), 40, "the message in the lower half")
        self.assertEqual(whites(100, 0, w, h // 2), 0, "nothing else in the upper half")
        self.assertEqual(whites(0, 0, 8, h), 0, "the message keeps 8 pixels from the left edge")


if __name__ == "__main__":
    tarnwine.main()
