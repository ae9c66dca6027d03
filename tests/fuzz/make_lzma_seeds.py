#!/usr/bin/env python3
"""Writes the seeds of fuzz_lzma: a chunk-size byte, then payload streams
that Python's lzma module (liblzma) writes, with and without the x86 filter,
and chunked streams whose chunks it writes one by one (lc 0, so that a
chunk decodes alike with or without the bytes before it as its preset
dictionary)."""
import lzma, os, random, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "lzma")
rng = random.Random(1)
samples = {
    "empty": b"",
    "byte": b"A",
    "text": b"the window of the coder, the match of the window " * 40,
    "random": bytes(rng.randrange(256) for _ in range(600)),
    "code": b"".join(b"\x55\x8b\xec\xe8" + struct.pack("<i", -i * 7) + b"\xe9\x00\x00\x00\x00" for i in range(60)),
}
for name, data in samples.items():
    for x86 in (False, True):
        lc, lp, pb, dictionary = (3, 0, 2, 65536) if not x86 else (0, 2, 2, 4096)
        filters = ([{"id": lzma.FILTER_X86}] if x86 else []) + [
            {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dictionary}]
        body = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
        header = bytes([1 if x86 else 0, (pb * 5 + lp) * 9 + lc]) + struct.pack("<I", dictionary)
        with open(os.path.join(here, f"{name}{'-x86' if x86 else ''}"), "wb") as f:
            f.write(bytes([rng.randrange(256)]) + header + body)

for name in ("text", "code"):
    for x86 in (False, True):
        data, chunk, dictionary = samples[name], 512, 4096
        if x86:
            data = lzma.decompress(lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
                {"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 0}]),
                format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}])
        body = bytes([0x80 | (1 if x86 else 0), 0]) + struct.pack("<II", dictionary, chunk)
        for at in range(0, len(data), chunk):
            coded = lzma.compress(data[at:at + chunk], format=lzma.FORMAT_RAW, filters=[
                {"id": lzma.FILTER_LZMA1, "lc": 0, "lp": 0, "pb": 0, "dict_size": dictionary}])
            body += struct.pack("<I", len(coded)) + coded
        with open(os.path.join(here, f"{name}-chunked{'-x86' if x86 else ''}"), "wb") as f:
            f.write(bytes([rng.randrange(256)]) + body)
