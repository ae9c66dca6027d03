"""The test fixtures of tarn, in one module, and an independent reader.

Fixtures: bitmap headers and .bmp files (bitmap_info, bmp), icon images and
.ico files (icon_bitmap32, icon_bitmap4, icon_file), PNG and GIF files (png, gif), a
minimal 32-bit DLL (pe_dll), framed members (framed_member), and whole
packages made with zlib alone (build, make_member, sample_script; see
"Packages" below).  first_volume measures the --split size a `tarn build`
needs, so that split tests follow the sample runtime as it grows.  The tool tests, the end-to-end tests and the fuzz seeds
(tests/fuzz/make_seeds.py) all make their files here; tests/ is on their
module path.

The reader parses packages with the standard library alone (struct, zlib,
lzma):
the header, the members in either framing, the sample runtime's script and
the volume cut points, so that what `tarn build` writes is checked by a path
that shares no code with the tool or the stub's decoder.
"""
import ctypes
import ctypes.util
import lzma
import os
import random
import re
import struct
import subprocess
import zlib
from dataclasses import dataclass, field

from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET, TARN_FLAG_FRAMED as FRAMED
from tarnformat import TARN_FLAG_FRAMED as FLAG_FRAMED, TARN_FLAG_NO_GRADIENT as FLAG_NO_GRADIENT
from tarnformat import TARN_FLAG_NO_SPLASH as FLAG_SKIP_SPLASH
from tarnformat import TARN_HEADER_FIXED_SIZE as HEADER_FIXED
from tarnformat import (TARN_SIZE_FILE_LENGTH, TARN_SIZE_SCRIPT_DECODED, TARN_SIZE_ENTRIES)
from tarnformat import (TARN_HEADER_FIXED_SIZE, TARN_SIZE_RUNTIME_STORED, TARN_SIZE_SCRIPT_STORED,
                        TARN_SIZE_SPLASH_STORED)

HEADER = struct.Struct("<BI6h8s16IBBB")
assert HEADER.size == TARN_HEADER_FIXED_SIZE


def bitmap_info(width, height, bits, compression=0, image_size=0, ppm=(0, 0), colours_used=0,
                header=40, size_field=None):
    """A BITMAPINFOHEADER (or a longer header of `header` bytes, the rest
    zero; 12: a BITMAPCOREHEADER, of the first four fields only); height as
    stored: negative for top-down rows, doubled in icons.  size_field: the
    biSize written, when it is to differ from the header's length."""
    if header == 12:
        return struct.pack("<IHHHH", 12, width, height, 1, bits)
    info = struct.pack("<IiiHHIIiiII", header if size_field is None else size_field, width, height,
                       1, bits, compression, image_size, ppm[0], ppm[1], colours_used, 0)
    return info + bytes(header - 40)


def bmp(width=8, height=4, bpp=8, colours=None, header=40, top_down=False,
        compression=0, pixel_offset=None, cut=0, fill=0x5A):
    """A .bmp file.  colours: entries in the file's colour table (default
    2^bpp up to 8 bits, none above); header: 12 (core), 40, 108 or 124."""
    if colours is None:
        colours = 1 << bpp if bpp <= 8 else 0
    row = (width * bpp + 31) // 32 * 4
    pixels = bytes([fill]) * (row * height)
    if header == 12:
        info = bitmap_info(width, height, bpp, header=12)
        table = b"".join(bytes([i & 255, (i * 3) & 255, (i * 7) & 255]) for i in range(colours))
    else:
        info = bitmap_info(width, -height if top_down else height, bpp, compression, len(pixels),
                           (2835, 2835), colours if colours != (1 << bpp) else 0, header)
        table = b"".join(bytes([i & 255, (i * 3) & 255, (i * 7) & 255, 0]) for i in range(colours))
    return bmp_file(info + table, pixels, pixel_offset, cut)


def bmp_file(info, pixels, pixel_offset=None, cut=0):
    """A .bmp file of a header (with its colour table) and pixel rows: the
    file header in front, the pixels at `pixel_offset` (default: next)."""
    offset = 14 + len(info) if pixel_offset is None else pixel_offset
    body = info + pixels
    data = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body
    return data[:len(data) - cut] if cut else data


