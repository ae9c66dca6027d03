#!/usr/bin/env python3
"""End-to-end tests of LZMA payloads under the real stub and the sample
runtime: packages that `tarn build` makes with LZMA groups, files, pieces,
copies, near-equal files, the x86 filter and an incompressible file
stored beside the LZMA members install byte for byte (and
`tarn verify` and `tarn extract` read them the same); hand-made members
whose stream is damaged, truncated, or not the length or CRC-32 its
"lzma" line gives fail as damaged data and leave nothing behind; a
missing volume and a cancel in the middle of an LZMA stream take back
what was written.  Observed from outside: files, exit codes, boxes.
"""

import json
import lzma
import struct
import subprocess
import zlib

import tarnpkg
import tarnwine
from runkit import EXIT_CANCELLED, EXIT_DAMAGED, EXIT_VOLUME, Layout, split_size, tool_package
from tarnpkg import noise, text_like
from test_solid_runtime import package_for

TARN = tarnwine.build_dir() / "tools" / "tarn"


def code_like(n, seed):
    """Bytes with calls and jumps (E8/E9 and a near operand) among others,
    as in a Windows image: what the x86 filter is for."""
    out, state = bytearray(), seed
    while len(out) < n:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += b"\x55\x8b\xec" + bytes([0xE8 if state & 1 else 0xE9]) + struct.pack("<i", (state % 4096) - len(out))
    return bytes(out[:n])


def lzma_stream(data, x86=False, dictionary=1 << 16):
    """A payload stream: the 6-byte header, then liblzma's raw LZMA1 data."""
    filters = ([{"id": lzma.FILTER_X86}] if x86 else []) + [
        {"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": dictionary}]
    head = bytes([1 if x86 else 0, (2 * 5 + 0) * 9 + 3]) + struct.pack("<I", dictionary)
    return head + lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def chunked_stream(data, chunk, x86=False, dictionary=1 << 16):
    """A chunked payload stream: the header (flagged), the chunk length,
    then each chunk's coded length and liblzma's raw LZMA1 data of it.  The
    chunks are made one by one with lc 0, so that each decodes alike with
    or without the bytes before it as its preset dictionary; the x86 filter
    goes over the whole input first (liblzma's, through an LZMA2 round trip)."""
    if x86:
        data = lzma.decompress(lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 0}]),
            format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}])
    out = bytes([0x80 | (1 if x86 else 0), 0]) + struct.pack("<II", dictionary, chunk)
    for at in range(0, len(data), chunk):
        coded = lzma.compress(data[at:at + chunk], format=lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_LZMA1, "lc": 0, "lp": 0, "pb": 0, "dict_size": dictionary}])
        out += struct.pack("<I", len(coded)) + coded
    return out


def lzma_line(data, length=None, crc=None):
    return (b"lzma", len(data) if length is None else length, "0x%08X" % (zlib.crc32(data) if crc is None else crc))


TEXT = ("docs\\read me.txt", text_like(30000, 31))
NOISE = ("data\\noise.bin", noise(60000, 32))
CODE = ("bin\\app.dll", code_like(50000, 33))
NEAR = ("bin\\app-old.dll", bytes((b + (i % 97 == 0)) & 0xFF for i, b in enumerate(CODE[1])))
COPY = ("docs\\copy.txt", TEXT[1])
EMPTY = ("empty.dat", b"")
FILES = [TEXT, NOISE, CODE, NEAR, COPY, EMPTY]


