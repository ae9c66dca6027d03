"""`tarn build` with a product id: the defaults a scope brings (target,
execution level), the product lines it writes into the sample runtime's
script, and the combinations it refuses with the reason.  Run by ctest;
TARN names the tool, TARN_STUB and TARN_SAMPLE_RUNTIME the Win32 build."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import pefile

TARN = os.environ.get("TARN", "tarn")
STUB = os.environ["TARN_STUB"]
RUNTIME = os.environ["TARN_SAMPLE_RUNTIME"]


class ProductSettingsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarn-product-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "app.txt"), "wb") as f:
            f.write(b"the application\n")

    def build(self, *options):
        package = os.path.join(self.dir, "setup.exe")
        r = subprocess.run([TARN, "build", "-o", package, "--stub", STUB, "--runtime", RUNTIME, *options,
                            "--payload", os.path.join(self.dir, "app.txt")], capture_output=True, text=True,
                           timeout=60)
        return r, package

    def script_of(self, package):
        out = os.path.join(self.dir, "out")
        shutil.rmtree(out, True)
        subprocess.run([TARN, "extract", "-C", out, package], check=True, capture_output=True, timeout=60)
        with open(os.path.join(out, "script.txt"), encoding="utf-8") as f:
            return f.read().splitlines()

    def version_strings(self, package):
        pe = pefile.PE(package)
        strings = {k.decode(): v.decode() for fi in (pe.FileInfo[0] if hasattr(pe, "FileInfo") else [])
                   if fi.Key == b"StringFileInfo" for t in fi.StringTable for k, v in t.entries.items()}
        pe.close()
        return strings

    def test_defaults_and_script_lines(self):
        # options, the target line, the level the summary names, the product lines.
        # Beside the stub's own icon three short version fields fit (its
        # name, version and publisher, about 10 characters each; about 20
        # bytes are left), not four of that length (tools/README.md, the room).
        cases = [
            (["--product-id", "Demo.App", "--scope", "user", "--product-name", "Demo: App."],
             r"%LOCALAPPDATA%\Programs\Demo_ App", "asInvoker",
             ["product Demo.App", "scope user", "display-name Demo: App.", "uninstaller uninstall.exe"]),
            (["--product-id", "Demo.App", "--company", "Demo Co"],
             r"%ProgramFiles%\Demo.App", "requireAdministrator",
             ["product Demo.App", "scope machine", "display-name Demo.App", "publisher Demo Co",
              "uninstaller uninstall.exe"]),
            # The longest level the tool writes, and three fields of 10 characters.
            (["--product-id", "Demo.App", "--product-name", "Demo: App.", "--product-version", "10.20.30.4",
              "--company", "Demo Co SA"],
             r"%ProgramFiles%\Demo_ App", "requireAdministrator",
             ["product Demo.App", "scope machine", "display-name Demo: App.", "display-version 10.20.30.4",
              "publisher Demo Co SA", "uninstaller uninstall.exe"]),
            (["--product-id", "X", "--scope", "user", "--target", r"C:\Users\Public\X", "--uninstaller-name",
              "remove.exe"], r"C:\Users\Public\X", "asInvoker",
             ["product X", "scope user", "display-name X", "uninstaller remove.exe"]),
            (["--product-id", "X", "--execution-level", "highestAvailable", "--product-version", "2.0"],
             r"%ProgramFiles%\X", "highestAvailable",
             ["product X", "scope machine", "display-name X", "display-version 2.0", "uninstaller uninstall.exe"]),
            (["--product-id", "X", "--no-uninstall", "--target", r"C:\X"], r"C:\X", "requireAdministrator", []),
        ]
        for options, target, level, lines in cases:
            with self.subTest(options=options):
                r, package = self.build(*options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"execution level {level}", r.stdout)
                script = self.script_of(package)
                self.assertIn("target " + target, script)
                product = [line for line in script if line.split(" ")[0] in
                           ("product", "scope", "display-name", "display-version", "publisher", "uninstaller")]
                self.assertEqual(product, lines)
                # The version block holds each field given, beside the stub's own icon.
                given = {"--product-name": "ProductName", "--product-version": "ProductVersion",
                         "--company": "CompanyName"}
                self.assertEqual(self.version_strings(package),
                                 {given[o]: v for o, v in zip(options, options[1:]) if o in given})
                # inspect finds the uninstaller payload (unsigned here).
                info = json.loads(subprocess.run([TARN, "inspect", "--json", package], capture_output=True,
                                                 text=True, timeout=60).stdout)
                if lines:
                    self.assertEqual(info["uninstaller"], {"name": lines[-1].split(" ", 1)[1], "decoded": True,
                                                           "certificate_table": None})
                else:
                    self.assertNotIn("uninstaller", info)
                self.assertIsNone(info["runtime_certificate_table"])
                verify = subprocess.run([TARN, "verify", package], capture_output=True, text=True, timeout=60)
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
                self.assertNotIn("the runtime member is signed", verify.stdout)
                if lines:
                    self.assertIn(f"note     the uninstaller {lines[-1].split(' ', 1)[1]} is not signed", verify.stdout)
                else:
                    self.assertNotIn("uninstaller", verify.stdout)

    def test_product_keys_of_a_manifest(self):
        manifest = os.path.join(self.dir, "setup.toml")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(f"""output = "setup.exe"