def icon_bitmap32(n, pixel=None, noisy=False, height=None):
    """An n x n 32-bit icon image (header, BGRA rows, AND mask): a flat
    disc, every pixel `pixel` (4 bytes BGRA) when given, or (noisy) pixels
    that do not compress.  height: what the header says, default 2n."""
    rows = []
    for y in range(n):
        for x in range(n):
            if pixel is not None:
                rows.append(pixel)
            elif noisy:
                rows.append(os.urandom(3) + b"\xff")
            else:
                inside = (x - n / 2) ** 2 + (y - n / 2) ** 2 < (n / 2 - 1) ** 2
                rows.append(b"\x30\x40\xc0\xff" if inside else bytes(4))
    xor = b"".join(rows)
    mask = bytes((n + 31) // 32 * 4 * n)
    return bitmap_info(n, 2 * n if height is None else height, 32, 0, len(xor) + len(mask)) + \
        xor + mask


def icon_bitmap4(n):
    """An n x n 16-colour icon image."""
    palette = b"".join(bytes([i * 16, 0, 255 - i * 16, 0]) for i in range(16))
    xor = bytes(((x // 4) % 16) * 17 for x in range(n // 2 * n))
    mask = bytes((n + 31) // 32 * 4 * n)
    return bitmap_info(n, 2 * n, 4, 0, len(xor) + len(mask), colours_used=16) + palette + xor + mask


def icon_file(images, bits=32):
    """A .ico file of (size, bytes) images as given; the sizes go in the directory."""
    head = struct.pack("<HHH", 0, 1, len(images))
    at, data = 6 + 16 * len(images), b""
    for n, blob in images:
        head += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, bits, len(blob), at + len(data))
        data += blob
    return head + data


def png(width, height, rows=None, colour_type=6):
    """A PNG file of 8-bit RGBA (colour_type 6) or RGB (2) rows of bytes, one
    per row without its filter byte; without rows, only the header and the
    end: a file whose header claims any size."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                                              colour_type, 0, 0, 0))
    if rows is not None:
        out += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows)))
    else:
        out += chunk(b"IDAT", zlib.compress(b"\0" * 64))
    return out + chunk(b"IEND", b"")


def gif(screen, frames, pixels=None):
    """A GIF89a file: a logical screen of (width, height) with a two-colour
    table (black, white), then a frame at the origin for each (width, height)
    of `frames`.  pixels: each frame's colour indices (0 or 1), by default a
    checker pattern; "short" gives a few codes only, far fewer than the
    frame's pixels, for a frame that claims a size."""
    out = b"GIF89a" + struct.pack("<HHBBB", *screen, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    for width, height in frames:
        out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
        if pixels == "short":
            out += b"\x02\x02\x44\x01\x00"
            continue
        indices = pixels or [(x + y) & 1 for y in range(height) for x in range(width)]
        # LZW with a minimum code size of 2: a clear code before every pixel
        # keeps the table empty and every code 3 bits long.
        codes = [c for p in indices for c in (4, p)] + [5]
        value = sum(c << (3 * i) for i, c in enumerate(codes))
        data = value.to_bytes((3 * len(codes) + 7) // 8, "little")
        out += b"\x02" + b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                                  for i in range(0, len(data), 255)) + b"\0"
    return out + b";"


def framed_member(name, data, deflate, version=20, method=8, date=0):
    """A member with its local header (signature, version, flags 0, method,
    time 0, date, the CRC and both lengths, the name length, no extra
    field), the name, then the Deflate bytes."""
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0, method, 0, date, zlib.crc32(data),
                       len(deflate), len(data), len(name), 0) + name + deflate


def require_convert(test, convert):
    """Fails `test` (a unittest.TestCase) when ImageMagick's convert, which
    makes its pictures, is missing: a test that cannot make its input has
    not passed.  scripts/setup installs it (imagemagick)."""
    if not convert:
        test.fail("ImageMagick's convert is needed to make the pictures; "
                  "scripts/setup installs it (the Debian package imagemagick)")


def pe_dll(exports=("OrcaMain",), machine=0x14C, dll=True, magic=0x10B, cut=0):
    """A minimal PE image: headers, one section holding an export directory
    with the given names.  Not runnable; enough for the runtime check."""
    section_rva, section_raw = 0x1000, 0x200
    names_blob = b""
    name_rvas = []
    base = section_rva + 40 + 4 * len(exports)
    for name in exports:
        name_rvas.append(base + len(names_blob))
        names_blob += name.encode() + b"\0"
    export_dir = struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, len(exports), len(exports),
                             0, section_rva + 40, 0)
    section = export_dir + b"".join(struct.pack("<I", r) for r in name_rvas) + names_blob
    section += bytes(-len(section) % 0x200)
    optional = struct.pack("<HBBIIIIIII", magic, 0, 0, 0, 0, 0, 0, 0, 0, 0x10000000)
    optional += bytes(96 - len(optional))
    optional = optional[:92] + struct.pack("<I", 16) + optional[96:]
    directories = struct.pack("<II", section_rva if exports else 0, len(section)) + bytes(8 * 15)
    optional += directories
    characteristics = 0x2102 if dll else 0x0102
    file_header = struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, len(optional), characteristics)
    section_header = struct.pack("<8sIIIIIIHHI", b".edata", len(section), section_rva,
                                 len(section), section_raw, 0, 0, 0, 0, 0x40000040)
    headers = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + file_header + \
        optional + section_header
    image = headers + bytes(section_raw - len(headers)) + section
    return image[:len(image) - cut] if cut else image


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Member:
    def __init__(self, what, offset, stored):
        self.what, self.offset, self.stored = what, offset, stored
        self.name = None
        self.data = b""
        self.deflate_start = self.deflate_end = offset


MEMBER_LINES = ("file", "piece", "group")
OUTPUT_LINES = ("file", "in", "same")


def parse_script(text):
    """The script's fields; "entries" holds every member and output line in
    order as (keyword, number, name), "files" the "file" lines alone."""
    lines = text.decode("latin-1").split("\n")
    assert lines[0] == "tarn-script 1", lines[0]
    script = {"files": [], "volumes": [], "target": None, "entries": [], "folders": [], "shortcuts": []}
    for line in lines[1:]:
        line = line.rstrip("\r")
        key, _, rest = line.partition(" ")
        if key == "target":
            script["target"] = rest
        elif key in ("file", "volume"):
            number, _, name = rest.partition(" ")
            script["files" if key == "file" else "volumes"].append((int(number), name))
        if key in MEMBER_LINES + OUTPUT_LINES + ("like", "lzma"):
            number, _, name = rest.partition(" ")
            script["entries"].append((key, int(number), name))
        elif key in ("restart", "exit"):
            script[key] = int(rest, 0)
        elif key == "command":
            script[key] = rest
        elif key == "folder":
            script["folders"].append(rest)
        elif key == "shortcut":
            script["shortcuts"].append(rest)
    return script


class _LzmaOptions(ctypes.Structure):
    """liblzma's lzma_options_lzma (lzma/lzma12.h), as its raw decoder reads it."""
    _fields_ = [("dict_size", ctypes.c_uint32), ("preset_dict", ctypes.c_void_p),
                ("preset_dict_size", ctypes.c_uint32), ("lc", ctypes.c_uint32),
                ("lp", ctypes.c_uint32), ("pb", ctypes.c_uint32), ("mode", ctypes.c_int),
                ("nice_len", ctypes.c_uint32), ("mf", ctypes.c_int), ("depth", ctypes.c_uint32),
                ("reserved_ints", ctypes.c_uint32 * 4), ("reserved_enums", ctypes.c_int * 4),
                ("reserved_ptrs", ctypes.c_void_p * 2)]


class _LzmaFilter(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint64), ("options", ctypes.c_void_p)]


_liblzma = None


def _lzma1_with_preset(coded, lc, dictionary, preset, most):
    """liblzma's raw LZMA1 decoder (lp 0, pb 0) over one chunk's coded
    bytes with `preset` as its preset dictionary: the decoded bytes
    (at most `most`), or None unless it ends in its end marker exactly at
    the chunk's end.  Python's lzma module takes no preset dictionary, so
    liblzma is called through ctypes."""
    global _liblzma
    if _liblzma is None:
        _liblzma = ctypes.CDLL(ctypes.util.find_library("lzma") or "liblzma.so.5")
        _liblzma.lzma_raw_buffer_decode.restype = ctypes.c_int
    preset_buffer = ctypes.create_string_buffer(bytes(preset), max(1, len(preset)))
    options = _LzmaOptions(dict_size=dictionary, lc=lc, lp=0, pb=0)
    if preset:
        options.preset_dict = ctypes.cast(preset_buffer, ctypes.c_void_p)
        options.preset_dict_size = len(preset)
    filters = (_LzmaFilter * 2)((0x4000000000000001, ctypes.cast(ctypes.pointer(options), ctypes.c_void_p)),
                                (0xFFFFFFFFFFFFFFFF, None))
    out = ctypes.create_string_buffer(most + 1)
    in_pos, out_pos = ctypes.c_size_t(0), ctypes.c_size_t(0)
    r = _liblzma.lzma_raw_buffer_decode(filters, None, bytes(coded), ctypes.byref(in_pos),
                                        ctypes.c_size_t(len(coded)), out, ctypes.byref(out_pos),
                                        ctypes.c_size_t(most + 1))
    if r != 0 or in_pos.value != len(coded) or out_pos.value > most:
        return None
    return out.raw[:out_pos.value]


def _x86_decode(data):
    """liblzma's x86 branch filter (decoding side) over data: the filter
    cannot end a filter chain, so the bytes go through LZMA2 and back."""
    packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}])
    return lzma.decompress(packed, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 0}])


