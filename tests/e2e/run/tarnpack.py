"""tarnpack - builds installation packages for the run tests, with zlib.

A package is a data file that holds, from the data offset on, the header
(leading 0 byte, flags, gradient, eight runtime bytes, the 16-entry size
table, the three font bytes, the text block) and then the members: splash
bitmap (absent here unless given), installation script, installer runtime,
then the payload members the runtime extracts.  Each member is a raw Deflate
stream, either plain (followed by its CRC-32) or framed (after a 30-byte
ZIP-style local header and a name).

Volumes: the byte stream may be cut inside the Deflate data of payload
members.  Volume k+1 holds the bytes after cut k; its base is the stream
position the stub's ReadPos has when the decoder first needs its first byte:
the data offset plus the Deflate bytes (only those) of everything before the
cut.
"""

import random
import struct
import zlib
from dataclasses import dataclass, field

from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET, TARN_HEADER_FIXED_SIZE as HEADER_FIXED
from tarnformat import TARN_FLAG_FRAMED as FLAG_FRAMED, TARN_FLAG_NO_GRADIENT as FLAG_NO_GRADIENT
from tarnformat import TARN_FLAG_NO_SPLASH as FLAG_SKIP_SPLASH
from tarnformat import (TARN_SIZE_FILE_LENGTH, TARN_SIZE_RUNTIME_STORED, TARN_SIZE_SCRIPT_DECODED,
                        TARN_SIZE_SCRIPT_STORED, TARN_SIZE_ENTRIES)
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
class Member:
    data: bytes          # decoded
    stored: bytes        # as it lies in the package
    deflate_start: int   # where its Deflate data begins inside stored
    deflate_len: int


def make_member(data, framed, name=b"member", level=6):
    comp = raw_deflate(data, level)
    crc = zlib.crc32(data)
    if framed:
        head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(comp), len(data),
                           len(name), 0) + name
        return Member(data, head + comp, len(head), len(comp))
    return Member(data, comp + struct.pack("<I", crc), 0, len(comp))


@dataclass
class Package:
    volumes: list        # bytes of each file: the data file, then continuation volumes
    members: list        # every Member in order (script, runtime, payloads)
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
