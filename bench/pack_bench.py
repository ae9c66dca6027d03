#!/usr/bin/env python3
"""pack_bench - what solid groups, shared contents and every core give
`tarn build`, measured side by side in one run on a corpus made from what
every Debian 12 machine with the project's dependencies has:

  docs/   plain text files of /usr/share/doc (not the .gz ones), in order,
          up to --doc-mb MB
  dlls/   Wine's 32-bit DLLs (/usr/lib/i386-linux-gnu/wine/i386-windows),
          by name, up to --dll-mb MB
  random.bin  --random-mb MB of seeded random bytes

It prints, each against its goal:
  1. the doc files alone: solid groups against one member per file
     (libdeflate 12);
  2. the whole tree: the default (groups, pieces, shared contents) against
     one member per file;
  3. build wall time of the default (-j cores) against -j 1, the packages
     byte for byte the same, and the number of cores;
  4. peak memory (maximum resident set) of those builds, and of a build of
     a 300 MB payload (half random, half text), whose progress bar is read
     through a pseudo-terminal (the distinct percentages it showed);
  5. the size/time curve: zlib 1-9 and libdeflate 1-12 on the whole tree;
  6. with --wine: the sample runtime's install time under Wine of the
     default package against the per-file one;
  7. the two payload codecs side by side with the peer installer builder
     (makensis of Debian's nsis package, run as a program, with its zlib
     and its solid LZMA compressor): package size, build time and, with
     --wine, silent install time, each against the goals of LZMA payloads;
     and tarn's LZMA sizes and times by level and by solid bound.

Sections 1 to 6 measure Deflate payloads (--codec deflate); section 7 both,
and each codec without differences (--no-similar) beside its default.

--tree dotnet runs section 7 on a second tree instead: the /usr/lib of
Mono's packages (mono-complete's dependencies of Architecture all whose
names hold "mono" or "cil": the class libraries, the GAC, the reference
assemblies of every framework version from 2.0 to 4.8, the build tools),
some 2,900 files and 237 MB of .NET PE DLLs, many of them near-equal
builds of one assembly; apt-get download (no root needed) fetches the
.debs once into --work's debs/, dpkg-deb unpacks them, and the versions
used are printed.

    bench/pack_bench.py [--tarn dist/tarn] [--work DIR] [--wine] [--quick] [--codecs-only] [--peer makensis]
                        [--tree mixed|dotnet]
"""
import argparse
import hashlib
import json
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DOC = Path("/usr/share/doc")
DLLS = Path("/usr/lib/i386-linux-gnu/wine/i386-windows")
PER_FILE = ["--solid", "0", "--no-dedup", "--no-similar", "--piece", "0"]
DOTNET_ROOT = "mono-complete"
# Starts a command from a fresh, small interpreter and writes its maximum
# resident set (KiB) to the file named first.  Linux carries a process's
# peak across exec, so a build started straight from this process would
# count this process's own memory (the corpus it has read) as the build's.
SPAWN = """import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
open(sys.argv[1], "w").write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
"""


def make_corpus(folder, doc_mb, dll_mb, random_mb):
    """Copies the mixed corpus into folder (once); returns [(path, name)]."""
    marker = folder / f".made-{doc_mb}-{dll_mb}-{random_mb}"
    if not marker.exists():
        shutil.rmtree(folder, ignore_errors=True)
        (folder / "docs").mkdir(parents=True)
        (folder / "dlls").mkdir()
        total = 0
        for path in sorted(DOC.rglob("*")):
            if total >= doc_mb << 20:
                break
            if path.is_file() and not path.is_symlink() and path.suffix != ".gz":
                target = folder / "docs" / path.relative_to(DOC)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, target)
                total += path.stat().st_size
        total = 0
        for path in sorted(DLLS.glob("*.dll")):
            if total + path.stat().st_size > dll_mb << 20:
                continue
            shutil.copyfile(path, folder / "dlls" / path.name)
            total += path.stat().st_size
        (folder / "random.bin").write_bytes(random.Random(14).randbytes(random_mb << 20))
        marker.touch()
    return list_files(folder)


