#!/usr/bin/env python3
"""Builds one set of packages with two tarn binaries and compares them byte for byte.

    tests/tool/compare_builds.py OLD_TARN NEW_TARN --stub STUB --runtime RUNTIME

A change to the tool that must not change what it writes (a refactoring) is
checked by building the same packages with the tool before and after it:
every file each build writes (the package and its volumes) is compared with
cmp's rule, byte for byte.  The cases cover the default packing (solid
groups, shared copies, similar files), one member per file, pieces, split
volumes, framed members, manifests in JSON and TOML, an author's icon,
version block and splash, a script given as is, zlib and stored members.
Exits 1 on any difference, or when a build succeeds with one tool and fails
with the other.
"""
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path[:0] = [str(Path(__file__).resolve().parent), str(Path(__file__).resolve().parent.parent)]
from tarnpkg import bmp, first_volume  # noqa: E402


def icon(n=16):
    """A .ico of one n x n 32-bit image."""
    xor = b"".join(bytes([x * 8 % 256, y * 8 % 256, 0x80, 0xFF]) for y in range(n) for x in range(n))
    mask = bytes((n + 31) // 32 * 4 * n)
    image = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image += xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image),
                                                      22) + image


def make_inputs(root):
    """Payloads of every shape the planner treats apart; deterministic."""
    rng = random.Random(19)
    tree = root / "tree"
    (tree / "doc").mkdir(parents=True)
    (tree / "bin").mkdir()
    words = b"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu\n"
    for i in range(12):
        (tree / "doc" / f"note{i:02}.txt").write_bytes(words * (20 + 7 * i) + bytes([i]))
    (tree / "doc" / "copy-of-note03.txt").write_bytes((tree / "doc" / "note03.txt").read_bytes())
    base = bytes(rng.getrandbits(8) for _ in range(60000))
    (tree / "bin" / "lib-1.0.dll").write_bytes(base)
    alike = bytearray(base)
    for k in range(0, len(alike), 997):
        alike[k] ^= 0x55
    (tree / "bin" / "lib-1.1.dll").write_bytes(bytes(alike))
    (tree / "bin" / "empty.dat").write_bytes(b"")
    big = bytes(rng.getrandbits(8) for _ in range(150000)) + words * 4000
    (root / "big.bin").write_bytes(big)
    (root / "splash.bmp").write_bytes(bmp(width=40, height=24, bpp=24, fill=0x3C))
    (root / "app.ico").write_bytes(icon())
    (root / "given.txt").write_bytes(b"any runtime's own script\r\n")
    return tree


def cases(root, tree, split=lambda args, room: 0):
    """(name, arguments after `build`) for each package; split(args, room):
    the --split size that leaves `room` bytes of the payloads in the first
    file of the build of args."""
    t = ["--target", "%ProgramFiles%\\Tarn Sample"]
    p = ["--payload", f"{tree}=app", "--payload", f"{root / 'big.bin'}=big.bin"]
    manifest = {
        "output": "manifest.exe", "target": "C:\\Tarn", "payloads": [{"file": "tree", "name": "m"}, "big.bin"],
        "title": "Sample", "message": "Installing the sample", "splash": "splash.bmp",
        "icon": "app.ico", "command": "notepad readme.txt", "restart": 1, "exit": 3,
        "version": {"product_name": "Sample", "product_version": "1.2.3", "file_version": "1.2.3.4",
                    "company": "Example"},
        "gradient": {"start": [10, 20, 30], "change": [1, 2, -3]}, "flags": {"caption": True, "window_mode": 1},
        "compression": {"solid": 200000},
    }
    (root / "manifest.json").write_text(json.dumps(manifest))
    (root / "manifest.toml").write_text(
        'output = "toml.exe"\ntarget = "C:\\\\Tarn"\npayloads = ["big.bin"]\n'
        'title = "TOML"\n[compression]\npiece = 65536\nsolid = 0\n')
    return [
        ("default", t + p),
        ("solid0", t + p + ["--solid", "0"]),
        ("pieces", t + p + ["--piece", "40000"]),
        ("pieces-j1", t + p + ["--piece", "40000", "-j", "1"]),
        ("nodedup", t + p + ["--no-dedup", "--no-similar"]),
        ("split", t + p + ["--solid", "0", "--split", str(split(t + p + ["--solid", "0"], 4096))]),
        ("split-default", t + p + ["--split", str(split(t + p, 40000))]),
        ("framed", t + p + ["--framed", "--title", "Framed", "--message", "framed members"]),
        ("zlib", t + p + ["--compressor", "zlib", "--level", "6"]),
        ("stored", t + p + ["--level", "0"]),
        ("splash", t + p + ["--splash", str(root / "splash.bmp"), "--splash-colors", "16",
                            "--title", "Splash", "--gradient", "0,0,128,0,0,1"]),
        ("icon-version", t + p + ["--icon", str(root / "app.ico"), "--product-name", "P",
                                  "--product-version", "2.0", "--company", "C"]),
        ("version-unicode", t + p + ["--icon", str(root / "app.ico"),
                                     "--company", "Soci\u00e9t\u00e9 \U0001F600",
                                     "--description", "\u65e5\u672c\u8a9e"]),
        ("given-script", ["--script", str(root / "given.txt"), "--payload",
                          str(root / "big.bin"), "--runtime-flags", "0x10000000", "--extra", "0102030405060708"]),
        ("no-payloads", t + ["--no-payloads", "--command", "cmd /c echo", "--pause", "10"]),
        ("manifest-json", [str(root / "manifest.json")]),
        ("manifest-toml", [str(root / "manifest.toml")]),
    ]