def decode_lzma_payload(stream):
    """The bytes of an LZMA payload stream (a 6-byte header: filter and
    flags, the lc/lp/pb byte, the dictionary size; then raw LZMA1 data
    ending in its end marker, or chunks: the chunk length, then each chunk's
    coded length and coded bytes, primed with what came before), decoded
    by liblzma: Python's lzma module, or through ctypes for the chunks."""
    assert len(stream) >= 6 and stream[0] & 0x7F in (0, 1) and stream[0] & 0x80 in (0, 0x80), \
        "not an LZMA payload stream"
    x86 = stream[0] & 0x7F == 1
    props = stream[1]
    lc, lp, pb = props % 9, props // 9 % 5, props // 45
    dictionary = max(4096, struct.unpack_from("<I", stream, 2)[0])
    if not stream[0] & 0x80:
        filters = ([{"id": lzma.FILTER_X86}] if x86 else []) + [
            {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dictionary}]
        d = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
        data = d.decompress(stream[6:])
        assert d.eof and not d.unused_data, "the LZMA stream does not end with its marker"
        return data
    assert lp == 0 and pb == 0, "a chunked LZMA stream with lp or pb"
    assert len(stream) >= 10, "a chunked LZMA stream without its chunk length"
    chunk = struct.unpack_from("<I", stream, 6)[0]
    assert chunk > 0, "a chunked LZMA stream of chunks of 0 bytes"
    at, out, last = 10, bytearray(), None
    while at < len(stream):
        assert last in (None, chunk), "a chunk before the last decodes short"
        assert len(stream) - at >= 4, "half a chunk length at the end"
        coded = struct.unpack_from("<I", stream, at)[0]
        at += 4
        assert 0 < coded <= len(stream) - at, "a chunk's coded length past the stream"
        piece = _lzma1_with_preset(stream[at:at + coded], lc, dictionary, out[-dictionary:], chunk)
        assert piece, "a damaged LZMA chunk"
        out += piece
        at += coded
        last = len(piece)
    assert last is not None, "a chunked LZMA stream without a chunk"
    return _x86_decode(bytes(out)) if x86 else bytes(out)


