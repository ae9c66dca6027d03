"""`tarn build`'s Path entries, and the script's other lines as the
package commands show them: the refusals with the manifest's line and
column, the "path" lines written, `inspect` and `verify` listing the Path
entries, the empty folders and the follow-up command, and `extract` making
the empty folders by the rules it writes files by.  Run by ctest; TARN
names the tool, TARN_STUB and TARN_SAMPLE_RUNTIME the Win32 build."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

TARN = os.environ.get("TARN", "tarn")
STUB = os.environ["TARN_STUB"]
RUNTIME = os.environ["TARN_SAMPLE_RUNTIME"]


def run(*args):
    return subprocess.run([TARN, *map(str, args)], capture_output=True, text=True, timeout=120)


class PathEntriesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarn-path-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.makedirs(os.path.join(self.dir, "app", "bin"))
        os.makedirs(os.path.join(self.dir, "app", "logs", "old"))
        with open(os.path.join(self.dir, "app", "bin", "tool.exe"), "wb") as f:
            f.write(b"MZ a tool\n")
        self.package = os.path.join(self.dir, "setup.exe")

    def manifest(self, path_line, product=True):
        """A TOML manifest whose fourth line is `path_line`."""
        name = os.path.join(self.dir, "setup.toml")
        with open(name, "w", encoding="utf-8") as f:
            f.write(f"output = 'setup.exe'\nstub = '{STUB}'\nruntime = '{RUNTIME}'\n{path_line}\n"
                    "payloads = ['app']\ncommand = '{app}\\bin\\tool.exe /x'\n")
            f.write("[product]\nid = 'Demo.Path'\nscope = 'user'\n" if product else "target = 'C:\\App'\n")
        return name

    def test_refusals_name_the_entry_where_it_stands(self):
        # The path line (line 4 of the manifest), the element at fault (its
        # column is where it starts; None: the key's), whether the manifest
        # has a product, a fragment of the reason.
        cases = [
            ("path = ['../x']", "'../x'", True, "is not a folder under the install folder"),
            ("path = ['C:\\\\Tools']", "'C:", True, "is not a folder under the install folder"),
            ("path = ['/usr/bin']", "'/usr", True, "is not a folder under the install folder"),
            ("path = ['bin', 'x/..']", "'x/..'", True, "is not a folder under the install folder"),
            ("path = ['bin', 'Bin']", "'Bin'", True, "is given already, at"),
            ("path = ['a;b']", "'a;b'", True, "which the Path would take as a separator"),
            ("path = ['100%']", "'100%'", True, "which the Path would take as a separator or a variable"),
            ("path = ['bin/con']", "'bin/con'", True, "\"con\" names a device"),
            ("path = ['bin/']", "'bin/'", True, "ends in a separator"),
            ("path = ['']", "''", True, "is empty"),
            ("path = [3]", "3", True, "must be a string"),
            ("path = 'bin'", None, True, "must be an array"),
            ("path = ['bin']", "'bin'", False, "a Path entry needs a product"),
        ]
        for line, at, product, reason in cases:
            with self.subTest(line):
                manifest = self.manifest(line, product)
                r = run("build", "-q", manifest)
                self.assertEqual(r.returncode in (1, 2), True, r.stderr)
                column = (line.index(at) if at else 0) + 1
                self.assertIn(f"setup.toml:4:{column}: ", r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertFalse(os.path.exists(self.package))
        # The options, and the runtime's limit.
        base = ["build", "-q", "-o", self.package, "--stub", STUB, "--runtime", RUNTIME, "--payload",
                os.path.join(self.dir, "app"), "--product-id", "X"]
        for options, reason in [
            (["--path-entry", "bin", "--no-uninstall"], "--path-entry bin: a Path entry needs a product"),
            ([a for i in range(17) for a in ("--path-entry", f"p{i}")], "--path-entry p16: a package adds at most 16"),
            (["--path-entry", "bin", "--path-entry", "BIN"], "--path-entry BIN: the Path folder \"BIN\" is given "
                                                               "already, at --path-entry bin"),
        ]:
            with self.subTest(options[:4]):
                r = run(*base, *options)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)

    def test_lines_written_listed_and_extracted(self):
        r = run("build", self.manifest("path = ['bin', '.', 'lib']"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the package installs nothing into the Path folder \"lib\"", r.stderr)
        out = os.path.join(self.dir, "out")
        r = run("extract", "-C", out, self.package)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "script.txt"), encoding="utf-8") as f:
            script = f.read().splitlines()
        self.assertEqual([line for line in script if line.startswith(("path ", "folder "))],
                         ["folder logs\\old", "path bin", "path .", "path lib"])
        # extract makes the empty folder, empty.
        self.assertEqual(os.listdir(os.path.join(out, "payload", "logs", "old")), [])
        target = "%LOCALAPPDATA%\\Programs\\Demo.Path"
        info = json.loads(run("inspect", "--json", self.package).stdout)["payloads"]
        self.assertEqual(info["folders"], ["logs\\old"])
        self.assertEqual(info["command"], {"line": '"{app}\\bin\\tool.exe" /x', "when_silent": False})
        self.assertEqual(info["path"], {"scope": "user", "key": "HKCU\\Environment", "entries": [
            {"folder": "bin", "entry": target + "\\bin"}, {"folder": ".", "entry": target},
            {"folder": "lib", "entry": target + "\\lib"}]})
        text = run("inspect", self.package).stdout
        for line in ["  folder logs\\old (empty)", 'command       "{app}\\bin\\tool.exe" /x',
                     "Path          the user's Path (HKCU\\Environment, value Path) gets",
                     "  entry  " + target + "\\bin", "  entry  " + target + "\n"]:
            self.assertIn(line, text)
        verify = run("verify", self.package)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        lines = verify.stdout.splitlines()
        self.assertTrue(any(l.startswith("folder   logs\\old") and l.endswith("empty folder") for l in lines), lines)
        self.assertTrue(any(l.startswith("command  ") and l.endswith('"{app}\\bin\\tool.exe" /x') for l in lines))
        self.assertTrue(any(l.startswith("path     bin") and "user's Path" in l for l in lines), lines)
        self.assertTrue(any(l.startswith("path     .") and l.endswith("the install folder") for l in lines), lines)

    def test_extract_follows_no_link_to_an_empty_folder(self):
        r = run("build", "-q", self.manifest("path = ['bin']"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # A link planted where the empty folder's parent goes.
        out = os.path.join(self.dir, "out")
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.makedirs(os.path.join(out, "payload"))
        os.makedirs(elsewhere)
        os.symlink(elsewhere, os.path.join(out, "payload", "logs"))
        r = run("extract", "-C", out, self.package)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("logs", r.stderr)
        self.assertEqual(os.listdir(elsewhere), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
