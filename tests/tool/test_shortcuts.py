"""`tarn build` with shortcuts: the manifest's list (TOML and JSON) and
--shortcut, the "shortcut" lines they write into the sample runtime's
script, what `tarn inspect` lists, and every refusal with the place of its
manifest entry (or the option).  Run by ctest; TARN names the tool,
TARN_STUB and TARN_SAMPLE_RUNTIME the Win32 build."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

TARN = os.environ.get("TARN", "tarn")
STUB = os.environ["TARN_STUB"]
RUNTIME = os.environ["TARN_SAMPLE_RUNTIME"]

HEAD = [f'stub = "{STUB}"', f'runtime = "{RUNTIME}"', 'output = "setup.exe"', 'payloads = ["app"]',
        'product = { id = "Demo.App", scope = "user" }']


class ShortcutsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarn-shortcut-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ("bin/app.exe", "docs/readme.txt", "app.ico"):
            path = os.path.join(self.dir, "app", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode())

    def build(self, manifest_lines, *options, name="m.toml"):
        manifest = os.path.join(self.dir, name)
        with open(manifest, "w", encoding="utf-8") as f:
            f.write("\n".join(manifest_lines) + "\n")
        return subprocess.run([TARN, "build", "-q", manifest, *options], capture_output=True, text=True,
                              timeout=60, cwd=self.dir)

    def shortcut_lines(self):
        out = os.path.join(self.dir, "out")
        shutil.rmtree(out, True)
        subprocess.run([TARN, "extract", "-C", out, os.path.join(self.dir, "setup.exe")], check=True,
                       capture_output=True, timeout=60)
        with open(os.path.join(out, "script.txt"), encoding="utf-8") as f:
            return [line for line in f.read().split("\n") if line.startswith("shortcut ")]

    def test_manifest_and_option_write_the_script_lines(self):
        full = ('{ name = "App", target = "bin/app.exe", arguments = \'--x "{app}\\docs\\readme.txt"\', '
                'icon = "app.ico", icon_index = -3, working_folder = "docs", description = "Runs it" }')
        plain = '{ name = "Read me", target = "docs\\\\readme.txt", place = "desktop", working_folder = "." }'
        expected = ['shortcut start-menu -3 App\tbin\\app.exe\t--x "{app}\\docs\\readme.txt"\tdocs\tapp.ico\tRuns it',
                    "shortcut desktop 0 Read me\tdocs\\readme.txt\t\t.\t\t"]
        r = self.build(HEAD + ["shortcuts = [", f"  {full},", f"  {plain},", "]"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.shortcut_lines(), expected)
        inspect = subprocess.run([TARN, "inspect", os.path.join(self.dir, "setup.exe")], capture_output=True,
                                 text=True, timeout=60, check=True).stdout
        self.assertIn('shortcut  Start menu  "App" -> bin\\app.exe --x "{app}\\docs\\readme.txt"', inspect)
        self.assertIn('shortcut  desktop     "Read me" -> docs\\readme.txt', inspect)
        listed = json.loads(subprocess.run([TARN, "inspect", "--json", os.path.join(self.dir, "setup.exe")],
                                           capture_output=True, text=True, timeout=60, check=True).stdout)
        self.assertEqual(listed["shortcuts"][0], {
            "name": "App", "place": "start_menu", "target": "bin\\app.exe",
            "arguments": '--x "{app}\\docs\\readme.txt"', "working_folder": "docs", "icon": "app.ico",
            "icon_index": -3, "description": "Runs it"})
        # The same from JSON; options replace the manifest's list.
        doc = {"stub": STUB, "runtime": RUNTIME, "output": "setup.exe", "payloads": ["app"],
               "product": {"id": "Demo.App", "scope": "user"},
               "shortcuts": [{"name": "App", "target": "bin/app.exe", "arguments": '--x "{app}\\docs\\readme.txt"',
                              "icon": "app.ico", "icon_index": -3, "working_folder": "docs",
                              "description": "Runs it"}]}
        r = self.build([json.dumps(doc)], name="m.json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.shortcut_lines(), expected[:1])
        r = self.build([json.dumps(doc)], "--shortcut", "Tool=bin\\app.exe,--a, b", "--shortcut", "Docs=docs/readme.txt",
                       name="m.json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.shortcut_lines(), ["shortcut start-menu 0 Tool\tbin\\app.exe\t--a, b\t\t\t",
                                                 "shortcut start-menu 0 Docs\tdocs\\readme.txt\t\t\t\t"])

    def test_refusals_name_the_entry(self):
        # The entry on line 7 of the manifest (column 3), or its key.
        at = 'm.toml:7:3: "shortcuts[0]": '
        cases = [
            ("a target the package does not install", '{ name = "A", target = "bin/b.exe" }', [],
             at + 'the shortcut\'s target "bin/b.exe" is not a file the package installs'),
            ("an icon it does not install", '{ name = "A", target = "bin/app.exe", icon = "b.ico" }', [],
             at + 'the shortcut\'s icon "b.ico" is not a file the package installs'),
            ("a target outside the install folder", '{ name = "A", target = "../app/bin/app.exe" }', [],
             at + 'the shortcut\'s target "../app/bin/app.exe" is not a path under the install folder'),
            ("a full path", '{ name = "A", target = \'C:\\app.exe\' }', [],
             at + 'the shortcut\'s target "C:\\app.exe" is not a path under the install folder'),
            ("a working folder outside", '{ name = "A", target = "bin/app.exe", working_folder = "/tmp" }', [],
             at + 'the shortcut\'s working folder "/tmp" is not a path under the install folder'),
            ("a working folder the package has not", '{ name = "A", target = "bin/app.exe", working_folder = "etc" }',
             [], at + 'the shortcut\'s working folder "etc" is not a folder of the package'),
            ("an unknown place", '{ name = "A", target = "bin/app.exe", place = "taskbar" }', [],
             'm.toml:7:41: "shortcuts[0].place" is "taskbar"; a shortcut\'s place is start_menu or desktop'),
            ("a name with a folder", '{ name = "A/B", target = "bin/app.exe" }', [],
             at + 'the shortcut\'s name "A/B" cannot name a file: it may not name a folder'),
            ("a device name", '{ name = "aux", target = "bin/app.exe" }', [], at + 'the shortcut\'s name "aux" cannot name a file: "aux" names a device'),
            ("a name ending in a dot", '{ name = "App.", target = "bin/app.exe" }', [], at + 'the shortcut\'s name "App." cannot name a file: "App." ends in a dot'),
            ("arguments of two lines", '{ name = "A", target = "bin/app.exe", arguments = "a\\nb" }', [],
             at + "the shortcut's arguments must be one line without control characters"),
            ("a description too long", '{ name = "A", target = "bin/app.exe", description = "' + "d" * 1024 + '" }',
             [], at + "the shortcut's description must be one line without control characters, shorter than 1024"),
            ("an icon index past 32 bits", '{ name = "A", target = "bin/app.exe", icon_index = 2147483648 }', [],
             'm.toml:7:41: "shortcuts[0].icon_index" must be an integer from -2147483648 to 2147483647'),
            ("a misspelt key", '{ name = "A", target = "bin/app.exe", workdir = "." }', [],
             '"shortcuts[0].workdir"'),
            ("no target", '{ name = "A" }', [], 'm.toml:7:3: "shortcuts[0]" needs a "target"'),
            ("two of one name in one place", '{ name = "A", target = "bin/app.exe" },\n  { name = "a", target = "app.ico" }',
             [], 'm.toml:8:3: "shortcuts[1]": a second shortcut "a" in the Start menu'),
            ("no product", '{ name = "A", target = "bin/app.exe" }', ["--no-uninstall"],
             at + "a shortcut needs a product (--product-id, manifest product.id): the product's scope says "
                  "whose Start menu or desktop it goes to, and its record lets the uninstaller remove it"),
            ("a folder the product's name cannot name",
             '{ name = "A", target = "bin/app.exe" },\n  { name = "B", target = "app.ico" }',
             ["--product-name", "Demo: App"],
             at + 'the 2 Start-menu shortcuts go in a folder named after the product, and its name "Demo: App" '
                  'cannot name a folder: it holds ":"'),
            # The option's text stands for the entry.
            ("an option's target", None, ["--shortcut", "A=bin/b.exe"],
             '--shortcut A=bin/b.exe: the shortcut\'s target "bin/b.exe" is not a file the package installs'),
            ("an option without a target", None, ["--shortcut", "A"],
             '--shortcut needs NAME=TARGET[,ARGUMENTS], not "A"'),
        ]
        for what, entries, options, message in cases:
            with self.subTest(what):
                lines = HEAD + (["shortcuts = [", f"  {entries},", "]"] if entries else [])
                r = self.build(lines, *options)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "setup.exe")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