def list_files(folder):
    """The files under folder as [(path, name)], names as on Windows."""
    # Windows ignores case in names: of two that differ only in case (a
    # few in /usr/share/doc), the first is kept.
    files, seen = [], set()
    for p in sorted(folder.rglob("*")):
        name = str(p.relative_to(folder)).replace("/", "\\")
        if p.is_file() and not p.name.startswith(".made-") and name.lower() not in seen:
            seen.add(name.lower())
            files.append((p, name))
    return files


def dotnet_packages():
    """The packages of the .NET tree as [(name, version)]: what
    mono-complete depends on, recursively, that holds no machine code
    (Architecture: all) and is Mono's or a CLI library ("mono" or "cil" in
    its name), at the versions this machine's package lists give."""
    apt = ["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
           "--no-breaks", "--no-replaces", "--no-enhances", DOTNET_ROOT]
    lines = subprocess.run(apt, capture_output=True, text=True, check=True).stdout.splitlines()
    names = sorted({n for n in lines if n and n[0] not in " <" and re.search("mono|cil", n)})
    show = subprocess.run(["apt-cache", "show", "--no-all-versions", *names],
                          capture_output=True, text=True, check=True).stdout
    packages = set()
    for record in show.split("\n\n"):
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", record, re.M))
        if fields.get("Architecture") == "all":
            packages.add((fields["Package"], fields["Version"]))
    return sorted(packages)


def copy_tree_resolved(root, top, folder):
    """Copies root/top into folder, each symbolic link as a copy of the
    file it names inside root (an absolute link is read inside root, as on
    the installed system); links to nothing inside root are left out, as
    are names that differ from an earlier one only in case.  Returns the
    number of links copied and left out."""
    copied = dropped = 0
    seen = set()
    for path in sorted((root / top).rglob("*")):
        if path.is_dir() and not path.is_symlink():
            continue
        target, hops = path, 0
        while target.is_symlink() and hops < 40:
            link = os.readlink(target)
            target = root / link.lstrip("/") if link.startswith("/") else target.parent / link
            target, hops = Path(os.path.normpath(target)), hops + 1
        name = path.relative_to(root / top)
        inside = target.is_relative_to(root) and not target.is_symlink() and target.is_file()
        if str(name).lower() in seen or not inside:
            dropped += path.is_symlink()
            continue
        seen.add(str(name).lower())
        copied += path != target
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(target, folder / name)
    return copied, dropped


def make_dotnet_corpus(folder, debs):
    """The .NET tree: the /usr/lib of dotnet_packages() unpacked (their
    class libraries, the GAC, the reference assemblies of each framework
    version, the build tools' targets and documentation), made once into
    folder from .debs kept in debs; returns ([(path, name)], packages)."""
    packages = dotnet_packages()
    digest = hashlib.sha256("".join(f"{n}={v}\n" for n, v in packages).encode()).hexdigest()[:16]
    marker = folder / f".made-{digest}"
    if not marker.exists():
        debs.mkdir(parents=True, exist_ok=True)
        # apt-get download names a file by name, version (":" as "%3a") and
        # architecture, and needs no root: it writes to the folder it runs in.
        wanted = {n: debs / f"{n}_{v.replace(':', '%3a')}_all.deb" for n, v in packages}
        missing = [n for n, deb in wanted.items() if not deb.exists()]
        if missing:
            print(f"downloading {len(missing)} packages into {debs}", flush=True)
            subprocess.run(["apt-get", "download", "-q", *missing], cwd=debs, check=True,
                           stdout=subprocess.DEVNULL)
        shutil.rmtree(folder, ignore_errors=True)
        unpacked = folder.with_name(folder.name + ".unpacked")
        shutil.rmtree(unpacked, ignore_errors=True)
        unpacked.mkdir(parents=True)
        for deb in wanted.values():
            subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
        folder.mkdir()
        copied, dropped = copy_tree_resolved(unpacked, Path("usr/lib"), folder)
        print(f"unpacked: {copied} symbolic links as copies, {dropped} left out")
        shutil.rmtree(unpacked)
        marker.touch()
    return list_files(folder), packages


