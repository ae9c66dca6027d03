#!/usr/bin/env python3
"""The splash bitmap as decoded, sound or not, and the text block at its
limits.  The driver places the bitmap so that its last byte sits right
before an inaccessible page, and the 256-byte text block likewise: any read
past either faults and the driver's exit code shows it."""
import struct

import tarnpkg
import tarnwine
from screencase import BI_BITFIELDS, BI_RLE8, ScreenTestCase, dib, text_block


def header(width, height, bits, compression=0, clr_used=0, size=40):
    """The 40 bytes of a BITMAPINFOHEADER whose biSize says `size`."""
    return tarnpkg.bitmap_info(width, height, bits, compression, 0, (0, 0), clr_used, size_field=size)


FULL_8 = dib(8, 4, 8)                 # 40 + 1024 + 32 bytes
FULL_24 = dib(5, 3, 24)               # rows of 15 bytes padded to 16
MASKS_565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)

# (name, bitmap, bytes placed (None: all), directives before create)
UNUSABLE = [
    ("absent", None, None, []),
    ("not had: length 0", FULL_8, None, ["splashlength 0"]),
    ("shorter than its biSize field", FULL_8, 3, []),
    ("shorter than its header", FULL_8, 20, []),
    ("header only", FULL_8, 40, []),
    ("colour table one entry short", FULL_8, 40 + 1020, []),
    ("colour table by biClrUsed short", dib(8, 4, 8, clr_used=16, table_entries=15), None, []),
    ("bits one byte short", FULL_24, len(FULL_24) - 1, []),
    ("bits of 1-bit rows one byte short", dib(33, 2, 1), len(dib(33, 2, 1)) - 1, []),
    ("top-down", dib(8, -4, 8), None, []),
    ("bit-field masks", dib(8, 4, 16, compression=BI_BITFIELDS, extra=MASKS_565), None, []),
    ("run-length encoded", dib(8, 4, 8, compression=BI_RLE8), None, []),
    ("header size past the end", dib(8, 4, 24, header_size=4000), None, []),
    ("12-byte core header", struct.pack("<IHHHH", 12, 8, 4, 1, 24) + bytes(28 + 96), None, []),
    ("zero width", dib(0, 4, 24) + bytes(16), None, []),
    ("zero height", dib(4, 0, 24) + bytes(16), None, []),
    ("2 bits per pixel", dib(8, 4, 2), None, []),
    # 0x40000001 pixels of 4 bytes: a row of 2^32 + 4 bytes, 4 when cut to 32 bits.
    ("row size beyond 32 bits", header(0x40000001, 1, 32) + bytes(64), None, []),
    ("height beyond the bits", header(8, 0x7FFFFFFF, 24) + bytes(96), None, []),
    # Its low 16 bits say no colours; GDI would take all of it (up to 256
    # colours).  Long enough to hold 0x10000 colours, so only the refusal
    # itself keeps it out.
    ("biClrUsed beyond 16 bits", dib(8, 4, 24, clr_used=0x10000) + bytes(0x40000), None, []),
    ("biClrUsed beyond 16 bits, short", dib(8, 4, 24, clr_used=0x10000), None, []),
]

# (name, bitmap): complete bitmaps that end exactly at the guard page.
USABLE = [
    ("8 bits", FULL_8),
    ("8 bits with 2 colours", dib(4, 2, 8, colours=[(1, 2, 3), (4, 5, 6)], clr_used=2)),
    ("1 bit, 33 pixels wide", dib(33, 2, 1)),
    ("16 bits", dib(7, 3, 16)),
    ("24 bits", FULL_24),
    ("32 bits", dib(3, 3, 32)),
    ("108-byte header", dib(8, 4, 8, header_size=108, extra=bytes(68))),
]


