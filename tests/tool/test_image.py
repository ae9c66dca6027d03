"""What `tarn build` does to its copy of the stub, and how `inspect` and
`verify` judge a signature, on packages built from the real stub.exe and
read back with pefile.  Run by ctest: TARN names the tool, TARN_STUB the
stub, TARN_SAMPLE_RUNTIME the sample runtime.

    python3 test_image.py [TestCaseName ...]
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import pefile

import tarnpkg
from tarnpkg import DATA_OFFSET, read
from test_tool import ToolTest, run

STUB = os.environ.get("TARN_STUB", "stub.exe")
SAMPLE = os.environ.get("TARN_SAMPLE_RUNTIME", "runtime.dll")
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000
RT_MANIFEST = 24


def entry13(path):
    return struct.unpack_from("<I", read(path), DATA_OFFSET + 25 + 4 * 13)[0]


def checksum_ok(path):
    pe = pefile.PE(path, fast_load=True)
    try:
        return pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    finally:
        pe.close()


class ImageTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.payloads = [self.write("a.txt", b"hello\n"), self.write("noise.bin", os.urandom(40000))]

    def build_real(self, *extra, out="pkg.exe", expect=0, payloads=None):
        args = ["build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\Apps\T", "-o", self.path(out)]
        for p in self.payloads if payloads is None else payloads:
            args += ["--payload", p]
        r = run(*args, *extra)
        self.assertEqual(r.returncode, expect, r.stdout + r.stderr)
        return self.path(out)


class StubImage(ImageTest):
    def test_stub_headers(self):
        pe = pefile.PE(STUB)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
        self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE)
        # The resources are the last thing in the image.
        last = pe.sections[-1]
        rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
        self.assertEqual(rsrc.VirtualAddress + rsrc.Size, last.VirtualAddress + last.Misc_VirtualSize)
        self.assertFalse(last.Characteristics & 0x80000000, "the resources are not writable")
        manifests = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_MANIFEST]
        self.assertEqual(len(manifests), 1)
        leaf = manifests[0].directory.entries[0].directory.entries[0].data.struct
        text = pe.get_data(leaf.OffsetToData, leaf.Size)
        self.assertIn(b'level="asInvoker" uiAccess="false"', text)
        self.assertNotIn(b"dpiAware", text)
        self.assertEqual(text.count(b"<supportedOS "), 5)


class ChecksumAndPadding(ImageTest):
    def test_single_file_packages_end_on_eight_bytes(self):
        for n in range(8):
            with self.subTest(extra_bytes=n):
                self.payloads = [self.write("p.bin", b"x" * n + os.urandom(300))]
                pkg = self.build_real("--level", "0")
                data = read(pkg)
                self.assertEqual(len(data) % 8, 0)
                self.assertEqual(entry13(pkg), len(data), "entry 13 counts the padding")
                self.assertTrue(checksum_ok(pkg))
                parsed = tarnpkg.read_package(pkg)
                self.assertLess(parsed["padding"], 8)
                r = run("verify", pkg)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn("follow the last payload", r.stdout)

    def test_split_packages_are_not_padded(self):
        self.payloads = [self.write("big.bin", os.urandom(90001))]
        pkg = self.build_real("--split", "30001")
        volumes = sorted(p for p in os.listdir(self.dir) if p.startswith("pkg.w"))
        self.assertGreaterEqual(len(volumes), 2)
        self.assertEqual(entry13(pkg), os.path.getsize(pkg))
        self.assertTrue(checksum_ok(pkg))
        # The independent reader insists that nothing follows the last member.
        tarnpkg.read_package(pkg, [self.path(v) for v in volumes])
        sizes = [os.path.getsize(pkg)] + [os.path.getsize(self.path(v)) for v in volumes]
        self.assertNotEqual([s % 8 for s in sizes], [0] * len(sizes), "the cuts fall where the data is")


class Signatures(ImageTest):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="tarn-keys-")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=tarn test signer", "-addext", "keyUsage=critical,digitalSignature",
                        "-addext", "extendedKeyUsage=codeSigning",
                        "-keyout", os.path.join(cls.keys, "key.pem"), "-out", os.path.join(cls.keys, "cert.pem")],
                       check=True, capture_output=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def sign(self, path):
        out = path + ".signed"
        subprocess.run(["osslsigncode", "sign", "-certs", os.path.join(self.keys, "cert.pem"),
                        "-key", os.path.join(self.keys, "key.pem"), "-in", path, "-out", out],
                       check=True, capture_output=True, timeout=60)
        os.replace(out, path)

    def inspect(self, path):
        r = run("inspect", "--json", path)
        return r, json.loads(r.stdout)

    def test_signed_package_passes_and_changed_ones_fail(self):
        pkg = self.build_real()
        built = os.path.getsize(pkg)
        r, before = self.inspect(pkg)
        self.assertIsNone(before["certificate_table"])
        self.sign(pkg)
        data = read(pkg)
        r, j = self.inspect(pkg)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(j["certificate_table"]["offset"], built)
        self.assertEqual(j["certificate_table"]["offset"] + j["certificate_table"]["size"], len(data))
        self.assertTrue(j["certificate_table"]["in_place"])
        self.assertEqual(j["length_check"]["verdict"], "passes")
        self.assertEqual(j["after_runtime"], before["after_runtime"], "the signature is not payload data")
        r = run("verify", pkg)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("certificate table at offset %d" % built, r.stdout)
        self.assertNotIn("follow the last payload", r.stdout)
        r = run("inspect", pkg)
        self.assertIn("starts at entry 13 and ends the file", r.stdout)

        for label, changed in (("a byte appended", data + b"\0"), ("a byte cut", data[:-1])):
            with self.subTest(label):
                bad = self.write("bad.exe", changed)
                r = run("verify", bad)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("length check", r.stderr)
                self.assertIn("certificate table", r.stderr)
                r, j = self.inspect(bad)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(j["length_check"]["verdict"], "fails")

    def test_unsigned_package_one_byte_longer_fails(self):
        pkg = self.build_real()
        bad = self.write("bad.exe", read(pkg) + b"\0")
        r = run("verify", bad)
        self.assertEqual(r.returncode, 1)
        self.assertIn("entry 13 says %d" % os.path.getsize(pkg), r.stderr)

    def test_signature_on_a_split_package_is_refused_by_verify(self):
        self.payloads = [self.write("big.bin", os.urandom(60000))]
        pkg = self.build_real("--split", "30000")
        self.sign(pkg)
        r = run("verify", pkg)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("split package", r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