def payload_args(files, list_file):
    """The payloads as a manifest (the command line would be too long)."""
    import json
    list_file.write_text(json.dumps({"payloads": [{"file": str(p), "name": n} for p, n in files]}))
    return [str(list_file)]


class Builder:
    def __init__(self, tarn, runtime, stub, work):
        self.tarn, self.runtime, self.stub, self.work = tarn, runtime, stub, work

    def build(self, manifest, out, *options, tty=False):
        """Builds (Deflate payloads unless options name a codec); returns
        (seconds, peak resident KB, size, digest, progress percentages, CPU
        seconds)."""
        if "--codec" not in options:
            options = ("--codec", "deflate", *options)
        peak_file = self.work / "peak.txt"
        cmd = [sys.executable, "-c", SPAWN, str(peak_file),
               str(self.tarn), "build", manifest, "-o", str(out), "--stub", str(self.stub),
               "--runtime", str(self.runtime), "--target", "C:\\Bench", *options]
        percents = set()
        start = time.monotonic()
        if tty:
            master, slave = pty.openpty()
            proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            text = b""
            while True:
                ready, _, _ = select.select([master], [], [], 0.5)
                if ready:
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:
                        chunk = b""
                    if not chunk:
                        break
                    text += chunk
                elif proc.poll() is not None:
                    break
            os.close(master)
            percents = {int(m) for m in re.findall(rb"\] +(\d+)%", text)}
        else:
            proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise SystemExit(f"tarn build {' '.join(options)} failed ({proc.returncode})")
        data = out.read_bytes()
        # The CPU time includes the small interpreter's start (some 20 ms).
        return (seconds, int(peak_file.read_text()), len(data), hashlib.sha256(data).hexdigest(),
                percents, usage.ru_utime + usage.ru_stime)


