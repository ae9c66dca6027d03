#!/usr/bin/env python3
"""A package's icon as `tarn build` stores it and Windows shows it, under
Wine: icon group 108 read back from the package (which form each image
took: a palette PNG for an icon of few flat colours, a 32-bit PNG for a
smooth gradient), then drawn by Wine's own icon calls (LoadImageW and
DrawIconEx in iconshow.exe, over magenta) and compared pixel by pixel with
the source image drawn over the same colour; and the stub's own icon, which
a package without --icon keeps, drawn as resources/make_icon.py paints it."""

import math
import runpy
import struct
import subprocess
import zlib

import tarnwine

ICONSHOW = tarnwine.win32_dir() / "tests" / "win32" / "screen" / "iconshow.exe"
RUNTIME = tarnwine.win32_dir() / "runtime" / "runtime.dll"
MAGENTA = (255, 0, 255)


def flat(n):
    """Four flat colours and a transparent corner."""
    def px(x, y):
        if x < n // 4 and y < n // 4:
            return (0, 0, 0, 0)
        return (32, 64, 192, 255) if x < n // 2 else (240, 160, 32, 255) if y < n // 2 else (250, 250, 250, 255)
    return [px(x, y) for y in range(n) for x in range(n)]


def opaque(n):
    """Four flat colours, no transparency at all."""
    return [(32, 64, 192, 255) if x < n // 2 else (240, 160, 32, 255) if y < n // 2 else (250, 250, 250, 255)
            for y in range(n) for x in range(n)]


def gradient(n):
    """A disc, blue to orange along the diagonal, with a soft edge."""
    out = []
    for y in range(n):
        for x in range(n):
            c = (n - 1) / 2
            a = max(0.0, min(1.0, n / 2 - 0.5 - math.hypot(x - c, y - c) + 0.5))
            t = (x + y) / (2 * (n - 1))
            out.append((int(30 + 225 * t), int(90 + 80 * t), int(220 - 190 * t), int(round(255 * a))))
    return out


def png32(n, px):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in px[y * n:(y + 1) * n]) for y in range(n))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    at, data = 6 + 16 * len(images), b""
    for n, blob in images:
        head += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), at + len(data))
        data += blob
    return head + data


def resources(image):
    """{(type, name): data} of a PE image's resources (first language)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    rva = struct.unpack_from("<I", image, optional + 96 + 8 * 2)[0]

    def offset(at):
        for i in range(sections):
            va, raw_size, raw = struct.unpack_from("<III", image, optional + optional_size + 40 * i + 12)
            if va <= at < va + raw_size:
                return raw + at - va
        raise AssertionError(f"RVA {at:#x} in no section")
    base = offset(rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", image, base + at + 12)
        return [struct.unpack_from("<II", image, base + at + 16 + 8 * k) for k in range(named + ids)]
    out = {}
    for kind, kind_at in entries(0):
        for name, name_at in entries(kind_at & 0x7FFFFFFF):
            _, leaf = entries(name_at & 0x7FFFFFFF)[0]
            data_rva, size = struct.unpack_from("<II", image, base + leaf)
            out[(kind, name)] = image[offset(data_rva):offset(data_rva) + size]
    return out


def stored_images(package):
    """{width: stored bytes} of icon group 108."""
    res = resources(package.read_bytes())
    group = res[(14, 108)]
    out = {}
    for i in range(struct.unpack_from("<H", group, 4)[0]):
        w, _, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        out[w or 256] = res[(3, ident)]
    return out


def over_magenta(p):
    a = p[3] / 255
    return tuple(round(p[k] * a + MAGENTA[k] * (1 - a)) for k in range(3))


def shown_pixels(env, package, n):
    """What iconshow.exe draws of icon group 108 at n px, as (r, g, b) rows top first."""
    out = env.wine(ICONSHOW, env.win_path(package), n, timeout=30, check=False)
    text = out.stdout.decode(errors="replace").strip().splitlines()[-1]
    if not text.startswith("pixels="):
        raise AssertionError(text)
    hexes = text[len("pixels="):]
    return [tuple(int(hexes[i + k:i + k + 2], 16) for k in (0, 2, 4))  # RRGGBB
            for i in range(0, len(hexes), 6)]


def make_icon():
    """The names of resources/make_icon.py (not run as a script): the scene
    the stub's icon is drawn from."""
    return runpy.run_path(str(tarnwine.source_dir() / "resources" / "make_icon.py"))


