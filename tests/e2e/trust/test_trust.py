#!/usr/bin/env python3
"""What a package does where today's Windows looks hard at it, under Wine.

Library planting: a uxtheme.dll (tests/win32/trust/planted.c) in the folder
the package is started from, and Wine told to prefer a library from the
application's folder over its own (as Windows does for libraries that are
not KnownDLLs).  The system loads uxtheme.dll by name once there are
windows; the stub restricts the search to the system folder first, so the
planted one never runs.  stub_noguard.exe, the same stub without that call,
shows that the test sees a planted library when it is loaded.

Signing: a package signed with osslsigncode and a self-signed code-signing
certificate made here with openssl keeps its length check: it installs as
built, and with one byte appended or cut it shows the "(CRC)" box, with no
system text after it.
"""
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

import tarnpkg
import tarnwine

from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET

PREFIX = "Could not initialize installation. "
SAMPLE = tarnwine.win32_dir() / "runtime" / "runtime.dll"
PLANTED = tarnwine.win32_dir() / "tests" / "win32" / "trust" / "uxtheme.dll"
NOGUARD = tarnwine.win32_dir() / "stub_noguard.exe"
PAYLOAD = bytes(range(256)) * 40 + b"the end\n"


def tarn(*args):
    proc = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), *map(str, args)],
                          capture_output=True, text=True, timeout=60)
    if proc.returncode:
        raise AssertionError(f"tarn {' '.join(map(str, args))}: {proc.stdout}{proc.stderr}")
    return proc.stdout


class Packages(tarnwine.WineTestCase):
    counter = 0

    def package(self, stub=None, *options):
        """A sample-runtime package in a folder of its own on C:; returns
        (package path, target folder)."""
        Packages.counter += 1
        folder = self.env.c_drive / f"dl{Packages.counter}"
        folder.mkdir()
        source = folder.parent / f"source{Packages.counter}.bin"
        source.write_bytes(PAYLOAD)
        target = self.env.c_drive / f"installed{Packages.counter}"
        package = folder / "setup.exe"
        tarn("build", "-q", "--stub", stub or tarnwine.stub_path(), "--runtime", SAMPLE,
             "--target", self.env.win_path(target), "--payload", f"{source}=data.bin",
             *options, "-o", package)
        source.unlink()
        return package, target

    def assert_installed(self, r, target):
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(r.boxes, [], r)
        self.assertEqual((target / "data.bin").read_bytes(), PAYLOAD)

    def assert_crc_box(self, r, target):
        # No system text: the length check is no system call's failure.
        self.assertEqual(r.exit_code, 241, r)   # the stub's code for a length that differs
        self.assertEqual([(b.caption, b.text) for b in r.boxes], [("Install", PREFIX + "(CRC)")], r)
        self.assertFalse(target.exists())


class PlantedLibrary(Packages):
    def run_with_planted(self, stub):
        package, target = self.package(stub)
        shutil.copyfile(PLANTED, package.parent / "uxtheme.dll")
        marker = package.parent / "planted-ran.txt"
        env = {"TARN_PLANTED_MARKER": self.env.win_path(marker),
               "WINEDLLOVERRIDES": self.env.environ()["WINEDLLOVERRIDES"] + ";uxtheme=n,b"}
        r = self.env.run(package, timeout=30, env=env, cwd=package.parent)
        return r, target, marker

    def test_a_planted_library_does_not_run(self):
        r, target, marker = self.run_with_planted(tarnwine.stub_path())
        self.assertFalse(marker.exists(), "the planted uxtheme.dll was loaded into the stub")
        # The runtime, loaded by its full path, still runs.
        self.assert_installed(r, target)

    def test_without_the_guard_the_planted_library_runs(self):
        # The control: the same run with a stub that leaves the search as it
        # was loads the planted library, so the test above can fail.
        r, target, marker = self.run_with_planted(NOGUARD)
        self.assertTrue(marker.exists(), "the planted library was not loaded even without the guard")
        self.assert_installed(r, target)


class SignedPackages(Packages):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.keys = Path(tempfile.mkdtemp(prefix="tarn-signing-"))
        cls.addClassCleanup(shutil.rmtree, cls.keys, True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=tarn test signer", "-addext", "keyUsage=critical,digitalSignature",
                        "-addext", "extendedKeyUsage=codeSigning",
                        "-keyout", cls.keys / "key.pem", "-out", cls.keys / "cert.pem"],
                       check=True, capture_output=True, timeout=60)

    def sign(self, package):
        signed = package.with_name("signed.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", self.keys / "cert.pem", "-key", self.keys / "key.pem",
                        "-n", "tarn test", "-in", package, "-out", signed], check=True, capture_output=True,
                       timeout=60)
        check = subprocess.run(["osslsigncode", "verify", "-CAfile", self.keys / "cert.pem", "-in", signed],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        signed.replace(package)
        return package

    def test_signed_package_installs_and_keeps_its_length_check(self):
        cases = [("as signed", lambda b: b, True),
                 ("one byte appended", lambda b: b + b"\0", False),
                 ("one byte cut", lambda b: b[:-1], False)]
        for label, change, installs in cases:
            with self.subTest(label):
                package, target = self.package()
                built = package.stat().st_size
                self.sign(package)
                self.assertGreater(package.stat().st_size, built, "a certificate table was appended")
                package.write_bytes(change(package.read_bytes()))
                r = self.env.run(package, timeout=30)
                if installs:
                    self.assert_installed(r, target)
                else:
                    self.assert_crc_box(r, target)

    def test_damaged_member_box_has_no_system_text(self):
        # A stored CRC that does not match: the other "(CRC)" box, after the
        # runtime file was written (exit code 1), again without the text of
        # whatever system call failed last.
        package, target = self.package()
        data = bytearray(package.read_bytes())
        sizes = struct.unpack_from("<16I", data, DATA_OFFSET + 25)
        runtime_end = DATA_OFFSET + 92 + data[DATA_OFFSET + 91] + sizes[14] + sizes[1] + sizes[2]
        data[runtime_end - 1] ^= 0xFF  # the runtime member's CRC-32 trailer
        package.write_bytes(bytes(data))
        r = self.env.run(package, timeout=30)
        self.assertEqual(r.exit_code, 1, r)
        self.assertEqual([(b.caption, b.text) for b in r.boxes], [("Install", PREFIX + "(CRC)")], r)
        self.assertFalse(target.exists())

    def test_unsigned_package_one_byte_longer_still_fails(self):
        package, target = self.package()
        package.write_bytes(package.read_bytes() + b"\0")
        self.assert_crc_box(self.env.run(package, timeout=30), target)


def flat_icon():
    """A .ico of a 32 x 32 and a 16 x 16 32-bit image: a flat disc."""
    return tarnpkg.icon_file([(n, tarnpkg.icon_bitmap32(n)) for n in (32, 16)])


class AuthoredPackage(Packages):
    def test_package_with_the_authors_icon_version_and_level_installs(self):
        # The rewritten resources (PNG-compressed icon images, a version
        # block, a manifest asking for administrators) load as the stub's
        # own did: the window class takes icon 108, the run installs.
        icon = self.env.c_drive / "app.ico"
        icon.write_bytes(flat_icon())
        package, target = self.package(None, "--icon", icon, "--product-name", "Tarn Test",
                                       "--product-version", "1.2.3", "--execution-level", "requireAdministrator")
        r = self.env.run(package, timeout=30)
        self.assert_installed(r, target)


if __name__ == "__main__":
    tarnwine.main()