class LzmaRuntimeTest(tarnwine.WineTestCase):
    def test_tool_packages_install_byte_for_byte(self):
        # Groups, files, pieces, copies and near-equal files, each way; and
        # an incompressible file large enough to be sampled, which the tool
        # stores in a Deflate member between the LZMA ones.
        dense = ("data\\dense.bin", noise(100000, 34))
        for files, options, stored in ((FILES, [], 0), (FILES, ["--solid", "0"], 0),
                                       (FILES, ["--piece", "20000", "--solid", "40000"], 0),
                                       (FILES, ["--no-similar", "-j", "1"], 0), (FILES + [dense], [], 1)):
            with self.subTest(options=options, files=len(files)):
                layout = Layout(self.env)
                tool_package(layout, files, ["--codec", "lzma", *options])
                shown = json.loads(subprocess.run([str(TARN), "inspect", "--json", str(layout.package)],
                                                  capture_output=True, check=True, timeout=60).stdout)
                text = json.dumps(shown)
                self.assertIn('"codec": "lzma"', text)
                self.assertEqual(text.count('"codec": "deflate"'), stored)
                r = subprocess.run([str(TARN), "verify", str(layout.package)], capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                out = layout.folder / "extracted"
                r = subprocess.run([str(TARN), "extract", "-C", str(out), str(layout.package)],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for name, data in files:
                    self.assertEqual((out / "payload" / name.replace("\\", "/")).read_bytes(), data, name)
                r = self.env.run(layout.package, args=b"/S", timeout=60)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(files))

    def test_a_chunked_stream_installs_byte_for_byte(self):
        # A group longer than a chunk: its chunks encoded side by side, the
        # x86 filter over the whole of it; read back by liblzma (tarnpkg),
        # verify, extract and the runtime, with workers and without.
        files = [("bin\\big.dll", code_like(13 << 20, 50)), ("docs\\big.txt", text_like(1 << 20, 51))]
        layout = Layout(self.env)
        tool_package(layout, files, ["--codec", "lzma", "--level", "1"])
        pkg = tarnpkg.read_package(layout.package)
        self.assertEqual(pkg["installed"], dict(files))
        self.assertIn(0x81, [m.data[0] for m in pkg["members"][3:] if m.data])  # chunked, x86
        r = subprocess.run([str(TARN), "verify", str(layout.package)], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = layout.folder / "extracted"
        r = subprocess.run([str(TARN), "extract", "-C", str(out), str(layout.package)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name, data in files:
            self.assertEqual((out / "payload" / name.replace("\\", "/")).read_bytes(), data, name)
        for workers in (None, "0"):
            with self.subTest(workers=workers):
                if workers:
                    layout = Layout(self.env)
                    tool_package(layout, files, ["--codec", "lzma", "--level", "1"])
                r = self.env.run(layout.package, args=b"/S", timeout=120,
                                 env={"TARN_RUNTIME_WORKERS": workers} if workers else None)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(files))

    def test_streams_that_are_not_their_lines_fail_and_leave_nothing(self):
        good = TEXT[1]
        stream = lzma_stream(good)
        flipped = bytearray(stream)
        flipped[len(stream) // 2] ^= 0x40
        cases = [
            ("another CRC-32", stream, lzma_line(good, crc=zlib.crc32(good) ^ 1)),
            ("one byte longer in its line", stream, lzma_line(good, length=len(good) + 1)),
            ("one byte shorter in its line", stream, lzma_line(good, length=len(good) - 1)),
            ("truncated", stream[:-20], lzma_line(good)),
            ("a byte changed", bytes(flipped), lzma_line(good)),
            ("bytes after its end", stream + b"\0", lzma_line(good)),
            ("no header", stream[:4], lzma_line(good)),
            ("an unknown filter", b"\x07" + stream[1:], lzma_line(good)),
        ]
        chunked = chunked_stream(good, 8192)
        first_coded = struct.unpack_from("<I", chunked, 10)[0]
        cases += [
            ("chunked: a chunk length of 0", chunked[:6] + b"\0\0\0\0" + chunked[10:], lzma_line(good)),
            ("chunked: a coded length past the member",
             chunked[:10] + struct.pack("<I", len(chunked)) + chunked[14:], lzma_line(good)),
            ("chunked: cut at a chunk's edge", chunked[:14 + first_coded], lzma_line(good)),
            ("chunked: with pb 2", chunked[:1] + bytes([90]) + chunked[2:], lzma_line(good)),
        ]
        first = ("first.bin", noise(5000, 40))
        # Decoded by a worker, and in place (no workers).
        for (what, member, line), workers in [(c, w) for c in cases for w in (None, "0")]:
            with self.subTest(what=what, workers=workers):
                layout = Layout(self.env)
                lines = [lzma_line(first[1]), (b"file", ("stored", 0), first[0]),
                         line, (b"file", ("stored", 1), "bad.txt")]
                layout.write(package_for(layout, [lzma_stream(first[1]), member], lines))
                r = self.env.run(layout.package, args=b"/S", timeout=60,
                                 env={"TARN_RUNTIME_WORKERS": workers} if workers else None)
                self.assertEqual(r.exit_code, EXIT_DAMAGED, r)
                self.assertIsNone(layout.installed())
        # The same stream with its own line installs, x86 filter and all.
        layout = Layout(self.env)
        lines = [lzma_line(good), (b"group", ("stored", 0), None), (b"in", 10000, "a.txt"),
                 (b"in", len(good) - 10000, "b.txt"), lzma_line(CODE[1]), (b"file", ("stored", 1), "c.dll"),
                 lzma_line(CODE[1]), (b"file", ("stored", 2), "chunked.dll")]
        layout.write(package_for(layout, [stream, lzma_stream(CODE[1], x86=True),
                                          chunked_stream(CODE[1], 4099, x86=True)], lines))
        r = self.env.run(layout.package, args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed(), {"a.txt": good[:10000], "b.txt": good[10000:], "c.dll": CODE[1],
                                              "chunked.dll": CODE[1]})

    def test_lzma_members_between_deflate_ones(self):
        # Members read ahead and decoded on worker threads stop at a Deflate
        # member and go on after it; a file's pieces are streams of their
        # own, in order, and a "like" output reads its base once written.
        a, b, c = text_like(20000, 51), noise(9000, 52), code_like(30000, 53)
        near = bytes((x + (i % 50 == 0)) & 0xFF for i, x in enumerate(c))
        diff = bytes((n - x) & 0xFF for n, x in zip(near, c))
        members = [lzma_stream(a), b, lzma_stream(a[:7000] + b), lzma_stream(c[:12000], x86=True),
                   lzma_stream(c[12000:], x86=True), a, lzma_stream(diff)]
        lines = [lzma_line(a), (b"file", ("stored", 0), "a.txt"),
                 (b"file", ("stored", 1), "b.bin"),
                 lzma_line(a[:7000] + b), (b"group", ("stored", 2), None), (b"in", 7000, "g\\a7.txt"),
                 (b"in", len(b), "g\\b.bin"),
                 lzma_line(c[:12000]), (b"file", ("stored", 3), "c.dll"), lzma_line(c[12000:]),
                 (b"piece", ("stored", 4), None),
                 (b"file", ("stored", 5), "a2.txt"),
                 (b"same", 1, "copy.txt"),
                 (b"like", 5, None), lzma_line(diff), (b"file", ("stored", 6), "near.dll")]
        # Every processor, two workers (one member ahead at a time), none.
        for workers in (None, "2", "0"):
            with self.subTest(workers=workers):
                layout = Layout(self.env)
                layout.write(package_for(layout, members, lines))
                r = self.env.run(layout.package, args=b"/S", timeout=60,
                                 env={"TARN_RUNTIME_WORKERS": workers} if workers else None)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), {"a.txt": a, "b.bin": b, "g\\a7.txt": a[:7000],
                                                      "g\\b.bin": b, "c.dll": c, "a2.txt": a, "copy.txt": a,
                                                      "near.dll": near})

    def test_a_missing_volume_and_a_cancel_inside_a_stream(self):
        # big.bin fills the first file's 4K of room, the second and most of
        # the third.
        options = ["--codec", "lzma", "--solid", "0"]
        layout = Layout(self.env)
        split = split_size(layout, [("big.bin", noise(120000, 41)), TEXT], options, room=4096)
        files = [("big.bin", noise(2 * split, 41)), TEXT]
        tool_package(layout, files, [*options, "--split", str(split)])
        volumes = sorted(p.name for p in layout.folder.glob("setup.w*"))
        self.assertGreaterEqual(len(volumes), 2, volumes)
        (layout.folder / volumes[0]).rename(layout.folder / "away")
        r = self.env.run(layout.package, args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, EXIT_VOLUME, r)
        self.assertIsNone(layout.installed())
        r = self.env.run(layout.package, timeout=60, boxes=["cancel", "yes", "ok"])
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertIsNone(layout.installed())
        (layout.folder / "away").rename(layout.folder / volumes[0])
        r = self.env.run(layout.package, args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed(), dict(files))


if __name__ == "__main__":
    tarnwine.main()