class PackageIcon(tarnwine.WineTestCase):

    def test_stubs_own_icon_drawn_as_painted(self):
        work = self.env.c_drive / "own"
        work.mkdir()
        payload = work / "p.txt"
        payload.write_text("x")
        package = work / "setup.exe"
        proc = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "build", "--stub",
                               str(tarnwine.stub_path()), "--runtime", str(RUNTIME), "--target", r"C:\T",
                               "--payload", str(payload), "--product-name", "Demo: App.", "-o", str(package)],
                              capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # A 16 px PNG with alpha (Wine 8 draws a PNG without alpha, a
        # palette or RGB one, with red and blue exchanged), which the
        # package keeps byte for byte.
        own = stored_images(tarnwine.stub_path())
        self.assertEqual(sorted(own), [16])
        self.assertEqual(own[16][:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(own[16][25], 6, "RGBA PNG")
        self.assertEqual(stored_images(package), own)
        scene = make_icon()
        expected = [scene["PALETTE"][scene["pixel"](scene["SCALE"] * x, scene["SCALE"] * y)]
                    for y in range(16) for x in range(16)]
        # Opaque, every pixel one of the 16 VGA colours: drawn exactly.
        self.assertEqual(shown_pixels(self.env, package, 16), expected)

    def test_icons_stored_small_and_drawn_as_given(self):
        cases = [
            # (label, sizes, drawing, the PNG colour type stored for each size
            #  (3 palette, 6 RGBA), how far a pixel may be off)
            # A 16 px palette PNG loses to its chunks' overhead (99 bytes as
            # RGBA); from 32 px on the palette wins (122 and 126 bytes).
            ("flat colours, 16, 32 and 48 px", (16, 32, 48), flat, {16: 6, 32: 3, 48: 3}, 2),
            # Opaque: its palette PNG still carries a transparency chunk,
            # without which Wine 8 draws it with red and blue swapped.
            ("opaque flat colours, 32 px", (32,), opaque, {32: 3}, 2),
            ("gradient logo, 16 px", (16,), gradient, {16: 6}, 2),
        ]
        for label, sizes, draw, colour_types, bound in cases:
            with self.subTest(label):
                work = self.env.c_drive / f"icon{sizes[-1]}{draw.__name__}"
                work.mkdir()
                ico = work / "app.ico"
                ico.write_bytes(icon_file([(n, png32(n, draw(n))) for n in sizes]))
                payload = work / "p.txt"
                payload.write_text("x")
                package = work / "setup.exe"
                proc = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "build", "--stub",
                                       str(tarnwine.stub_path()), "--runtime", str(RUNTIME), "--target", r"C:\T",
                                       "--payload", str(payload), "--icon", str(ico), "-o", str(package)],
                                      capture_output=True, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                stored = stored_images(package)
                self.assertEqual(sorted(stored), list(sizes), proc.stdout)
                for n in sizes:
                    self.assertEqual(stored[n][:8], b"\x89PNG\r\n\x1a\n")
                    self.assertEqual(stored[n][25], colour_types[n], f"{n} px")
                    shown = shown_pixels(self.env, package, n)
                    expected = [over_magenta(p) for p in draw(n)]
                    worst = max(abs(a - b) for s, e in zip(shown, expected) for a, b in zip(s, e))
                    self.assertLessEqual(worst, bound, f"{n} px: a pixel {worst} off")


if __name__ == "__main__":
    tarnwine.main()
