#!/usr/bin/env python3
"""The Debian package of tarn, as a user gets it: CPack makes the .deb from
this build tree, `dpkg -x` unpacks it into a scratch root, and the tarn in
that root builds, verifies and extracts a package with the stub and the
sample runtime it finds in its own share/tarn/."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CPACK = os.environ["CPACK"]
CPACK_CONFIG = os.environ["CPACK_CONFIG"]
VERSION = os.environ["TARN_VERSION"]
BUILT_STUB = os.environ["BUILT_STUB"]
BUILT_RUNTIME = os.environ["BUILT_RUNTIME"]
MAX_TOOL_SIZE = 3 << 20  # 2.2 MB with shortcuts, registry values, the Path and the runtime's texts


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120, **kw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarn-package-test-")
        r = run(CPACK, "--config", CPACK_CONFIG, "-G", "DEB", "-B", os.path.join(cls.dir, "cpack"))
        if r.returncode != 0:
            shutil.rmtree(cls.dir, True)
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        debs = [f for f in os.listdir(os.path.join(cls.dir, "cpack")) if f.endswith(".deb")]
        cls.deb = os.path.join(cls.dir, "cpack", debs[0]) if len(debs) == 1 else None
        cls.root = os.path.join(cls.dir, "root")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def setUp(self):
        self.assertIsNotNone(self.deb, "cpack made no single .deb")
        if not os.path.isdir(self.root):
            r = run("dpkg", "-x", self.deb, self.root)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.tool = os.path.join(self.root, "usr", "bin", "tarn")
        self.share = os.path.join(self.root, "usr", "share", "tarn")

    def test_control_fields_and_layout(self):
        self.assertEqual(os.path.basename(self.deb).split("_")[:2], ["tarn", VERSION])
        r = run("dpkg-deb", "-f", self.deb, "Package", "Version", "Depends")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Package: tarn\n", r.stdout)
        self.assertIn(f"Version: {VERSION}\n", r.stdout)
        self.assertIn("libdeflate", r.stdout)  # found by dpkg-shlibdeps
        self.assertIn("libxtst", r.stdout.lower())  # tarn try's key presses
        r = run("dpkg-deb", "-f", self.deb, "Recommends")
        self.assertEqual(r.stdout.strip(), "wine, wine32, xvfb")  # one field: no name
        files = sorted(os.path.relpath(os.path.join(d, f), self.root)
                       for d, _, names in os.walk(self.root) for f in names)
        self.assertEqual(files, ["usr/bin/tarn", "usr/include/tarn/tarn_runtime.h",
                                 "usr/share/tarn/runtime.dll", "usr/share/tarn/stub.exe"])
        self.assertEqual(read(os.path.join(self.share, "stub.exe")), read(BUILT_STUB))
        self.assertEqual(read(os.path.join(self.share, "runtime.dll")), read(BUILT_RUNTIME))

    def test_tool_is_stripped_small_and_knows_its_version(self):
        data = read(self.tool)
        self.assertLess(len(data), MAX_TOOL_SIZE)
        for section in (b".debug_info", b".symtab"):
            self.assertNotIn(section, data)
        for flag in ("--version", "-V"):
            r = run(self.tool, flag)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith(f"tarn {VERSION}"), r.stdout)

    def test_installed_tool_builds_and_verifies_with_what_it_ships(self):
        work = os.path.join(self.dir, "work")
        os.makedirs(work)
        payload = os.path.join(work, "notes.txt")
        text = "".join(f"line {i} of the installed tool's package\n" for i in range(3000))
        with open(payload, "w") as f:
            f.write(text)
        pkg = os.path.join(work, "setup.exe")
        # A clean environment: nothing but the unpacked root points at the files.
        env = {"PATH": "/usr/bin:/bin"}
        r = run(self.tool, "build", "-o", pkg, "--target", r"C:\Notes", "--payload", payload,
                cwd=work, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("stub file    " + os.path.join(self.share, "stub.exe") + "\n", r.stdout)
        self.assertIn("runtime file " + os.path.join(self.share, "runtime.dll") + "\n", r.stdout)
        # The package starts with the shipped stub; only the PE checksum,
        # which covers the whole package, differs.
        stub = read(os.path.join(self.share, "stub.exe"))
        checksum = struct.unpack_from("<I", stub, 0x3C)[0] + 24 + 64
        def without_checksum(b):
            return b[:checksum] + bytes(4) + b[checksum + 4:]
        self.assertEqual(without_checksum(read(pkg)[:len(stub)]), without_checksum(stub))
        r = run(self.tool, "verify", pkg, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = os.path.join(work, "x")
        r = run(self.tool, "extract", pkg, "-C", out, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        extracted = {os.path.relpath(os.path.join(d, f), out): read(os.path.join(d, f))
                     for d, _, names in os.walk(out) for f in names}
        self.assertEqual(extracted.get("runtime.dll"), read(BUILT_RUNTIME))
        got = [v for k, v in extracted.items() if k.endswith("notes.txt")]
        self.assertEqual(got, [text.encode()], sorted(extracted))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