stub = '{STUB}'
runtime = '{RUNTIME}'
payloads = ["app.txt"]
restart_when_silent = true
restart = 0
sign = "cp {{in}} {{out}}"

[product]
id = "Demo.Toml"
scope = "user"
allow_downgrade = true
uninstaller_name = "remove.exe"
""")
        r = subprocess.run([TARN, "build", manifest], capture_output=True, text=True, timeout=60)
        # The manifest's signer signs nothing: the build says so, and stops.
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("without a certificate table", r.stderr)
        with open(manifest, encoding="utf-8") as f:
            text = f.read().replace('sign = "cp {in} {out}"\n', "")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(text)
        r = subprocess.run([TARN, "build", manifest], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        script = self.script_of(os.path.join(self.dir, "setup.exe"))
        for line in ["target %LOCALAPPDATA%\\Programs\\Demo.Toml", "restart-when-silent", "product Demo.Toml",
                     "scope user", "uninstaller remove.exe", "allow-downgrade"]:
            self.assertIn(line, script)

    def test_an_explicit_as_invoker_for_a_protected_folder_is_warned_of(self):
        for target, warned in [(r"C:\PROGRA~1\App", True), (r"\\?\C:\Program Files\App", True),
                               (r"C:\Users\Public\..\..\Program Files\App", True), (r"C:\Apps\X", False)]:
            with self.subTest(target):
                r, package = self.build("--target", target, "--execution-level", "asInvoker")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual("warning: --execution-level asInvoker" in r.stderr, warned, r.stderr)
                r, package = self.build("--target", target)
                self.assertIn("execution level " + ("requireAdministrator" if warned else "asInvoker"), r.stdout)

    def test_refused_combinations(self):
        # options, a fragment of the reason.
        cases = [
            (["--product-id", "X", "--scope", "user", "--target", r"C:\Program Files\X"], "per-user product"),
            (["--product-id", "X", "--scope", "user", "--target", r"%ProgramFiles%\X"], "per-user product"),
            (["--product-id", "X", "--execution-level", "asInvoker"], "per-machine product"),
            (["--product-id", "X", "--scope", "machine", "--execution-level", "asInvoker"], "per-machine product"),
            (["--product-id", "two words"], "the product id"),
            (["--product-id", "back\\slash"], "the product id"),
            (["--product-id", "x" * 65], "the product id"),
            (["--product-id", ""], "the product id"),
            (["--scope", "user", "--target", r"C:\X"], "give --product-id"),
            (["--product-id", "X", "--uninstaller-name", r"sub\u.exe"], "uninstaller name"),
            (["--product-id", "X", "--uninstaller-name", "nul"], "uninstaller name"),
        ]
        for options, reason in cases:
            with self.subTest(options=options):
                r, package = self.build(*options)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertFalse(os.path.exists(package))


if __name__ == "__main__":
    unittest.main(verbosity=2)