def verdict(ok):
    return "met" if ok else "NOT MET"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tarn", default=ROOT / "dist" / "tarn", type=Path)
    ap.add_argument("--runtime", default=ROOT / "dist" / "runtime.dll", type=Path)
    ap.add_argument("--stub", default=ROOT / "dist" / "stub.exe", type=Path)
    ap.add_argument("--work", type=Path, default=Path(tempfile.gettempdir()) / "tarn-pack-bench")
    ap.add_argument("--doc-mb", type=int, default=32)
    ap.add_argument("--dll-mb", type=int, default=60)
    ap.add_argument("--random-mb", type=int, default=8)
    ap.add_argument("--big-mb", type=int, default=300, help="the payload whose progress is watched")
    ap.add_argument("--wine", action="store_true", help="also time installs under Wine")
    ap.add_argument("--quick", action="store_true", help="skip the level curves and the big payload")
    ap.add_argument("--peer", default="makensis", help="the peer's builder (section 7; skipped when absent)")
    ap.add_argument("--codecs-only", action="store_true", help="section 7 alone")
    ap.add_argument("--tree", choices=("mixed", "dotnet"), default="mixed",
                    help="the corpus: the mixed tree, or the .NET tree of Mono's packages "
                         "(downloaded once with apt-get download; section 7 alone)")
    a = ap.parse_args()

    cores = len(os.sched_getaffinity(0))
    a.work.mkdir(parents=True, exist_ok=True)
    if a.tree == "dotnet":
        corpus = a.work / "corpus-dotnet"
        files, packages = make_dotnet_corpus(corpus, a.work / "debs")
        versions = {}
        for n, v in packages:
            versions.setdefault(v, []).append(n)
        print(f"the .NET tree: /usr/lib of {len(packages)} packages (mono-complete's dependencies "
              f"of Architecture all named mono or cil):")
        for v, names in sorted(versions.items(), key=lambda kv: -len(kv[1])):
            print(f"   {v}: {len(names)} ({', '.join(names) if len(names) < 8 else names[0] + ' ...'})")
        a.codecs_only = True
    else:
        corpus = a.work / "corpus"
        files = make_corpus(corpus, a.doc_mb, a.dll_mb, a.random_mb)
    docs = [(p, n) for p, n in files if n.startswith("docs\\")]
    size = lambda fs: sum(p.stat().st_size for p, _ in fs)
    out = a.work / "out"
    out.mkdir(exist_ok=True)
    b = Builder(a.tarn, a.runtime, a.stub, out)
    tree = payload_args(files, out / "tree.json")[0]
    doclist = payload_args(docs, out / "docs.json")[0]
    print(f"corpus: {len(files)} files, {size(files):,} bytes ({len(docs)} doc files, {size(docs):,} bytes); "
          f"{cores} cores")
    if a.codecs_only:
        codecs(a, b, corpus, tree, out, cores)
        return 0

    print("\n1. doc files, libdeflate 12")
    each = b.build(doclist, out / "docs-each.exe", *PER_FILE)
    solid = b.build(doclist, out / "docs-solid.exe")
    gain = 1 - solid[2] / each[2]
    print(f"   one member per file {each[2]:>12,}   solid groups {solid[2]:>12,}   "
          f"{100 * gain:.1f} % smaller (goal >= 15 %: {verdict(gain >= 0.15)})")

    print("\n2. the whole tree, libdeflate 12")
    each = b.build(tree, out / "tree-each.exe", *PER_FILE, "-j", str(cores))
    default = b.build(tree, out / "tree.exe")
    # Shared contents first, then differences: a copy would otherwise be
    # taken for a nearly equal file whose difference is all zeros.
    grouped = b.build(tree, out / "tree-grouped.exe", "--no-dedup", "--no-similar")
    nosimilar = b.build(tree, out / "tree-nosimilar.exe", "--no-similar")
    gain = 1 - default[2] / each[2]
    print(f"   one member per file {each[2]:>12,}   default {default[2]:>12,}   "
          f"{100 * gain:.1f} % smaller (goal >= 10 %: {verdict(gain >= 0.10)})")
    print(f"   groups and pieces alone {grouped[2]:,} ({100 * (1 - grouped[2] / each[2]):.1f} % smaller); "
          f"then shared contents {grouped[2] - nosimilar[2]:,} bytes less, then nearly equal files "
          f"as differences {nosimilar[2] - default[2]:,} bytes less")

    print(f"\n3. build time of the default, {cores} cores")
    serial = b.build(tree, out / "tree-j1.exe", "-j", "1")
    speedup = serial[0] / default[0]
    same = serial[3] == default[3]
    print(f"   -j 1 {serial[0]:.2f} s   -j {cores} {default[0]:.2f} s   {speedup:.1f}x "
          f"(goal >= {0.4 * cores:.1f}x: {verdict(speedup >= 0.4 * cores)}); "
          f"output {'identical' if same else 'DIFFERENT'}")
    print(f"   CPU time -j 1 {serial[5]:.2f} s, -j {cores} {default[5]:.2f} s: "
          f"{default[5] / default[0]:.1f} cores busy on average; load average now "
          f"{os.getloadavg()[0]:.1f} (other work on the machine takes cores too)")

    print("\n4. peak memory (maximum resident set)")
    piece = 4 << 20
    bound_kb = 4 * piece * cores // 1024
    print(f"   tree -j 1 {serial[1] / 1024:.0f} MB, -j {cores} {default[1] / 1024:.0f} MB "
          f"(4 x piece x workers = {bound_kb / 1024:.0f} MB, plus the fixed part)")
    # MB here and below are MiB, as the maximum resident set is counted in KiB.
    if not a.quick:
        big = a.work / "big"
        big.mkdir(exist_ok=True)
        half = a.big_mb << 19
        if not (big / "text.txt").exists() or (big / "text.txt").stat().st_size != half:
            text = b"".join((d.read_bytes() for d, _ in docs))
            with open(big / "text.txt", "wb") as f:
                for _ in range(half // len(text)):
                    f.write(text)
                f.write(text[:half % len(text)])
            (big / "random.bin").write_bytes(random.Random(300).randbytes(half))
        biglist = payload_args([(big / "text.txt", "text.txt"), (big / "random.bin", "random.bin")],
                               out / "big.json")[0]
        one = b.build(biglist, out / "big.exe", "-j", "1")
        r = b.build(biglist, out / "big.exe", tty=True)
        fixed = one[1]  # one worker and everything else: an upper bound of the fixed part
        print(f"   {a.big_mb} MB payload: -j 1 {one[0]:.1f} s, {one[1] / 1024:.0f} MB peak (the fixed part "
              f"and one worker); -j {cores} {r[0]:.1f} s ({r[5]:.1f} s CPU), {r[1] / 1024:.0f} MB peak "
              f"(goal < {(bound_kb + fixed) / 1024:.0f} MB: {verdict(r[1] < bound_kb + fixed)}); "
              f"output {'identical' if one[3] == r[3] else 'DIFFERENT'}")
        if cores > 1:
            per = (r[1] - one[1]) / (cores - 1) / 1024
            print(f"   each further worker {per:.1f} MB = {per / (piece >> 20):.1f} x piece; "
                  f"the fixed part {(one[1] / 1024 - per):.0f} MB")
        print(f"   the progress bar showed {len(r[4])} distinct percentages "
              f"({min(r[4], default=0)} to {max(r[4], default=0)}): {verdict(len(r[4]) > 10)}")
        (out / "big.exe").unlink()

        print("\n5. size and time by level, the whole tree (default packing, -j %d)" % cores)
        print("   compressor level        bytes     seconds")
        for compressor, levels in (("zlib", range(1, 10)), ("libdeflate", range(1, 13))):
            for level in levels:
                r = b.build(tree, out / "level.exe", "--compressor", compressor, "--level", str(level))
                print(f"   {compressor:10} {level:5} {r[2]:>12,} {r[0]:9.2f}")

    if a.wine:
        sys.path.insert(0, str(ROOT / "tests" / "e2e" / "harness"))
        os.environ.setdefault("TARN_BUILD_DIR", str(ROOT / "build"))
        import tarnwine
        print("\n6. install under Wine (silent), the whole tree")
        with tarnwine.WineEnv("pack-bench") as env:
            for label, options in (("one member per file", PER_FILE), ("solid and shared", [])):
                # Not "bench": Windows names ignore case, so C:\Bench would be
                # this folder, and every install after the first one over the last.
                folder = env.c_drive / "packages"
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir()
                b.build(tree, folder / "setup.exe", *options)
                times = []
                for _ in range(3):
                    shutil.rmtree(env.c_drive / "Bench", ignore_errors=True)
                    r = env.run(folder / "setup.exe", args=b"/S", timeout=600)
                    if r.exit_code != 0:
                        raise SystemExit(f"install failed: {r}")
                    times.append(r.seconds)
                print(f"   {label:22} {min(times):.2f} s (best of 3: {', '.join(f'{t:.2f}' for t in times)})")
    codecs(a, b, corpus, tree, out, cores)
    return 0


def peer_build(peer, corpus, out, compressor):
    """The peer's package of the corpus folder, with `compressor` ("zlib",
    "/SOLID lzma"); (seconds, size), or None without the peer."""
    if not shutil.which(peer):
        return None
    script = out / f"peer-{compressor.replace('/', '').replace(' ', '-')}.nsi"
    script.write_text(f"""Unicode true
SetCompressor {compressor}
OutFile "{out / (script.stem + '.exe')}"
InstallDir "C:\\PeerBench"
RequestExecutionLevel user
SilentInstall silent
Section
SetOutPath $INSTDIR
File /r "{corpus}{os.sep}*"
SectionEnd
""")
    start = time.monotonic()
    r = subprocess.run([shutil.which(peer), "-V1", str(script)], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        raise SystemExit(f"{peer} failed: {r.stdout[-2000:]}{r.stderr[-2000:]}")
    package = out / (script.stem + ".exe")
    return seconds, package.stat().st_size, package


def codecs(a, b, corpus, tree, out, cores):
    load = os.getloadavg()
    print(f"\n7. payload codecs, the whole tree, {cores} cores (load average "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f} at the start)")
    deflate = b.build(tree, out / "codec-deflate.exe", "--codec", "deflate")
    lz = b.build(tree, out / "codec-lzma.exe", "--codec", "lzma")
    lz1 = b.build(tree, out / "codec-lzma-j1.exe", "--codec", "lzma", "-j", "1")
    lz4 = b.build(tree, out / "codec-lzma-j4.exe", "--codec", "lzma", "-j", "4")
    same = lz[3] == lz1[3] == lz4[3]
    layout = json.loads(subprocess.run([str(a.tarn), "inspect", "--json", str(out / "codec-lzma.exe")],
                                       capture_output=True, text=True, check=True).stdout)["payloads"]["layout"]
    kinds = {}
    for m in layout:
        key = f"{m['kind']} {m['codec']}"
        kinds[key] = kinds.get(key, 0) + 1
    print(f"   tarn deflate {deflate[2]:>12,} B  {deflate[0]:6.2f} s ({deflate[5]:.1f} s CPU)")
    print(f"   tarn lzma    {lz[2]:>12,} B  {lz[0]:6.2f} s ({lz[5]:.1f} s CPU); -j 1 {lz1[0]:.2f} s, -j 4 "
          f"{lz4[0]:.2f} s; output for -j 1, 4, {cores} {'identical' if same else 'DIFFERENT'}; "
          f"peak {lz[1] / 1024:.0f} MB")
    print(f"   its members: {', '.join(f'{n} {k}' for k, n in sorted(kinds.items()))} "
          f"(deflate beside lzma: stored, incompressible)")
    # A nearly equal file is kept as its difference only where that is
    # smaller, so the default is never larger than without differences.
    for label, codec, built in (("deflate", "deflate", deflate), ("lzma", "lzma", lz)):
        alone = b.build(tree, out / f"codec-{codec}-nosimilar.exe", "--codec", codec, "--no-similar")
        print(f"   {label:7} --no-similar {alone[2]:>12,} B: the differences take {alone[2] - built[2]:,} "
              f"bytes off (goal >= 0: {verdict(alone[2] >= built[2])})")
        (out / f"codec-{codec}-nosimilar.exe").unlink()
    peer_zlib = peer_build(a.peer, corpus, out, "zlib")
    peer_lzma = peer_build(a.peer, corpus, out, "/SOLID lzma")
    if peer_lzma:
        print(f"   peer zlib    {peer_zlib[1]:>12,} B  {peer_zlib[0]:6.2f} s")
        print(f"   peer lzma    {peer_lzma[1]:>12,} B  {peer_lzma[0]:6.2f} s (solid)")
        ratio = lz[2] / peer_lzma[1]
        print(f"   size: tarn lzma is {ratio:.3f} x the peer's solid LZMA package "
              f"(goal <= 1: {verdict(ratio <= 1)}; aim 0.95: {verdict(ratio <= 0.95)})")
        print(f"   build: {lz[0] / deflate[0]:.2f} x tarn's Deflate build (goal <= 1.5: "
              f"{verdict(lz[0] <= 1.5 * deflate[0])}), {peer_lzma[0] / lz[0]:.1f} x faster than the "
              f"peer's (goal >= 5: {verdict(peer_lzma[0] >= 5 * lz[0])})")
    else:
        print(f"   no {a.peer}: the peer's packages are not made (apt-get install nsis)")
    if not a.quick:
        print("   tarn lzma by level (default packing)      bytes     seconds  CPU seconds")
        for level in range(1, 10):
            r = b.build(tree, out / "level.exe", "--codec", "lzma", "--level", str(level))
            print(f"   level {level:2}                     {r[2]:>16,} {r[0]:9.2f} {r[5]:9.1f}")
        print("   tarn lzma by solid bound (level 6)        bytes     seconds")
        for solid in (4 << 20, 8 << 20, 16 << 20, 20 << 20, 24 << 20, 32 << 20):
            r = b.build(tree, out / "solid.exe", "--codec", "lzma", "--solid", str(solid))
            print(f"   --solid {solid >> 20:3} MB                 {r[2]:>16,} {r[0]:9.2f} {r[5]:9.1f}")
    if a.wine:
        sys.path.insert(0, str(ROOT / "tests" / "e2e" / "harness"))
        os.environ.setdefault("TARN_BUILD_DIR", str(ROOT / "build"))
        import tarnwine
        print("   silent install under Wine, best of 3, the packages in turn (each round runs every one once)")
        empty = out / "codec-empty.json"
        empty.write_text('{"payloads": []}')
        b.build(str(empty), out / "codec-empty.exe", "--codec", "lzma")
        # label, package, target, environment (TARN_RUNTIME_WORKERS=1: none read ahead)
        packages = [("tarn empty", out / "codec-empty.exe", "C:\\Bench", None),
                    ("tarn deflate", out / "codec-deflate.exe", "C:\\Bench", None),
                    ("tarn lzma", out / "codec-lzma.exe", "C:\\Bench", None),
                    ("lzma 4 workers", out / "codec-lzma.exe", "C:\\Bench", {"TARN_RUNTIME_WORKERS": "4"}),
                    ("lzma no workers", out / "codec-lzma.exe", "C:\\Bench", {"TARN_RUNTIME_WORKERS": "1"})]
        if peer_lzma:
            packages += [("peer zlib", peer_zlib[2], "C:\\PeerBench", None),
                         ("peer lzma", peer_lzma[2], "C:\\PeerBench", None)]
        times = {label: [] for label, *_ in packages}
        with tarnwine.WineEnv("pack-bench-codecs") as env:
            folder = env.c_drive / "packages"  # not C:\Bench (see section 6)
            folder.mkdir(exist_ok=True)
            for k, (label, package, *_) in enumerate(packages):
                shutil.copyfile(package, folder / f"setup{k}.exe")
            for _ in range(3):
                for k, (label, package, target, extra) in enumerate(packages):
                    shutil.rmtree(env.c_drive / target[3:], ignore_errors=True)
                    os.sync()  # the last run's writing back is not this one's
                    r = env.run(folder / f"setup{k}.exe", args=b"/S", timeout=900, env=extra)
                    if r.exit_code != 0:
                        raise SystemExit(f"{label}: install failed: {r}")
                    times[label].append(r.seconds)
        best = {label: min(t) for label, t in times.items()}
        for label, t in times.items():
            print(f"   {label:15} {best[label]:.2f} s ({', '.join(f'{x:.2f}' for x in t)})")
        load = os.getloadavg()
        print(f"   load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} at the end")
        ratio = best["tarn lzma"] / best["tarn deflate"]
        print(f"   install: tarn lzma {ratio:.2f} x tarn deflate (goal <= 1: {verdict(ratio <= 1)}; "
              f"aim 0.7: {verdict(ratio <= 0.7)})", end="")
        if "peer lzma" in best:
            print(f", {best['peer lzma'] / best['tarn lzma']:.1f} x faster than the peer's LZMA "
                  f"(goal >= 2: {verdict(best['peer lzma'] >= 2 * best['tarn lzma'])})")
        else:
            print()


if __name__ == "__main__":
    sys.exit(main())