def build(tarn, args, out, common, work):
    out.mkdir(parents=True, exist_ok=True)
    output = [] if any(a.endswith((".json", ".toml")) for a in args) else ["-o", str(out / "pkg.exe")]
    r = subprocess.run([tarn, "build", "-q", *common, *output, *args], cwd=work,
                       capture_output=True, text=True, timeout=300)
    if output == []:  # the manifest names its output beside itself
        for f in sorted(work.glob("*.exe")) + sorted(work.glob("*.w[0-9][0-9]")):
            if f.name not in ("stub.exe",):
                shutil.move(str(f), out / f.name)
    return r.returncode, r.stderr.strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--stub", required=True)
    ap.add_argument("--runtime", required=True)
    ap.add_argument("--keep", help="leave the inputs and packages in this folder")
    a = ap.parse_args()
    root = Path(a.keep or tempfile.mkdtemp(prefix="tarn-compare-"))
    root.mkdir(parents=True, exist_ok=True)
    tree = make_inputs(root)
    common = ["--stub", str(Path(a.stub).resolve()), "--runtime", str(Path(a.runtime).resolve())]
    failures = compared = 0
    # Split sizes as the new tool measures them for this runtime.
    new = str(Path(a.new).resolve())
    todo = cases(root, tree, lambda args, room: first_volume([new, "build", "-q", *common, "-o",
                                                              str(root / "probe.exe"), *args], room))
    for name, args in todo:
        results = []
        for side, tarn in (("old", a.old), ("new", a.new)):
            results.append(build(str(Path(tarn).resolve()), args, root / side / name, common, root))
        (old_rc, old_err), (new_rc, new_err) = results
        if old_rc != new_rc:
            print(f"{name}: exit {old_rc} before, {new_rc} after: {old_err} | {new_err}")
            failures += 1
            continue
        old_files = sorted(p.name for p in (root / "old" / name).iterdir())
        new_files = sorted(p.name for p in (root / "new" / name).iterdir())
        if old_files != new_files:
            print(f"{name}: files {old_files} before, {new_files} after")
            failures += 1
            continue
        same = True
        for f in old_files:
            x = (root / "old" / name / f).read_bytes()
            y = (root / "new" / name / f).read_bytes()
            compared += 1
            if x != y:
                at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
                print(f"{name}/{f}: differ at byte {at} ({len(x)} and {len(y)} bytes)")
                same = False
        failures += not same
        print(f"{name}: exit {old_rc}, {len(old_files)} file(s) {'identical' if same else 'DIFFER'}"
              + (f" ({old_err})" if old_rc else ""))
    print(f"{compared} files compared in {len(todo)} cases, {failures} case(s) differ")
    if not a.keep:
        shutil.rmtree(root)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