def installed_files(entries, payload_members):
    """{name: bytes} of what the sample runtime writes: a "file" member and
    the "piece" members after it make one file, a "group" member's stream is
    cut into its "in" files at their lengths (which must add up to it), and
    "same" copies an earlier output (numbered from 1); the output after a
    "like" line is its bytes added, byte by byte modulo 256, to those of the
    earlier output it names (past that one's end, as they are)."""
    files, outputs = {}, []
    members = iter(payload_members)
    group, at = None, 0
    like, pending = None, None  # a "like" line's output; the output it applies to, once whole
    coded = None  # an "lzma" line's decoded length and CRC-32, for the next member

    def finish():
        nonlocal pending
        if pending:
            name, base = pending
            data, under = files[name], files[outputs[base - 1]]
            n = min(len(data), len(under))
            files[name] = bytes((a + b) & 255 for a, b in zip(data[:n], under[:n])) + data[n:]
            pending = None

    for key, number, name in entries:
        if key != "piece":
            finish()
        if key == "lzma":
            assert coded is None, "two lzma lines"
            coded = (number, int(name, 0))
            continue
        if key == "like":
            assert like is None and 1 <= number <= len(outputs), f"like {number}: no output before it"
            like = number
            continue
        if key in ("file", "in") and like:
            pending, like = (name, like), None
        assert like is None, f"{key} line after a like line"
        if key in MEMBER_LINES:
            member = next(members)
            assert member.stored == number, f"{key} line: stored length {number}, member {member.stored}"
            data = member.data
            if coded:
                data = decode_lzma_payload(data)
                assert (len(data), zlib.crc32(data)) == coded, f"{key} line: the LZMA stream is not the lzma line's"
                coded = None
            if group is not None:
                assert at == len(group), f"group: {len(group) - at} bytes beyond its files"
            group = None
        if key == "file":
            outputs.append(name)
            files[name] = data
        elif key == "piece":
            files[outputs[-1]] += data
        elif key == "group":
            group, at = data, 0
        elif key == "in":
            assert group is not None and at + number <= len(group), f"in {name}: past the group"
            outputs.append(name)
            files[name] = group[at:at + number]
            at += number
        elif key == "same":
            assert 1 <= number <= len(outputs), f"same {name}: no output {number}"
            outputs.append(name)
            files[name] = files[outputs[number - 1]]
    finish()
    assert like is None, "a like line at the end"
    assert group is None or at == len(group), "the last group holds bytes beyond its files"
    assert next(members, None) is None, "members the script does not name"
    return files


