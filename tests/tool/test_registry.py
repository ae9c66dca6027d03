"""`tarn build` with registry values and file types: the script lines they
become (TOML and JSON alike, the root by the scope or the key), what
`tarn inspect` lists, and every refusal with the manifest entry's place.
Run by ctest; TARN names the tool, TARN_STUB and TARN_SAMPLE_RUNTIME the
Win32 build."""
import json
import re
import os
import shutil
import subprocess
import tempfile
import unittest

TARN = os.environ.get("TARN", "tarn")
STUB = os.environ["TARN_STUB"]
RUNTIME = os.environ["TARN_SAMPLE_RUNTIME"]

# Every type, the root from the scope, from the key, in its long spelling.
REGISTRY = [
    {"key": "Software\\Demo", "name": "Folder", "value": "{app}\\bin"},
    {"key": "HKEY_CURRENT_USER\\Software\\Demo", "name": "Path", "type": "expand", "value": "%SystemRoot%;{app}"},
    {"key": "hkcu\\Software\\Demo", "name": "Count", "value": 4294967295},
    {"key": "Software\\Demo", "name": "Big", "type": "qword", "value": "18446744073709551615"},
    {"key": "Software\\Demo", "name": "Small", "type": "qword", "value": "0x10"},
    {"key": "Software\\Demo", "name": "List", "value": ["one", "two {app}"]},
    {"key": "Software\\Demo", "value": ""},
]
FILE_TYPES = [
    {"extension": ".demo", "prog_id": "Demo.Document.1", "description": "Demo document",
     "command": "bin/app.exe --open \"%1\"", "icon": "bin\\app.exe,-3"},
    {"extension": ".dm2", "prog_id": "Demo.Other"},
]
LINES = [
    "registry HKCU\tSoftware\\Demo\tFolder\tstring\t{app}\\bin",
    "registry HKCU\tSoftware\\Demo\tPath\texpand\t%SystemRoot%;{app}",
    "registry HKCU\tSoftware\\Demo\tCount\tdword\t4294967295",
    "registry HKCU\tSoftware\\Demo\tBig\tqword\t18446744073709551615",
    "registry HKCU\tSoftware\\Demo\tSmall\tqword\t16",
    "registry HKCU\tSoftware\\Demo\tList\tmulti\tone\ttwo {app}",
    "registry HKCU\tSoftware\\Demo\t\tstring\t",
    'file-type .demo\tDemo.Document.1\tDemo document\t"{app}\\bin\\app.exe" --open "%1"\t{app}\\bin\\app.exe,-3',
    'file-type .dm2\tDemo.Other\tDemo.App file\t"{app}\\bin\\app.exe" "%1"\t{app}\\bin\\app.exe,0',
]


def toml_value(v):
    if isinstance(v, str):
        return "'" + v + "'" if "'" not in v else json.dumps(v)
    if isinstance(v, list):
        return "[" + ", ".join(toml_value(x) for x in v) + "]"
    return str(v)


def toml_table(entry):
    return "{ " + ", ".join(f"{k} = {toml_value(v)}" for k, v in entry.items()) + " }"


class RegistrySettingsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarn-registry-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "app.exe"), "wb") as f:
            f.write(b"MZ the application\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def toml(self, lines, scope="user", product=True):
        """A manifest: the given top-level lines at line 5, then the product."""
        text = (f"output = 'out.exe'\nstub = '{STUB}'\nruntime = '{RUNTIME}'\n"
                "payloads = [{ file = 'app.exe', name = 'bin\\app.exe' }]\n" + "".join(l + "\n" for l in lines) +
                "target = 'C:\\Demo'\n")
        if product:
            text += f"[product]\nid = 'Demo.App'\nscope = '{scope}'\n"
        with open(self.path("m.toml"), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path("m.toml")

    def json(self, settings, scope="user", product=True):
        m = {"output": "out.exe", "stub": STUB, "runtime": RUNTIME, "target": "C:\\Demo",
             "payloads": [{"file": "app.exe", "name": "bin\\app.exe"}], **settings}
        if product:
            m["product"] = {"id": "Demo.App", "scope": scope}
        with open(self.path("m.json"), "w", encoding="utf-8") as f:
            json.dump(m, f)
        return self.path("m.json")

    def build(self, manifest):
        return subprocess.run([TARN, "build", "-q", manifest], capture_output=True, text=True, timeout=60)

    def script_lines(self):
        out = self.path("out")
        shutil.rmtree(out, True)
        subprocess.run([TARN, "extract", "-C", out, self.path("out.exe")], check=True, capture_output=True,
                       timeout=60)
        with open(os.path.join(out, "script.txt"), encoding="utf-8") as f:
            return [l for l in f.read().split("\n") if l.startswith(("registry ", "file-type "))]

    def test_every_type_becomes_its_line_from_toml_and_json(self):
        toml = self.toml(["registry = [" + ", ".join(toml_table(e) for e in REGISTRY) + "]",
                          "file_types = [" + ", ".join(toml_table(e) for e in FILE_TYPES) + "]"])
        for manifest in (toml, self.json({"registry": REGISTRY, "file_types": FILE_TYPES})):
            with self.subTest(manifest=os.path.basename(manifest)):
                r = self.build(manifest)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.script_lines(), LINES)
        # A per-machine product: keys without a root go under HKLM, and a
        # key may still name HKCU.
        r = self.build(self.json({"registry": [{"key": "Software\\Demo", "value": 1},
                                               {"key": "HKCU\\Software\\Demo", "value": 2}]}, scope="machine"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.script_lines(), ["registry HKLM\tSoftware\\Demo\t\tdword\t1",
                                               "registry HKCU\tSoftware\\Demo\t\tdword\t2"])

    def test_inspect_lists_values_and_file_types(self):
        r = self.build(self.json({"registry": REGISTRY[:3], "file_types": FILE_TYPES[:1]}))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = subprocess.run([TARN, "inspect", "--json", self.path("out.exe")], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual(j["registry"][2], {"root": "HKCU", "key": "Software\\Demo", "name": "Count",
                                            "type": "dword", "value": 4294967295})
        self.assertEqual(j["file_types"], [{"extension": ".demo", "prog_id": "Demo.Document.1",
                                            "description": "Demo document",
                                            "command": '"{app}\\bin\\app.exe" --open "%1"',
                                            "icon": "{app}\\bin\\app.exe,-3"}])
        text = subprocess.run([TARN, "inspect", self.path("out.exe")], capture_output=True, text=True,
                              timeout=60).stdout
        self.assertIn("registry      HKCU\\Software\\Demo  Path = expand %SystemRoot%;{app}\n", text)
        self.assertIn("file type     .demo  Demo.Document.1 (Demo document): \"{app}\\bin\\app.exe\" --open", text)

    def test_every_refusal_with_its_place(self):
        # (setting, its entry, the field the fault is at (None: the entry),
        #  what the message says, manifest options)
        reg = "registry"
        ft = "file_types"
        cases = [
            (reg, {"key": "Software\\A", "type": "binary", "value": "x"}, "type", 'is "binary", not a type', {}),
            (reg, {"key": "Software\\A", "type": "dword", "value": 4294967296}, "value",
             "must be an integer from 0 to 4294967295 for the type dword", {}),
            (reg, {"key": "Software\\A", "type": "qword", "value": -1}, "value",
             "must be an integer from 0 to 18446744073709551615", {}),
            (reg, {"key": "Software\\A", "type": "dword", "value": "12a"}, "value", "for the type dword", {}),
            (reg, {"key": "Software\\A", "type": "string", "value": 5}, "value",
             "must be a string for the type string", {}),
            (reg, {"key": "Software\\A", "type": "multi", "value": "one"}, "value", "must be a list of strings", {}),
            (reg, {"key": "Software\\A", "value": ["one", ""]}, "value[1]", "is empty", {}),
            (reg, {"key": "Software\\A", "value": "a\tb"}, "value", "holds a control character", {}),
            (reg, {"key": "Software\\A", "value": "x" * 2048}, "value", "longer than 2047", {}),
            (reg, {"key": "Software\\{app}", "value": "x"}, "key", "holds {app}", {}),
            (reg, {"key": "Software\\A", "name": "at {app}", "value": "x"}, "name", "holds {app}", {}),
            (reg, {"key": "HKCU\\", "value": "x"}, "key", "names no key below HKCU", {}),
            (reg, {"key": "", "value": "x"}, "key", "names no key below the root", {}),
            (reg, {"key": "Software\\\\A", "value": "x"}, "key", "an empty key name", {}),
            (reg, {"key": "HKCR\\.txt", "value": "x"}, "key", "under HKCU or HKLM", {}),
            (reg, {"key": "Software\\A"}, None, 'needs a "value"', {}),
            (reg, {"key": "Software\\A", "value": "x", "kind": "string"}, "kind", 'unknown key', {}),
            (reg, {"key": "HKLM\\Software\\A", "value": "x"}, None,
             "is machine-wide (HKLM), but the product is a per-user one", {"status": 2}),
            (reg, {"key": "Software\\A", "value": "x"}, None, "need a product", {"product": False, "status": 2}),
            (ft, {"extension": "txt", "prog_id": "Demo.Doc"}, "extension", "must be a dot and 1 to 31", {}),
            (ft, {"extension": ".t*t", "prog_id": "Demo.Doc"}, "extension", "must be a dot", {}),
            (ft, {"extension": ".txt", "prog_id": "1Demo"}, "prog_id", "is not a ProgID", {}),
            (ft, {"extension": ".txt", "prog_id": "Demo..Doc"}, "prog_id", "is not a ProgID", {}),
            (ft, {"extension": ".txt", "prog_id": "My_App.Doc"}, "prog_id", "is not a ProgID", {}),
            (ft, {"extension": ".txt", "prog_id": "D" * 40}, "prog_id", "is not a ProgID", {}),
            (ft, {"extension": ".txt", "prog_id": "Demo.Doc", "command": "notepad.exe %1"}, None,
             "runs \"notepad.exe\", which is no file the package installs", {"status": 2}),
            (ft, {"extension": ".txt", "prog_id": "Demo.Doc", "icon": "app.ico"}, None,
             "is in \"app.ico\", which is no file the package installs", {"status": 2}),
            (ft, {"extension": ".txt", "prog_id": "Demo.Doc", "icon": "bin\\app.exe,x"}, None,
             "a comma and an icon's index", {"status": 2}),
            (ft, {"extension": ".txt", "prog_id": "Demo.Doc"}, None, "need a product", {"product": False, "status": 2}),
        ]
        for setting, entry, field, what, options in cases:
            options = dict(options)
            status = options.pop("status", 1)  # the build's own checks: 2 (usage)
            with self.subTest(entry=entry):
                line = f"{setting} = [{toml_table(entry)}]"
                at = f"{setting}[0]" + (f".{field}" if field else "")
                if field == "value[1]":  # the list's second string
                    column = line.index("''") + 1
                elif field:
                    column = line.index(" " + field + " =") + 2
                else:
                    column = line.index("{") + 1
                for manifest, place in ((self.toml([line], **options), re.escape(f"m.toml:5:{column}: ")),
                                        (self.json({setting: [entry]}, **options), r"m\.json:1:\d+: ")):
                    r = self.build(manifest)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertRegex(r.stderr, place + re.escape(f'unknown key "{at}"' if what == "unknown key"
                                                                 else f'"{at}"'))
                    self.assertIn(what, r.stderr)
                    self.assertFalse(os.path.exists(self.path("out.exe")))
        # The same extension twice, at the second.
        two = [{"extension": ".txt", "prog_id": "Demo.A"}, {"extension": ".TXT", "prog_id": "Demo.B"}]
        line = "file_types = [" + ", ".join(toml_table(e) for e in two) + "]"
        r = self.build(self.toml([line]))
        column = line.index("{", line.index("}")) + 1
        self.assertIn(f'm.toml:5:{column}: "file_types[1]": the extension .TXT is given twice', r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=1)
