#!/usr/bin/env python3
"""pack_bench's own checks, offline (nothing is downloaded): the .NET
tree's copy of an unpacked folder, its package choice as far as this
machine's package lists know it, and section 7 on a tiny mixed tree with
the tool of this build (TARN, TARN_STUB, TARN_SAMPLE_RUNTIME)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pack_bench  # noqa: E402


class CopyTreeResolved(unittest.TestCase):
    def test_links_become_copies_of_what_they_name_inside_the_root(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, out = Path(tmp) / "root", Path(tmp) / "out"
            lib = root / "usr" / "lib"
            (lib / "a").mkdir(parents=True)
            (lib / "b").mkdir()
            (lib / "c").mkdir()
            (lib / "a" / "real.dll").write_bytes(b"MZ real")
            (root / "etc").mkdir()
            (root / "etc" / "outside.txt").write_text("beside usr/lib")
            outside = Path(tmp) / "host.txt"  # exists, but not inside the root
            outside.write_text("host")
            links = {
                "b/relative.dll": "../a/real.dll",
                "b/absolute.dll": "/usr/lib/a/real.dll",  # read inside the root
                "b/chain.dll": "relative.dll",
                "b/etc.txt": "/etc/outside.txt",  # inside the root, outside usr/lib
                "b/dangling.dll": "../a/none.dll",
                "b/host.txt": str(outside),  # read inside the root: not there
                "b/escape.txt": "../../../../host.txt",  # out of the root
                "b/loop": "loop",
                "d": "a",  # a folder
            }
            for name, target in links.items():
                os.symlink(target, lib / name)
            (lib / "c" / "Name.txt").write_text("first")
            (lib / "c" / "name.txt").write_text("second")
            out.mkdir()
            copied, dropped = pack_bench.copy_tree_resolved(root, Path("usr/lib"), out)
            got = {str(p.relative_to(out)): p.read_bytes() for p in sorted(out.rglob("*")) if p.is_file()}
            self.assertEqual(got, {
                "a/real.dll": b"MZ real",
                "b/absolute.dll": b"MZ real",
                "b/chain.dll": b"MZ real",
                "b/etc.txt": b"beside usr/lib",
                "b/relative.dll": b"MZ real",
                "c/Name.txt": b"first",
            })
            self.assertFalse(any(p.is_symlink() for p in out.rglob("*")))
            self.assertEqual((copied, dropped), (4, 5))


class DotnetPackages(unittest.TestCase):
    def test_the_choice_from_this_machines_package_lists(self):
        known = subprocess.run(["apt-cache", "show", "--no-all-versions", pack_bench.DOTNET_ROOT],
                               capture_output=True, text=True) if shutil.which("apt-cache") else None
        if not known or known.returncode != 0 or not known.stdout.strip():
            self.skipTest(f"apt-cache does not know {pack_bench.DOTNET_ROOT}")
        packages = pack_bench.dotnet_packages()
        names = [n for n, _ in packages]
        self.assertEqual(names, sorted(set(names)))
        # The class libraries, the GAC tool and the reference assemblies;
        # nothing with machine code (the runtime itself is amd64).
        for name in ("mono-devel", "mono-4.0-gac", "libmono-corlib4.5-cil", "libmono-system4.0-cil"):
            self.assertIn(name, names)
        for name in ("mono-runtime-sgen", "libmonosgen-2.0-1", "libc6", "mono-complete"):
            self.assertNotIn(name, names)
        self.assertTrue(all(re.search("mono|cil", n) and v for n, v in packages))


class SectionSeven(unittest.TestCase):
    def test_codecs_on_a_tiny_mixed_tree(self):
        tools = [os.environ.get(k) for k in ("TARN", "TARN_STUB", "TARN_SAMPLE_RUNTIME")]
        if not all(tools):
            self.skipTest("TARN, TARN_STUB and TARN_SAMPLE_RUNTIME name this build's tool")
        with tempfile.TemporaryDirectory() as work:
            r = subprocess.run([sys.executable, str(Path(pack_bench.__file__)), "--codecs-only", "--quick",
                                "--tarn", tools[0], "--stub", tools[1], "--runtime", tools[2],
                                "--work", work, "--doc-mb", "1", "--dll-mb", "2", "--random-mb", "1",
                                "--peer", str(Path(work) / "no-peer")],
                               capture_output=True, text=True, timeout=600)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("output for -j 1, 4,", r.stdout)
            self.assertRegex(r.stdout, r"output for -j 1, 4, \d+ identical")
            for codec in ("deflate", "lzma"):
                self.assertRegex(r.stdout, rf"{codec} +--no-similar +[\d,]+ B: .*\(goal >= 0: met\)")
            self.assertIn("the peer's packages are not made", r.stdout)


if __name__ == "__main__":
    unittest.main()