def read_package(path, volumes=()):
    """Parses a package (and its volumes, joined) and decodes every member
    with zlib.  Returns a dict with the header fields, the text strings, the
    members (with .data) and, for volumes, the cut offsets and bases."""
    parts = [read(path)] + [read(v) for v in volumes]
    blob = b"".join(parts)
    fields = HEADER.unpack_from(blob, DATA_OFFSET)
    leading, flags = fields[0], fields[1]
    gradient, extra = list(fields[2:8]), fields[8]
    sizes = list(fields[9:25])
    charset, points, text_length = fields[25:28]
    text = blob[DATA_OFFSET + 92:DATA_OFFSET + 92 + text_length]
    face, title, message = text.split(b"\0")[:3]
    pkg = dict(leading=leading, flags=flags, gradient=gradient, extra=extra, sizes=sizes,
               charset=charset, points=points, face=face, title=title, message=message,
               text_length=text_length, file_length=len(parts[0]), members=[])
    at = DATA_OFFSET + 92 + text_length
    framed = bool(flags & FRAMED)
    order = [("splash", sizes[TARN_SIZE_SPLASH_STORED]), ("script", sizes[TARN_SIZE_SCRIPT_STORED]),
             ("runtime", sizes[TARN_SIZE_RUNTIME_STORED])]
    deflate_total = 0
    index = 0
    while index < len(order):
        what, stored = order[index]
        member = Member(what, at, stored)
        if stored:
            raw = blob[at:at + stored]
            assert len(raw) == stored, f"{what}: the package ends inside the member"
            if framed:
                sig, version, gp, method, _t, _d, crc, csize, usize, nlen, xlen = \
                    struct.unpack_from("<IHHHHHIIIHH", raw)
                assert (sig, version, gp, method, xlen) == (0x04034B50, 20, 0, 8, 0), what
                member.name = raw[30:30 + nlen].decode("latin-1")
                deflate = raw[30 + nlen:]
                member.deflate_start = at + 30 + nlen
                assert csize == len(deflate), f"{what}: compressed size field"
            else:
                deflate, (crc,) = raw[:-4], struct.unpack("<I", raw[-4:])
                member.deflate_start = at
            member.deflate_end = member.deflate_start + len(deflate)
            d = zlib.decompressobj(-15)
            member.data = d.decompress(deflate) + d.flush()
            assert d.eof and not d.unused_data, f"{what}: Deflate data does not fill the member"
            assert zlib.crc32(member.data) == crc, f"{what}: stored CRC"
            if framed:
                assert usize == len(member.data), f"{what}: decoded size field"
            deflate_total += len(deflate)
        pkg["members"].append(member)
        at += stored
        if what == "script" and member.data.startswith(b"tarn-script 1\n"):
            pkg["script"] = parse_script(member.data)
            for n, (key, length, _) in enumerate(e for e in pkg["script"]["entries"]
                                                   if e[0] in MEMBER_LINES):
                order.append((f"payload {n + 1}", length))
        index += 1
    pkg["end"] = at
    # A package in one file ends with zeros up to a multiple of 8 bytes; a
    # split one ends with its last member.
    padding = blob[at:]
    if volumes:
        assert not padding, f"{len(padding)} bytes after the last member"
    else:
        assert padding == bytes(len(padding)) and len(padding) < 8 and len(blob) % 8 == 0, \
            f"{len(padding)} bytes after the last member, not the padding to 8 bytes"
    pkg["padding"] = len(padding)
    if "script" in pkg:
        pkg["installed"] = installed_files(pkg["script"]["entries"],
                                           [m for m in pkg["members"][3:]])
    # Volume cuts and the stream positions at which they fall.
    pkg["cuts"], pkg["bases"] = [], []
    cut = 0
    for part in parts[:-1]:
        cut += len(part)
        before = sum(max(0, min(cut, m.deflate_end) - m.deflate_start)
                     for m in pkg["members"] if m.stored)
        pkg["cuts"].append(cut)
        pkg["bases"].append(DATA_OFFSET + before)
        holders = [m for m in pkg["members"] if m.deflate_start < cut < m.deflate_end]
        assert holders and holders[0].what.startswith("payload"), \
            f"cut at {cut} is not inside a payload's Deflate data"
    return pkg