class SplashBitmaps(ScreenTestCase):

    def assert_no_splash(self, rep):
        self.assertEqual(rep.created, 1)
        windows = rep.calls_of("CreateWindowExA")
        self.assertEqual(len(windows), 1, "only the background window")
        self.assertEqual(rep.calls_of("CreatePalette", "SetTimer", "StretchDIBits"), [])
        state = rep.states[-1]
        self.assertEqual((state["hSplashWnd"], state["SplashShowing"], state["hSplashPalette"]), ("0", "0", "0"))

    def test_unusable_bitmaps_open_no_splash(self):
        for name, bitmap, placed, before in UNUSABLE:
            with self.subTest(name):
                rep = self.run_driver(before + ["create", "pump 100", "state"], splash=bitmap,
                                      splash_length=placed)
                self.assert_no_splash(rep)

    def test_complete_bitmaps_at_their_exact_length(self):
        for name, bitmap in USABLE:
            with self.subTest(name):
                rep = self.run_driver(["create", "pump 100", "state"], splash=bitmap)
                self.assertEqual(rep.states[-1]["hSplashWnd"], "splash")
                self.assertEqual(len(rep.calls_of("StretchDIBits")), 1)

    def test_splash_paint_checks_the_bitmap_itself(self):
        # The runtime may change the fields after the splash opened; a paint
        # of the splash window then draws nothing rather than read outside
        # the bitmap.
        for change in ("splashlength 39", "set splashdib 0"):
            with self.subTest(change):
                rep = self.run_driver(["create", change, "invalidate splash"], splash=FULL_8)
                first, second = rep.paints("splash")
                self.assertIn("StretchDIBits", [n for n, a in first])
                self.assertEqual([n for n, a in second],
                                 ["BeginPaint", "SelectPalette", "RealizePalette", "SelectPalette", "EndPaint"])

    def test_palette_entries(self):
        colours = [(16 * i, 200 - 8 * i, i) for i in range(16)]
        # (name, bitmap, palette entries, the first few of them)
        cases = [
            ("1 bit", dib(8, 2, 1, colours=[(10, 20, 30), (40, 50, 60)]), 2,
             [(10, 20, 30, 0), (40, 50, 60, 0)]),
            ("4 bits, byte order swapped", dib(8, 2, 4, colours=colours), 16,
             [c + (0,) for c in colours]),
            ("8 bits", FULL_8, 256, [(0, 0, 0, 0), (1, 1, 1, 0), (2, 2, 2, 0)]),
            # The entries are read from 40 bytes in whatever biSize says:
            # here from the rest of the longer header.
            ("108-byte header", dib(8, 2, 4, header_size=108, colours=colours,
                                    extra=bytes([9, 8, 7, 6]) + bytes(64)), 16, [(7, 8, 9, 0), (0, 0, 0, 0)]),
            ("24 bits", FULL_24, None, None),
        ]
        for name, bitmap, count, first in cases:
            with self.subTest(name):
                rep = self.run_driver(["create"], splash=bitmap)
                if count is None:
                    self.assertEqual(rep.calls_of("CreatePalette"), [])
                    self.assertEqual(rep.states[0]["hSplashPalette"], "0")
                    self.assertIsNone(rep.palette)
                    continue
                self.assertEqual(rep.calls_of("CreatePalette"), [("CreatePalette", ["300", str(count), "pal1"])])
                self.assertEqual(rep.states[0]["hSplashPalette"], "pal1")
                self.assertEqual(rep.palette_count, count)
                self.assertEqual(rep.palette[:len(first)], first)

    def test_short_colour_table_still_shows_with_a_black_tail(self):
        # Two colours by biClrUsed, then 8 bytes of bits: the palette's 256
        # entries from 40 bytes in find the two colours, two entries' worth
        # of bits, and nothing more inside the bitmap.
        bitmap = dib(4, 2, 8, colours=[(1, 2, 3), (4, 5, 6)], clr_used=2,
                     rows=[bytes([1, 2, 3, 4]), bytes([5, 6, 7, 8])])
        self.assertEqual(len(bitmap), 56)
        rep = self.run_driver(["create", "pump 100", "state"], splash=bitmap)
        self.assertEqual(rep.states[-1]["hSplashWnd"], "splash")
        self.assertEqual(rep.palette_count, 256)
        self.assertEqual(rep.palette[:4], [(1, 2, 3, 0), (4, 5, 6, 0), (3, 2, 1, 0), (7, 6, 5, 0)])
        self.assertEqual(set(rep.palette[4:]), {(0, 0, 0, 0)})

    def test_palette_block_not_had(self):
        rep = self.run_driver(["flags 2", "fail globalalloc", "gradient 10 20 30 0 0 0", "create",
                               "show bg", "pump 200", "state"], splash=FULL_8)
        self.assertEqual(rep.states[-1]["hSplashWnd"], "splash", "the splash opens without its palette")
        self.assertEqual(rep.states[-1]["hSplashPalette"], "0")
        self.assertEqual(rep.calls_of("CreatePalette"), [])
        # Without a palette the bands take the gradient's own colours.
        brushes = [a[0] for n, a in rep.paints("bg")[-1] if n == "CreateSolidBrush"]
        self.assertEqual(set(brushes), {"001e140a"})

    def test_text_block_limits(self):
        face10 = b"Face name\0"
        # (name, text block, window name, title, message)
        cases = [
            ("empty", b"", "", "", ""),
            ("255 bytes and no NUL among them", b"A" * 255, "", "", ""),
            ("title up to the last byte", face10 + b"T" * 245, "T" * 245, "T" * 245, ""),
            ("message up to the last byte", text_block("F", "T", "")[:-1] + b"M" * 251, "T", "T", "M" * 251),
        ]
        for name, text, caption, title, message in cases:
            with self.subTest(name):
                self.assertLessEqual(len(text), 255)
                rep = self.run_driver(["create"], splash=dib(300, 60, 24), text=text)
                splash = [a for n, a in rep.calls_of("CreateWindowExA") if a[3] == "90000000"]
                self.assertEqual(splash[0][2], caption)
                (textout,) = [a for n, a in rep.calls_of("TextOutA")]
                self.assertEqual(textout[3:5], [title, str(len(title))])
                (drawtext,) = [a for n, a in rep.calls_of("DrawTextA")]
                self.assertEqual(drawtext[1:3], [message, "-1"])


if __name__ == "__main__":
    tarnwine.main()
