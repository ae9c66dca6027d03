#!/usr/bin/env python3
"""Writes the fuzz targets' seeds that are made rather than found.

    tests/fuzz/make_seeds.py [--tarn dist/tarn] [--runtime dist/runtime.dll]

Deterministic: the same bytes on every run.  The decoder's large seeds take
several refills and volume changes; the package seeds are built with the
tarn tool itself (`--tarn`, default dist/tarn) and hold the installation
data without the stub in front.  Each target's folder under
corpus/ also holds hand-made seeds that this script leaves alone.
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.dirname(HERE))
from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET  # noqa: E402
import tarnpkg  # noqa: E402


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def pseudo_text(rng, n):
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    out = []
    size = 0
    while size < n:
        w = rng.choice(words) + rng.choice("  ,.\n")
        out.append(w)
        size += len(w)
    return "".join(out).encode()[:n]


def inflate_header(mode, event=0, at=0, capacity=0, first=0, later=0):
    """The decoder target's 9-byte header (see fuzz_inflate.cpp)."""
    units = max(0, (capacity + 255) // 256 - 1)
    return struct.pack("<BBBHHH", mode, event, at, units, first, later)


def crc_forge(prefix, target):
    """Four bytes that, after `prefix`, make the CRC-32 `target`: the
    register is run back from the target to find the table entries each
    byte must select, then forward to find the bytes."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    by_top = {entry >> 24: i for i, entry in enumerate(table)}
    reg, picks = target ^ 0xFFFFFFFF, []
    for _ in range(4):
        i = by_top[reg >> 24]
        picks.append(i)
        reg = ((reg ^ table[i]) << 8) & 0xFFFFFFFF
    reg, out = zlib.crc32(prefix) ^ 0xFFFFFFFF, b""
    for i in reversed(picks):
        out += bytes([(reg ^ i) & 0xFF])
        reg = (reg >> 8) ^ table[i]
    return out


def inflate_seeds():
    rng = random.Random(15)
    # A plain member over several refills (dynamic blocks), to the file
    # sink, cut into volumes: the first past one refill, the rest odd.
    text = pseudo_text(rng, 190_000)
    data = raw_deflate(text) + struct.pack("<I", zlib.crc32(text))
    write("inflate", "large-plain-volumes",
          inflate_header(2, first=32_771, later=9_973) + data)
    # A framed member read from the data file, stored runs between
    # Huffman blocks, to a memory sink of exactly its size.
    noise = bytes(rng.getrandbits(8) for _ in range(36_000))
    mixed = pseudo_text(rng, 40_000) + noise + pseudo_text(rng, 40_000)
    name = b"payload/mixed.bin"
    deflate = raw_deflate(mixed, 9)
    write("inflate", "large-framed-memory",
          inflate_header(1 | 4, capacity=len(mixed)) + tarnpkg.framed_member(name, mixed, deflate, version=0, method=0))
    # A framed member whose second volume begins inside its name.  The name's
    # tail is a Deflate stream of its own ("abcde") and the member's data
    # (one stored block) decodes to other bytes of the same CRC-32, so a
    # volume change that lands anywhere but on the first Deflate byte still
    # decodes without fault, and only the comparison with zlib tells.
    x = b"abcde"
    y = b"Z" + crc_forge(b"Z", zlib.crc32(x))
    data = b"\x01" + struct.pack("<HH", len(y), len(y) ^ 0xFFFF) + y
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_FIXED)
    name = b"n" + c.compress(x) + c.flush()
    local = b"PK\x03\x04" + bytes(10) + struct.pack(
        "<IIIHH", zlib.crc32(y), len(data), len(y), len(name), 0)
    write("inflate", "framed-volume-in-name",
          inflate_header(1, first=len(local) + 1) + local + name + data)


def bmp(width, height, bits, header=40, colours=None, top_down=False):
    """A small .bmp file with a patterned colour table and rows."""
    table_entries = colours if colours is not None else (1 << bits if bits <= 8 else 0)
    entry = 3 if header == 12 else 4
    row = (width * bits + 31) // 32 * 4
    pixels = bytes((x * 7 + y * 13) & 0xFF for y in range(height) for x in range(row))
    table = b"".join(bytes([i * 5 & 0xFF, i * 3 & 0xFF, i & 0xFF] + [0] * (entry - 3))
                     for i in range(table_entries))
    info = tarnpkg.bitmap_info(width, -height if top_down else height, bits, 0, len(pixels),
                               (2835, 2835), colours or 0, header)
    return tarnpkg.bmp_file(info + table, pixels)


def splash_seeds():
    write("splash", "1bit", bmp(9, 3, 1))
    write("splash", "4bit-six-colours", bmp(5, 4, 4, colours=6))
    write("splash", "8bit-v5-header", bmp(6, 3, 8, header=124))
    write("splash", "16bit", bmp(3, 3, 16))
    write("splash", "24bit-core-header", bmp(5, 2, 24, header=12))
    write("splash", "32bit-top-down", bmp(2, 2, 32, top_down=True))
    write("splash", "gif-frame-past-its-screen", tarnpkg.gif((4, 3), [(6, 2)]))
    write("splash", "gif-three-frames", tarnpkg.gif((5, 3), [(5, 3), (2, 2), (1, 1)]))


def icon_seeds():
    blue = b"\xc0\x40\x30\xff"
    write("icon", "bitmaps-32-and-4-bit", tarnpkg.icon_file(
        [(16, tarnpkg.icon_bitmap32(16)), (32, tarnpkg.icon_bitmap4(32))]))
    write("icon", "bitmap-without-alpha", tarnpkg.icon_file(
        [(8, tarnpkg.icon_bitmap32(8, pixel=b"\x10\x20\x30\x00"))]))
    write("icon", "png-and-bitmap", tarnpkg.icon_file(
        [(24, tarnpkg.png(24, 24, [blue * 24] * 24)), (16, tarnpkg.icon_bitmap32(16, pixel=blue))]))
    write("icon", "png-256-rgb", tarnpkg.icon_file(
        [(256, tarnpkg.png(256, 256, [bytes(range(256)) * 3] * 256, colour_type=2))]))


def manifest_seeds():
    # The files named lie in the target's scratch folder; "/" is kept out
    # (fuzz_manifest.cpp).
    write("manifest", "every-key.toml", b"""\
output = "setup.exe"
stub = "stub.exe"
runtime = "runtime.dll"
splash = "logo.bmp"
splash_background = [0, 0, 0x80]
splash_colors = 16
target = "%ProgramFiles%\\App"
payloads = ["a.txt", {file = "b.bin", name = "bin\\b.bin"}, "sub", "*.txt", "**"]
restart = 1
command = "notepad.exe readme.txt"
command_when_silent = true
exit = 0
pause = 500
path = ["bin", ".", "../x"]
gradient = {start = [0, 0, 255], change = [0, 0, -255]}
extra = "0102030405060708"
sizes = {"5" = 7}
title = "Title"
message = "Installing"
split = "1.44M"
execution_level = "asInvoker"
icon = "i.ico"
length_check = false
jobs = 2
[flags]
window_mode = 1
caption = true
framed = true
no_gradient = false
counted_bytes = true
no_splash = false
runtime_bits = 0x10000
[font]
charset = 0
points = 8
face = "Tahoma"
[compression]
method = "zlib"
level = 9
solid = 65536
piece = 0
dedup = true
similar = false
[version]
product_name = "App"
product_version = "1.4.0"
file_version = "1.4.0.7"
company = "C"
description = "D"
copyright = "(c)"
""")
    write("manifest", "faults.toml", b"""\
titel = "misspelt"
target = "C:\\T"
payloads = ["gone.txt", 7, {name = "x"}]
extra = [1, 2, 300]
[version]
product_version = "1.4.0-beta"
[flags]
runtime_bits = 0x100
when = 1979-05-27T07:32:00Z
""")
    write("manifest", "registry.toml", b"""\
output = "setup.exe"
target = "C:\\T"
payloads = ["a.txt"]
registry = [{ key = 'HKCU\\Software\\A', name = "n", type = "qword", value = "0xffffffffffffffff" },
            { key = 'Software\\A', value = ["x", "{app}"] }, { key = 'Software\\{app}', type = "dword", value = -1 }]
file_types = [{ extension = ".a", prog_id = "A.B", command = 'a.txt "%1"', icon = "a.txt,-1" },
              { extension = "bad", prog_id = "1.x" }]
[product]
id = "A"
scope = "user"
""")
    write("manifest", "shortcuts.toml", b"""\
target = "C:\\\\T"
payloads = ["app"]
product = { id = "Demo", scope = "machine" }
shortcuts = [
  { name = "Demo", target = "bin/a.exe", arguments = '--x "{app}"', icon = "a.ico", icon_index = -1, working_folder = ".", description = "D", place = "desktop" },
  { name = "Bad", target = "../x", place = "taskbar", extra = 1 },
]
""")
    write("manifest", "every-kind.json", b"""\
{"output": "setup.exe", "target": "C:\\\\T", "payloads": ["a.txt", {"file": "sub", "name": "s"}],
 "flags": {"caption": true, "window_mode": "0x2"}, "extra": [1, 2, 3, 4, 5, 6, 7, 8],
 "font": {"face": "Arial", "points": 10}, "sizes": {"6": 1}, "split": 100000,
 "compression": {"level": 3, "solid": 0}, "version": {"file_version": "1.2"}, "jobs": 1e5,
 "title": "caf\\u00e9", "message": "\\u0000"}
""")


def run_tarn(tarn, args):
    subprocess.run([tarn, "build", "-q"] + args, check=True)


def package_seeds(tarn, runtime):
    with tempfile.TemporaryDirectory() as tmp:
        def path(name, data):
            p = os.path.join(tmp, name)
            with open(p, "wb") as f:
                f.write(data)
            return p
        splash = path("splash.bmp", bmp(8, 4, 4))
        small_runtime = path("runtime.dll", b"MZ" + bytes(200))
        payloads = [path("a.txt", b"hello\n" * 40), path("b.bin", bytes(range(256)) * 8)]
        rng = random.Random(14)
        near = []
        for n, size in enumerate((5000, 20000)):
            first = pseudo_text(rng, size)
            second = bytearray(first)
            for i in range(0, size, 97):
                second[i] ^= 0x5A
            near += [path(f"near{n}a", first), path(f"near{n}b", bytes(second))]
        cases = {
            # the real runtime, a splash, texts, two payloads
            "plain-splash-runtime": ["--runtime", runtime, "--splash", splash, "--title", "Title",
                                     "--message", "Installing", "--face", "Arial",
                                     "--target", "C:\\App", "--payload", payloads[0],
                                     "--payload", payloads[1] + "=sub\\b.bin"],
            # framed members, counted bytes, a restart and a command
            "framed-script": ["--runtime", small_runtime, "--allow-any-runtime", "--framed",
                              "--counted-bytes", "--target", "C:\\T", "--restart", "1",
                              "--command", "notepad.exe", "--payload", payloads[0]],
            # stored members, no length check, gradient and window mode
            "stored-no-check": ["--runtime", small_runtime, "--allow-any-runtime", "--level", "0",
                                "--no-length-check", "--window-mode", "1",
                                "--gradient", "0,0,255,0,0,-255", "--target", "C:\\S",
                                "--payload", payloads[1]],
            # nearly equal files as differences: two in a group, two in
            # pieces, and a copy of one
            "like-group-pieces": ["--runtime", small_runtime, "--allow-any-runtime",
                                  "--target", "C:\\L", "--solid", "32768", "--piece", "8192",
                                  "--payload", near[0] + "=g\\a.dll", "--payload", near[1] + "=g\\b.dll",
                                  "--payload", near[2] + "=c.dll", "--payload", near[3] + "=d.dll",
                                  "--payload", near[1] + "=copy.dll"],
        }
        for name, args in cases.items():
            out = os.path.join(tmp, name + ".exe")
            run_tarn(tarn, ["-o", out] + args)
            with open(out, "rb") as f:
                data = f.read()
            # The target's mode byte first: repair the launcher's CRCs.
            write("package", name, b"\x01" + data[DATA_OFFSET:])
            if name == "plain-splash-runtime":
                # The launcher target reads the header as the stub does.
                text_length = data[DATA_OFFSET + 91]
                write("launcher", "header-of-a-package", data[DATA_OFFSET:DATA_OFFSET + 92 + text_length])


def launcher_seeds():
    write("launcher", "command-line-location",
          b'"C:\\Program Files\\setup.exe"  /S \x7f512 D:\\data\\setup.w01')
    write("launcher", "command-line-splash-off", b"setup.exe /m4 extra words")
    write("launcher", "command-line-long-path", b"setup /S \x7f0 " + b"p" * 300)


def script_seeds():
    write("script", "files-and-volumes",
          b"tarn-script 1\ntarget C:\\Program Files\\App\nfile 120 app.exe\n"
          b"file 0x40 doc/readme.txt\nvolume 4096 setup.w02\nvolume 0x20000 setup.w03\n")
    write("script", "every-keyword",
          b"tarn-script 1\r\ntarget %ProgramFiles%\\T\r\nfile 9 a\r\nrestart 0x1\r\n"
          b"command notepad.exe readme.txt\r\nexit 3\r\npause 1500\r\n")
    write("script", "refused-name", b"tarn-script 1\ntarget C:\\T\nfile 5 ..\\evil.dll\n")
    write("script", "product-lines",
          b"tarn-script 1\ntarget %LOCALAPPDATA%\\Programs\\Demo\nfile 9 a.exe\nrestart 0\n"
          b"restart-when-silent\nproduct Demo.App_1\nscope user\ndisplay-name Demo\ndisplay-version 1.2\n"
          b"publisher Demo Co\nuninstaller uninstall.exe\nallow-downgrade\n")
    write("script", "path-and-folder-lines",
          b"tarn-script 1\ntarget C:\\T\nfile 9 bin\\a.exe\nfolder logs\\old\npath bin\npath .\npath BIN\n"
          b"product Demo\nscope user\ndisplay-name Demo\n")
    write("script", "uninstaller",
          b"tarn-script 1\ntarget C:\\T\nproduct Demo\nscope machine\ndisplay-name Demo\nuninstall\n")
    write("script", "registry-and-file-types",
          b"tarn-script 1\ntarget C:\\T\nfile 9 app.exe\nproduct Demo\nscope machine\ndisplay-name Demo\n"
          b"registry HKLM\tSoftware\\Demo\tPath\texpand\t%SystemRoot%;{app}\n"
          b"registry HKCU\tSoftware\\Demo\t\tqword\t18446744073709551615\n"
          b"registry HKCU\tSoftware\\Demo\tList\tmulti\ta\tb c\n"
          b"file-type .demo\tDemo.Doc.1\tDemo document\t\"{app}\\app.exe\" \"%1\"\t{app}\\app.exe,0\n")
    write("script", "shortcuts",
          b"tarn-script 1\ntarget C:\\T\nfile 9 bin\\a.exe\nfile 3 a.ico\nproduct Demo\nscope user\ndisplay-name Demo\n"
          b"shortcut start-menu -2 Demo\tbin\\a.exe\t--x \"{app}\\d\"\tbin\ta.ico\tRuns it\n"
          b"shortcut start-menu 0 Icon\ta.ico\t\t.\t\t\n"
          b"shortcut desktop 0 Demo\tbin/a.exe\t\t\t\t\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarn", default=os.path.join(HERE, "..", "..", "dist", "tarn"))
    parser.add_argument("--runtime", default=os.path.join(HERE, "..", "..", "dist", "runtime.dll"))
    args = parser.parse_args()
    inflate_seeds()
    splash_seeds()
    script_seeds()
    launcher_seeds()
    icon_seeds()
    manifest_seeds()
    package_seeds(args.tarn, args.runtime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