# ---------------------------------------------------------------- packages
# Packages made with zlib alone, for the end-to-end tests of the runtime.
# A package is a data file that holds, from the data offset on, the header
# (leading 0 byte, flags, gradient, eight runtime bytes, the 16-entry size
# table, the three font bytes, the text block) and then the members: splash
# bitmap (absent here unless given), installation script, installer runtime,
# then the payload members the runtime extracts.  Each member is a raw Deflate
# stream, either plain (followed by its CRC-32) or framed (after a 30-byte
# ZIP-style local header and a name).
#
# Volumes: the byte stream may be cut inside the Deflate data of payload
# members.  Volume k+1 holds the bytes after cut k; its base is the stream
# position the stub's ReadPos has when the decoder first needs its first byte:
# the data offset plus the Deflate bytes (only those) of everything before the
# cut.

DEFAULT_TEXT = b"Arial\0Tarn run test\0Installing\0"


def raw_deflate(data, level=6):
    if isinstance(data, Precoded):
        return data.deflate
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Precoded(bytes):
    """Payload bytes that come with their own Deflate stream."""

    def __new__(cls, data, deflate):
        self = super().__new__(cls, data)
        self.deflate = deflate
        return self


class BitWriter:
    def __init__(self):
        self.bits = []

    def value(self, v, n):      # extra bits and header fields: least significant bit first
        self.bits.extend((v >> i) & 1 for i in range(n))

    def code(self, c, n):       # Huffman codes: most significant bit first
        self.bits.extend((c >> (n - 1 - i)) & 1 for i in range(n))

    def bytes(self):
        return bytes(sum(b << k for k, b in enumerate(self.bits[i:i + 8])) for i in range(0, len(self.bits), 8))


def canonical_codes(lengths):
    """{symbol: (code, length)} of the canonical Huffman code (RFC 1951, 3.2.2)."""
    codes, code = {}, 0
    for length in range(1, 16):
        for symbol in sorted(s for s, n in lengths.items() if n == length):
            codes[symbol] = (code, length)
            code += 1
        code <<= 1
    return codes


