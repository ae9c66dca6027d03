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
from test_tool import TARN, ToolTest, run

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

    def real_args(self, out="pkg.exe", payloads=None):
        args = ["build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\Apps\T", "-o", self.path(out)]
        for p in self.payloads if payloads is None else payloads:
            args += ["--payload", p]
        return args

    def real_split(self, room):
        """The --split size of build_real that leaves `room` bytes of the
        payloads in the first file (tarnpkg.first_volume)."""
        return tarnpkg.first_volume([TARN, *self.real_args()], room)

    def build_real(self, *extra, out="pkg.exe", expect=0, payloads=None):
        r = run(*self.real_args(out, payloads), *extra)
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
        self.assertIn(b'level="asInvoker"/>', text)
        self.assertNotIn(b"dpiAware", text)
        # Windows 7 to 10/11 (a Vista entry would only name the context an
        # application gets without any).
        self.assertEqual(text.count(b"<supportedOS "), 4)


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
        # An odd size: the first file ends inside the data, on no multiple of
        # 8; the data fills the second file and part of a third.
        split = self.real_split(4000) | 1
        self.payloads = [self.write("big.bin", os.urandom(2 * split + 1))]
        pkg = self.build_real("--split", str(split))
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

    def test_certificate_table_must_be_whole_entries(self):
        # The directory's size (and so the length check) made to cover
        # bytes that are no entry of the table: refused by inspect and
        # verify; a well-formed entry added the same way is taken.
        pkg = self.build_real()
        self.sign(pkg)
        data = read(pkg)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        directory = pe + 24 + 96 + 4 * 8
        offset, size = struct.unpack_from("<II", data, directory)
        first = struct.unpack_from("<I", data, offset)[0]

        def changed(tail=b"", grow=0, first_length=None):
            b = bytearray(data + tail)
            struct.pack_into("<I", b, directory + 4, size + grow)
            if first_length is not None:
                struct.pack_into("<I", b, offset, first_length)
            return bytes(b)

        entry = struct.pack("<IHH", 13, 0x200, 2) + b"extra"   # 13 bytes, padded to 16
        cases = [
            # (label, file, refused, what the refusal names)
            ("bytes appended, size enlarged over them", changed(b"\0" * 16, 16), True, "holds no certificate"),
            ("bytes appended that claim more", changed(b"\xff" * 16, 16), True, "more than"),
            ("appended 4 bytes: size not a multiple of 8", changed(b"\0" * 4, 4), True, "multiple of 8"),
            ("first entry's length 0", changed(first_length=0), True, "holds no certificate"),
            ("first entry's length past the table (would wrap)", changed(first_length=0xFFFFFFF8), True,
             "more than"),
            ("first entry's length short of the table", changed(first_length=first - 8 if first % 8 == 0
                                                                else first // 8 * 8 - 8), True, "entry at offset"),
            ("a second whole entry appended", changed(entry + b"\0" * 3, 16), False, None),
        ]
        for label, content, refused, why in cases:
            with self.subTest(label):
                bad = self.write("cert.exe", content)
                for command in (["verify"], ["inspect"], ["inspect", "--json"]):
                    r = run(*command, bad)
                    if refused:
                        self.assertEqual(r.returncode, 1, (command, r.stdout, r.stderr))
                        self.assertIn("not whole entries", r.stderr)
                        self.assertIn(why, r.stderr)
                    else:
                        self.assertEqual(r.returncode, 0, (command, r.stdout, r.stderr))

    def test_unsigned_package_one_byte_longer_fails(self):
        pkg = self.build_real()
        bad = self.write("bad.exe", read(pkg) + b"\0")
        r = run("verify", bad)
        self.assertEqual(r.returncode, 1)
        self.assertIn("entry 13 says %d" % os.path.getsize(pkg), r.stderr)

    def test_signature_on_a_split_package_is_refused_by_verify(self):
        self.payloads = [self.write("big.bin", os.urandom(60000))]
        # A multiple of 8: the signature's table starts where entry 13 says
        # the file ends, and only the split is wrong.
        pkg = self.build_real("--split", str((self.real_split(4000) + 7) & ~7))
        self.sign(pkg)
        r = run("verify", pkg)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("split package", r.stdout + r.stderr)


icon_file = tarnpkg.icon_file
bitmap32 = tarnpkg.icon_bitmap32
bitmap4 = tarnpkg.icon_bitmap4


def resources(path):
    pe = pefile.PE(path)
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(t.id, n.id)] = pe.get_data(d.OffsetToData, d.Size)
    return pe, out


class Resources(ImageTest):
    def manifest_level(self, path):
        _, res = resources(path)
        text = res[(RT_MANIFEST, 1)].decode()
        start = text.index('requestedExecutionLevel level="') + len('requestedExecutionLevel level="')
        return text[start:text.index('"', start)]

    def test_execution_level_given_or_chosen(self):
        # (options, target, level, what the summary says)
        cases = [
            ([], r"C:\Apps\T", "asInvoker", "chosen"),
            ([], r"C:\Program Files\T", "requireAdministrator", "chosen"),
            ([], r"%ProgramFiles%\T", "requireAdministrator", "chosen"),
            (["--execution-level", "highestAvailable"], r"C:\Program Files\T", "highestAvailable", "given"),
            (["--execution-level", "asInvoker"], r"C:\Windows\T", "asInvoker", "given"),
        ]
        for options, target, level, how in cases:
            with self.subTest(target=target, options=options):
                out = self.path("lvl.exe")
                r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", target, "--payload",
                        self.payloads[0], "-o", out, *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.manifest_level(out), level)
                self.assertIn(f"execution level {level} ({how}", r.stdout)
                self.assertTrue(checksum_ok(out))
        # The manifest key, and a script given as is: nothing to judge.
        script = self.write("script.txt", b"my runtime's own script\n")
        manifest = self.write("m.json", json.dumps({"execution_level": "requireAdministrator"}))
        r = run("build", manifest, "--stub", STUB, "--runtime", SAMPLE, "--script", script, "-o", self.path("m.exe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.manifest_level(self.path("m.exe")), "requireAdministrator")
        r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--script", script, "-o", self.path("s.exe"))
        self.assertEqual(self.manifest_level(self.path("s.exe")), "asInvoker")
        r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--script", script, "-o", self.path("x.exe"),
                "--execution-level", "root")
        self.assertEqual(r.returncode, 2)

    def test_version_block_from_options_and_manifest(self):
        # A small icon of one's own (a PNG) and a few short fields: what the
        # room holds beside the stub's code (tools/README.md, the room).
        ico = self.write("small.ico", icon_file([(16, bitmap32(16))]))
        pkg = self.build_real("--product-name", "Caf\u00e9", "--product-version", "2.5",
                              "--copyright", "\u00a9 Me", "--icon", ico)
        pe, _ = resources(pkg)
        strings = {k.decode(): v.decode() for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo"
                   for t in fi.StringTable for k, v in t.entries.items()}
        self.assertEqual(strings, {"ProductName": "Caf\u00e9", "ProductVersion": "2.5",
                                   "LegalCopyright": "\u00a9 Me"})
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020005, 0))
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0, 0), "no file version: 0.0.0.0")
        self.assertTrue(checksum_ok(pkg))
        r = run("verify", pkg)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        manifest = self.write("v.json", json.dumps({"version": {"file_version": "1.2.3.4", "description": "Tool"}}))
        # Too many fields beside the stub's own icon: refused with the sizes.
        r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "-o", self.path("full.exe"),
                "--payload", self.payloads[0], "--product-name", "P" * 200, "--company", "C" * 200,
                "--description", "D" * 200, "--copyright", "R" * 200)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertRegex(r.stderr, r"the resources \(\d+ bytes: icon 164, manifest \d+, version block \d+, "
                                   r"directories and alignment \d+\) do not fit in the \d+ bytes before 0x00003A00")
        r = run("build", manifest, "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T",
                "--payload", self.payloads[0], "-o", self.path("v.exe"), "--icon", ico)
        self.assertEqual(r.returncode, 0, r.stderr)
        pe, _ = resources(self.path("v.exe"))
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00030004))
        # Without version values the package has none, as the stub.
        _, res = resources(self.build_real())
        self.assertNotIn((16, 1), res)
        for bad in ("1.2.3.4.5", "x", "70000"):
            r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "-o", self.path("b.exe"),
                    "--payload", self.payloads[0], "--file-version", bad)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("is not a version", r.stderr)

    def test_icon_images_fitted_largest_dropped_first(self):
        ico = self.write("app.ico", icon_file([(16, bitmap32(16)), (64, bitmap32(64, noisy=True)),
                                               (32, bitmap32(32)), (16, bitmap4(16)), (48, bitmap32(48, noisy=True)),
                                               (32, bitmap4(32))]))
        pkg = self.build_real("--icon", ico)
        pe, res = resources(pkg)
        group = res[(14, 108)]
        count = struct.unpack_from("<H", group, 4)[0]
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        # The noisy 64 x 64 image (16 KB as a bitmap, 13 KB as PNG) does not
        # fit, nor then the noisy 48 x 48 one (7 KB as PNG), nor the
        # 744-byte 32 x 32 bitmap of 16 colours, nor the 296-byte 16 x 16 one.
        self.assertEqual([(w, h, bits) for w, h, _, _, _, bits, _, _ in entries],
                         [(16, 16, 32), (32, 32, 32)])
        for w, h, _, _, planes, bits, size, ident in entries:
            image = res[(3, ident)]
            self.assertEqual(len(image), size)
            if bits == 32:
                # A flat 32-bit image is stored PNG-compressed, far smaller.
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                self.assertLess(size, 300)
            else:
                self.assertEqual(struct.unpack_from("<I", image)[0], 40, "a 16-colour image stays a bitmap")
        r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "--payload", self.payloads[0],
                "-o", self.path("i.exe"), "--icon", ico)
        dropped = [line.split("dropped ")[1].split(",")[0] for line in r.stdout.splitlines() if "dropped" in line]
        self.assertEqual(dropped, ["64x64 32-bit PNG", "48x48 32-bit PNG", "32x32 4-bit", "16x16 4-bit"],
                         "largest first")
        self.assertRegex(r.stdout, r"resources: \d+ of \d+ bytes before 0x00003A00")
        self.assertTrue(checksum_ok(pkg))
        self.assertEqual(run("verify", pkg).returncode, 0)

    def test_icon_group_gives_each_images_own_size(self):
        # The directory of the file says 1 x 1 and 0 (256) for 8 x 8 and
        # 24 x 24 images; the group entries say what the images hold.
        ico = self.write("wrong.ico", icon_file([(1, bitmap32(8)), (0, tarnpkg.png(24, 24, [bytes(96)] * 24))]))
        pkg = self.build_real("--icon", ico)
        _, res = resources(pkg)
        group = res[(14, 108)]
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(2)]
        self.assertEqual([(w, h) for w, h, *_ in entries], [(8, 8), (24, 24)])

    def test_stub_whose_resources_are_not_alone_is_left_as_it_is(self):
        # An older layout: the resource directory covers the whole last
        # section, imports and data after the tree.  Rewriting would
        # overwrite them: the build copies the stub, and refuses --icon.
        pe = pefile.PE(STUB)
        last = pe.sections[-1]
        extra = 16  # within the section's last block: its raw size stays
        data = bytearray(read(STUB))
        end = last.PointerToRawData + last.Misc_VirtualSize
        data[end:end + extra] = b"\x55" * extra
        struct.pack_into("<I", data, last.get_file_offset() + 8, last.Misc_VirtualSize + extra)
        rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
        struct.pack_into("<I", data, rsrc.get_file_offset() + 4, rsrc.Size + extra)
        older = self.write("older.exe", bytes(data))
        out = self.path("o.exe")
        r = run("build", "--stub", older, "--runtime", SAMPLE, "--target", r"C:\Program Files\T",
                "--payload", self.payloads[0], "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("execution level", r.stdout)
        self.assertEqual(read(out)[700:len(data)], bytes(data[700:]), "the stub copied as it is")
        r = run("build", "--stub", older, "--runtime", SAMPLE, "--target", r"C:\T",
                "--payload", self.payloads[0], "-o", out, "--icon", self.write("s.ico", icon_file([(16, bitmap32(16))])))
        self.assertEqual(r.returncode, 1)
        self.assertIn("other data follows the resources", r.stderr)

    def test_icon_that_cannot_fit_is_refused_with_the_room(self):
        ico = self.write("big.ico", icon_file([(64, bitmap32(64, noisy=True)), (48, bitmap32(48, noisy=True))]))
        out = self.path("big.exe")
        r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "--payload", self.payloads[0],
                "-o", out, "--icon", ico)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertRegex(r.stderr, r"room for \d{3,4} bytes of icon images before 0x00003A00, and the smallest "
                                   r"image \(48x48 32-bit( PNG)?, (\d+) bytes\) needs \2")
        self.assertFalse(os.path.exists(out))
        # Sizes past an icon's 256 x 256, checked before anything is decoded
        # (the first would take 4 GB): the image, its size and the limit named.
        past = [
            ("PNG header", tarnpkg.png(32768, 32767), "image 1 is a PNG, but its header says 32768 x 32767"),
            ("PNG one wider", tarnpkg.png(257, 16), "image 1 is a PNG, but its header says 257 x 16 pixels; an icon image is at most 256 x 256"),
            ("bitmap header", tarnpkg.icon_bitmap32(16, height=2 * 40000), "image 2 is a bitmap of 16 x 40000"),
            ("bitmap wider", tarnpkg.bitmap_info(70000, 32, 8) + bytes(64), "image 2 is a bitmap of 70000 x 16 pixels"),
        ]
        for name, image, message in past:
            with self.subTest(name):
                images = [(16, image)] if name.startswith("PNG") else [(16, bitmap32(16)), (16, image)]
                r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "-o", out,
                        "--payload", self.payloads[0], "--icon", self.write("past.ico", icon_file(images)))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("past.ico: " + message, r.stderr)
                self.assertFalse(os.path.exists(out))
        # Entries sharing bytes (each would be copied: 2,000 entries naming
        # the same 3 MB took 21 GB), or lying in the directory.
        image = bitmap32(16)
        two = icon_file([(16, image), (16, image)])
        shared = two[:6 + 16 + 12] + two[6 + 12:6 + 16] + two[6 + 32:6 + 32 + len(image)]
        inside = two[:6 + 16 + 12] + struct.pack("<I", 6) + two[6 + 32:]
        for name, data, message in [("shared", shared, "past.ico: image 2 overlaps image 1"),
                                    ("inside the directory", inside, "past.ico: image 2 lies outside the file")]:
            with self.subTest(name):
                r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "-o", out,
                        "--payload", self.payloads[0], "--icon", self.write("past.ico", data))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
        for bad in (b"not an icon", struct.pack("<HHH", 0, 1, 0), struct.pack("<HHH", 0, 1, 1) + bytes(16)):
            r = run("build", "--stub", STUB, "--runtime", SAMPLE, "--target", r"C:\T", "-o", out,
                    "--payload", self.payloads[0], "--icon", self.write("bad.ico", bad))
            self.assertEqual(r.returncode, 1, bad)
            self.assertIn("bad.ico", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
