"""Fixtures and an independent reader for the tarn tool's tests.

The reader parses packages with the standard library alone (struct, zlib):
the header, the members in either framing, the sample runtime's script and
the volume cut points, so that what `tarn build` writes is checked by a path
that shares no code with the tool or the stub's decoder.
"""
import lzma
import struct
import zlib

from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET, TARN_FLAG_FRAMED as FRAMED
from tarnformat import (TARN_HEADER_FIXED_SIZE, TARN_SIZE_RUNTIME_STORED, TARN_SIZE_SCRIPT_STORED,
                        TARN_SIZE_SPLASH_STORED)

HEADER = struct.Struct("<BI6h8s16IBBB")
assert HEADER.size == TARN_HEADER_FIXED_SIZE


def bmp(width=8, height=4, bpp=8, colours=None, header=40, top_down=False,
        compression=0, pixel_offset=None, cut=0, fill=0x5A):
    """A .bmp file.  colours: entries in the file's colour table (default
    2^bpp up to 8 bits, none above); header: 12 (core), 40, 108 or 124."""
    if colours is None:
        colours = 1 << bpp if bpp <= 8 else 0
    row = (width * bpp + 31) // 32 * 4
    pixels = bytes([fill]) * (row * height)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
        table = b"".join(bytes([i & 255, (i * 3) & 255, (i * 7) & 255]) for i in range(colours))
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1,
                           bpp, compression, len(pixels), 2835, 2835,
                           colours if colours != (1 << bpp) else 0, 0)
        info += bytes(header - 40)
        table = b"".join(bytes([i & 255, (i * 3) & 255, (i * 7) & 255, 0]) for i in range(colours))
    offset = 14 + len(info) + len(table) if pixel_offset is None else pixel_offset
    body = info + table + pixels
    data = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body
    return data[:len(data) - cut] if cut else data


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
    script = {"files": [], "volumes": [], "target": None, "entries": []}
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
    return script


def decode_lzma_payload(stream):
    """The bytes of an LZMA payload stream (a 6-byte header: filter, the
    lc/lp/pb byte, the dictionary size; then raw LZMA1 data ending in its
    end marker), decoded by Python's lzma module."""
    assert len(stream) >= 6 and stream[0] in (0, 1), "not an LZMA payload stream"
    props = stream[1]
    lc, lp, pb = props % 9, props // 9 % 5, props // 45
    dictionary = max(4096, struct.unpack_from("<I", stream, 2)[0])
    filters = ([{"id": lzma.FILTER_X86}] if stream[0] == 1 else []) + [
        {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dictionary}]
    d = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    data = d.decompress(stream[6:])
    assert d.eof and not d.unused_data, "the LZMA stream does not end with its marker"
    return data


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