def read_past_end(n):
    """n bytes "a" as one dynamic block whose end-of-block code is 1 bit
    long while the longest literal/length code has 9 bits (RFC 1951, 3.2.7).

    End-of-block is the stream's last bit but for the padding, so fewer
    than 9 bits are left where it starts: a decoder that fills its bit
    buffer to the longest code before a lookup reads past the member's last
    byte (and the stub then asks DiskPrompt with (0, 0))."""
    lit = {256: 1, 97: 2, 98: 3, 99: 4, 100: 5, 101: 6, 102: 7, 103: 8, 104: 9, 105: 9}
    lit_codes = canonical_codes(lit)
    cl = {18: 3, 1: 3, 2: 3, 3: 3, 4: 3, 5: 3, 6: 4, 7: 4, 8: 4, 9: 4}
    cl_codes = canonical_codes(cl)
    w = BitWriter()
    w.value(1, 1)               # BFINAL
    w.value(2, 2)               # BTYPE dynamic
    w.value(0, 5)               # HLIT: 257 literal/length codes
    w.value(1, 5)               # HDIST: 2 distance codes
    w.value(14, 4)              # HCLEN: 18 code-length code lengths
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    for symbol in order[:18]:
        w.value(cl.get(symbol, 0), 3)
    lengths = [lit.get(i, 0) for i in range(257)] + [1, 1]   # distance codes 0 and 1
    i = 0
    while i < len(lengths):
        run = 0
        while i + run < len(lengths) and lengths[i + run] == 0 and run < 138:
            run += 1
        if run >= 11:
            w.code(*cl_codes[18])
            w.value(run - 11, 7)
            i += run
        else:
            w.code(*cl_codes[lengths[i]])
            i += 1
    for _ in range(n):
        w.code(*lit_codes[97])
    w.code(*lit_codes[256])
    data = b"a" * n
    stream = w.bytes()
    assert zlib.decompress(stream, -15) == data
    return Precoded(data, stream)


def noise(n, seed):
    """n bytes that do not compress (stored blocks)."""
    return random.Random(seed).randbytes(n)


