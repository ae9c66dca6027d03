#!/usr/bin/env python3
"""Writes the fuzz targets' seeds that are made rather than found.

    tests/fuzz/make_seeds.py [--tarn dist/tarn]

Deterministic: the same bytes on every run.  The decoder's large seeds take
several refills and volume changes; the package seeds are built with the
tarn tool itself (`--tarn`, default dist/tarn).  Each target's folder under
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
    noise = bytes(rng.getrandbits(8) for _ in range(40_000))
    mixed = pseudo_text(rng, 60_000) + noise + pseudo_text(rng, 60_000)
    name = b"payload/mixed.bin"
    deflate = raw_deflate(mixed, 9)
    local = b"PK\x03\x04" + bytes(10) + struct.pack(
        "<IIIHH", zlib.crc32(mixed), len(deflate), len(mixed), len(name), 0)
    write("inflate", "large-framed-memory",
          inflate_header(1 | 4, capacity=len(mixed)) + local + name + deflate)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarn", default=os.path.join(HERE, "..", "..", "dist", "tarn"))
    args = parser.parse_args()
    inflate_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
