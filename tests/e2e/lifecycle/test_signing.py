#!/usr/bin/env python3
"""--sign: the build signs its copy of the runtime, the uninstaller before
it is packed, and last the package, with the author's command (here
osslsigncode and a test certificate); each signature verifies, the signed
package installs and uninstalls under Wine, and a signer that fails or
signs nothing stops the build."""

import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import build_product, tarn
from runkit import A, B, Layout


class SigningTest(tarnwine.WineTestCase):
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
        cls.signer = (f"osslsigncode sign -certs '{cls.keys / 'cert.pem'}' -key '{cls.keys / 'key.pem'}' "
                      f"-n 'tarn test' -in {{in}} -out {{out}}")

    def verify(self, path):
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", self.keys / "cert.pem", "-in", path],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, f"{path}: {r.stdout}{r.stderr}")

    def test_package_runtime_and_uninstaller_are_signed(self):
        layout = Layout(self.env)
        build_product(layout.folder, layout.package, [A, B],
                      ["--product-id", "Signed.App", "--scope", "user", "--target", layout.target_win.decode(),
                       "--sign", self.signer])
        self.verify(layout.package)
        out = layout.folder / "extracted"
        tarn("extract", "-C", out, layout.package)
        self.verify(out / "runtime.dll")
        self.verify(out / "payload" / "uninstall.exe")
        inner = layout.folder / "inner"
        tarn("extract", "-C", inner, out / "payload" / "uninstall.exe")
        self.verify(inner / "runtime.dll")
        info = json.loads(tarn("inspect", "--json", layout.package).stdout)
        self.assertTrue(info["certificate_table"]["in_place"])
        self.assertIsNotNone(info["runtime_certificate_table"])
        self.assertEqual(info["uninstaller"]["name"], "uninstall.exe")
        self.assertTrue(info["uninstaller"]["decoded"])
        self.assertIsNotNone(info["uninstaller"]["certificate_table"])
        text = tarn("inspect", layout.package).stdout
        self.assertIn("uninstaller   uninstall.exe: certificate table at offset", text)
        self.assertIn("runtime sig.  certificate table at offset", text)
        self.assertEqual(info["length_check"]["verdict"], "passes")
        r = tarn("verify", layout.package, check=False)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("signature", r.stdout)
        self.assertIn("note     the runtime member is signed: certificate table at offset", r.stdout)
        self.assertIn("note     the uninstaller uninstall.exe is signed: certificate table at offset", r.stdout)
        # It runs: the length check takes the signature, and so does the
        # uninstaller's.
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed()["a.txt"], A[1])
        r = self.env.run(layout.target / "uninstall.exe", args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)

    def test_a_signer_that_fails_or_signs_nothing_stops_the_build(self):
        # the command, a fragment of the reason.
        cases = [("false {in} {out}", "the signing command failed"),
                 ("cp {in} {out}", "without a certificate table"),
                 ("osslsigncode sign -in {in}", "must name {in} and {out}")]
        for command, reason in cases:
            with self.subTest(command):
                layout = Layout(self.env)
                (layout.folder / "a.txt").write_bytes(A[1])
                r = tarn("build", "-q", "-o", layout.package, "--stub", tarnwine.stub_path(),
                         "--runtime", tarnwine.win32_dir() / "runtime" / "runtime.dll",
                         "--target", layout.target_win.decode(), "--sign", command,
                         "--payload", layout.folder / "a.txt", check=False)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(reason, r.stderr)
                self.assertFalse(layout.package.exists())


if __name__ == "__main__":
    tarnwine.main()