def text_like(n, seed):
    """n bytes of words that compress (dynamic blocks)."""
    rng = random.Random(seed)
    words = [b"tarn", b"member", b"volume", b"deflate", b"window", b"stub", b"block", b"runtime"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + (b"\r\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:n])


@dataclass
class PackedMember:
    data: bytes          # decoded
    stored: bytes        # as it lies in the package
    deflate_start: int   # where its Deflate data begins inside stored
    deflate_len: int


def make_member(data, framed, name=b"member", level=6):
    comp = raw_deflate(data, level)
    crc = zlib.crc32(data)
    if framed:
        stored = framed_member(name, data, comp)
        return PackedMember(data, stored, len(stored) - len(comp), len(comp))
    return PackedMember(data, comp + struct.pack("<I", crc), 0, len(comp))


@dataclass
class Package:
    volumes: list        # bytes of each file: the data file, then continuation volumes
    members: list        # every PackedMember in order (script, runtime, payloads)
    script: bytes
    sizes: list
    data_offset: int
    bases: list = field(default_factory=list)   # base of each continuation volume

    @property
    def payload_stored(self):
        return [len(m.stored) for m in self.members[2:]]


def build(runtime, payloads, script_fn, *, framed=False, flags=FLAG_SKIP_SPLASH, prefix=b"",
          data_offset=DATA_OFFSET, text=DEFAULT_TEXT, gradient=(0, 0, 255, 0, 0, -255),
          extra=b"RUNTIME8", check_length=True, cuts=(), font=(0, 12), sizes_extra=None):
    """Builds a package.

    runtime      bytes of the runtime library (member 3)
    payloads     list of bytes (members 4 and on)
    script_fn    f(stored_lengths, bases) -> script bytes; called until the
                 bases it is given are those of the package it gives
    prefix       the bytes before the data offset (e.g. the stub); padded
                 with zeros up to data_offset
    cuts         (payload index, offset in its Deflate data) for each cut
    sizes_extra  {index: value} for size-table entries 3 to 12
    """
    if flags & FLAG_FRAMED:
        framed = True
    if framed:
        flags |= FLAG_FRAMED
    assert len(prefix) <= data_offset, "the prefix runs past the data offset"
    payload_members = [make_member(p, framed, b"payload%d" % i) for i, p in enumerate(payloads)]
    runtime_member = make_member(runtime, framed, b"runtime.dll")
    stored_lengths = [len(m.stored) for m in payload_members]
    bases = [0] * len(cuts)
    for _ in range(20):
        script = script_fn(stored_lengths, bases)
        # The bases are in the script, whose compressed size moves them: with
        # cuts, store the script uncompressed so that its size depends only
        # on its length, and the bases settle.
        script_member = make_member(script, framed, b"script", level=0 if cuts else 6)
        members = [script_member, runtime_member] + payload_members
        new_bases = []
        cut_positions = []
        for index, offset in cuts:
            m = payload_members[index]
            assert 0 < offset < m.deflate_len, "a cut lies inside the Deflate data"
            before = members[:2 + index]
            new_bases.append(data_offset + sum(x.deflate_len for x in before) + offset)
            cut_positions.append(sum(len(x.stored) for x in before) + m.deflate_start + offset)
        if new_bases == bases:
            break
        bases = new_bases
    else:
        raise AssertionError("volume bases did not settle")

    body = b"".join(m.stored for m in members)
    sizes = [0] * TARN_SIZE_ENTRIES
    sizes[TARN_SIZE_SCRIPT_DECODED] = len(script)
    sizes[TARN_SIZE_SCRIPT_STORED] = len(script_member.stored)
    sizes[TARN_SIZE_RUNTIME_STORED] = len(runtime_member.stored)
    for k, v in (sizes_extra or {}).items():
        sizes[k] = v
    header_len = HEADER_FIXED + len(text)

    def header(file_length):
        s = list(sizes)
        s[TARN_SIZE_FILE_LENGTH] = file_length
        return (b"\0" + struct.pack("<I", flags) + struct.pack("<6h", *gradient) + extra[:8].ljust(8, b"\0")
                + struct.pack("<16I", *s) + bytes([font[0], font[1], len(text)]) + text)

    start = prefix.ljust(data_offset, b"\0")
    first_end = cut_positions[0] if cut_positions else len(body)
    first_length = data_offset + header_len + first_end
    first = start + header(first_length if check_length else 0) + body[:first_end]
    sizes[TARN_SIZE_FILE_LENGTH] = first_length if check_length else 0
    volumes = [first]
    edges = cut_positions + [len(body)]
    for a, b in zip(edges, edges[1:]):
        volumes.append(body[a:b])
    return Package(volumes, members, script, sizes, data_offset, bases)


def sample_script(target, names, stored, volumes=(), extra_lines=()):
    """A script for the sample runtime: target, one file line per payload,
    one volume line per continuation volume ((base, file name) pairs)."""
    lines = [b"tarn-script 1", b"target " + target]
    lines += [b"file %d " % n + name for n, name in zip(stored, names)]
    lines += [b"volume %d " % base + name for base, name in volumes]
    lines += list(extra_lines)
    return b"\n".join(lines) + b"\n"


def volume_name(package_name, k):
    """The file name of continuation volume k (k = 2, 3, ...)."""
    return package_name + b".w%02d" % k


# A split this small is refused by every build with a payload: the stub alone
# is near 15 KB.
PROBE_SPLIT = 16384


def first_volume(command, room=0):
    """The --split size at which the first file of the build `command` (a
    whole `tarn build` command line, without --split) holds what the stub
    reads before it can ask for a volume (the stub, the header, the splash,
    the script, the runtime, the first payload's framing and one byte of its
    data) and `room` bytes more of the payloads' stored data.

    The tool measures it: at a split of PROBE_SPLIT it refuses the build and
    names the size.  The script it measured lists the volumes of that split,
    more than a build at the size returned has, so the size is exact or a
    little more (some tens of bytes for every volume more): the room is at
    least `room`.  Nothing is written."""
    command = [str(a) for a in command]
    assert "--split" not in command, command
    r = subprocess.run([*command, "--split", str(PROBE_SPLIT)], capture_output=True, text=True, timeout=120)
    found = re.search(r"the runtime, (\d+) bytes here", r.stderr)
    if r.returncode != 2 or not found:
        raise AssertionError(f"a split of {PROBE_SPLIT} was not refused with the size needed "
                             f"(exit {r.returncode}): {r.stdout}{r.stderr}")
    return int(found.group(1)) + room
