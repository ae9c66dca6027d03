#!/usr/bin/env python3
"""Registry values and file types of a product, under Wine: every type
written as the manifest says ({app} the install folder), a replaced value
put back and a key that was there kept by the uninstaller, which removes
the rest; file types registered and removed, while associations of other
programs (one there before the install, one made after it) are left as
they are; a run that fails after some values are written leaves the
registry as it was."""

import json
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import EXIT_REGISTER, TARN, UNINSTALL, reg_values, tarn
from runkit import SAMPLE, Layout

PRODUCT = "Demo.Registry"
OURS = r"HKCU\Software\TarnTest\Demo"      # made by the install
SHARED = r"HKCU\Software\TarnTest\Shared"  # there before it
CLASSES = r"HKCU\Software\Classes"


def toml_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def manifest(layout, target, extra_registry="", product=PRODUCT):
    """A per-user product's TOML manifest: values of every type, one
    replacing a value that is there, and three file types; then the extra
    entries (the last of their lists)."""
    app = layout.folder / "app.exe"
    app.write_bytes(b"MZ not really a program\n")
    return f"""
output = {toml_text(str(layout.package))}
stub = {toml_text(str(tarnwine.stub_path()))}
runtime = {toml_text(str(SAMPLE))}
target = {toml_text(target)}
payloads = [{{ file = {toml_text(str(app))}, name = "bin\\\\app.exe" }}]
[product]
id = "{product}"
scope = "user"

[[registry]]
key = 'Software\\TarnTest\\Demo'
name = "Folder"
value = '{{app}}\\bin'
[[registry]]
key = 'HKEY_CURRENT_USER\\Software\\TarnTest\\Demo'
name = "Expand"
type = "expand"
value = '%SystemRoot%;{{app}}'
[[registry]]
key = 'HKCU\\Software\\TarnTest\\Demo\\Deeper\\Still'
name = "Count"
type = "dword"
value = 4294967295
[[registry]]
key = 'Software\\TarnTest\\Demo'
name = "Big"
type = "qword"
value = "18446744073709551615"
[[registry]]
key = 'Software\\TarnTest\\Demo'
name = "List"
value = ["one", "two {{app}}"]
[[registry]]
key = 'Software\\TarnTest\\Demo'
value = "the default"
[[registry]]
key = 'Software\\TarnTest\\Shared'
name = "Kept"
value = "ours"
[[file_types]]
extension = ".tarnt"
prog_id = "TarnTest.Doc.1"
description = "Tarn test document"
command = 'bin\\app.exe --open "%1"'
[[file_types]]
extension = ".tarno"
prog_id = "TarnTest.Other.1"
[[file_types]]
extension = ".tarnl"
prog_id = "TarnTest.Later.1"
icon = 'bin\\app.exe,2'
{extra_registry}"""


class RegistryValuesTest(tarnwine.WineTestCase):
    def query(self, key, *switches):
        r = self.env.wine("reg", "query", key, *switches, check=False)
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None

    def exported(self, key):
        """The key as `reg export` writes it (the text of a .reg file):
        reg query of Wine 8 shows no REG_QWORD's data."""
        out = self.env.c_drive / "export.reg"
        self.env.wine("reg", "export", key, self.env.win_path(out), "/y")
        data = out.read_bytes()
        out.unlink()
        return data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8")

    def default(self, key):
        values = reg_values(self.env, key)
        return None if values is None else values.get("(Default)", (None, None))[1]

    def set_default(self, key, value):
        self.env.wine("reg", "add", key, "/ve", "/d", value, "/f")

    def prepare(self):
        """What another program has: a key with two values, one of which
        the package replaces; an association of .tarno."""
        self.env.wine("reg", "delete", r"HKCU\Software\TarnTest", "/f", check=False)
        for ext in (".tarnt", ".tarno", ".tarnl", ".tarnf"):
            self.env.wine("reg", "delete", f"{CLASSES}\\{ext}", "/f", check=False)
        self.env.reg_add(SHARED, "Kept", "theirs")
        self.env.reg_add(SHARED, "Other", "left alone")
        self.set_default(f"{CLASSES}\\.tarno", "Another.Program")

    def snapshot(self):
        return [self.query(r"HKCU\Software\TarnTest", "/s")] + [
            self.query(f"{CLASSES}\\{k}", "/s")
            for k in (".tarnt", ".tarno", ".tarnl", ".tarnf", "TarnTest.Doc.1", "TarnTest.Other.1", "TarnTest.Failed")]

    def wait_removed(self, path):
        deadline = time.monotonic() + 60
        while path.exists() and time.monotonic() < deadline:
            time.sleep(0.25)

    def test_every_type_written_and_taken_back(self):
        self.prepare()
        layout = Layout(self.env)
        target = f"C:\\{layout.name}\\app"
        m = layout.folder / "m.toml"
        m.write_text(manifest(layout, target))
        tarn("build", "-q", m)
        r = self.env.run(layout.package, args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, 0, r)

        demo = reg_values(self.env, OURS)
        self.assertEqual(demo["Folder"], ("REG_SZ", f"{target}\\bin"))
        self.assertEqual(demo["Expand"], ("REG_EXPAND_SZ", f"%SystemRoot%;{target}"))
        self.assertEqual(demo["Big"][0], "REG_QWORD")
        self.assertIn('"Big"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff', self.exported(OURS))
        self.assertEqual(demo["List"], ("REG_MULTI_SZ", f"one\\0two {target}"))
        self.assertEqual(demo["(Default)"], ("REG_SZ", "the default"))
        self.assertEqual(reg_values(self.env, OURS + r"\Deeper\Still")["Count"], ("REG_DWORD", 0xFFFFFFFF))
        self.assertEqual(reg_values(self.env, SHARED), {"Kept": ("REG_SZ", "ours"), "Other": ("REG_SZ", "left alone")})

        # The file types: ours where the extension was free, another's kept.
        doc = f"{CLASSES}\\TarnTest.Doc.1"
        self.assertEqual(self.default(doc), "Tarn test document")
        self.assertEqual(self.default(doc + r"\shell\open\command"), f'"{target}\\bin\\app.exe" --open "%1"')
        self.assertEqual(self.default(doc + r"\DefaultIcon"), f"{target}\\bin\\app.exe,0")
        self.assertEqual(self.default(f"{CLASSES}\\TarnTest.Later.1\\DefaultIcon"), f"{target}\\bin\\app.exe,2")
        self.assertEqual(self.default(f"{CLASSES}\\TarnTest.Other.1\\shell\\open\\command"),
                         f'"{target}\\bin\\app.exe" "%1"')
        self.assertEqual(self.default(f"{CLASSES}\\.tarnt"), "TarnTest.Doc.1")
        self.assertEqual(self.default(f"{CLASSES}\\.tarno"), "Another.Program")
        self.assertIn("TarnTest.Other.1", reg_values(self.env, f"{CLASSES}\\.tarno\\OpenWithProgids"))
        record = (layout.folder / "app" / "install-record.txt").read_bytes().decode("utf-8")
        self.assertIn("reg-key\tHKCU\tSoftware\\TarnTest\\Demo\\Deeper\r\n", record)
        self.assertIn("reg-value\tHKCU\tSoftware\\TarnTest\\Shared\tKept\t1:", record)
        self.assertIn("file-type\t.tarnt\tTarnTest.Doc.1\r\n", record)

        # Another program takes .tarnl over after the install.
        self.set_default(f"{CLASSES}\\.tarnl", "Later.Program")
        app = layout.folder / "app"
        r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, 0, r)
        self.wait_removed(app / "uninstall.exe")

        self.assertIsNone(reg_values(self.env, OURS), "the keys the install made are gone")
        self.assertEqual(reg_values(self.env, SHARED), {"Kept": ("REG_SZ", "theirs"), "Other": ("REG_SZ", "left alone")})
        for prog_id in ("TarnTest.Doc.1", "TarnTest.Other.1", "TarnTest.Later.1"):
            self.assertIsNone(reg_values(self.env, f"{CLASSES}\\{prog_id}"), prog_id)
        self.assertIsNone(reg_values(self.env, f"{CLASSES}\\.tarnt"))
        self.assertEqual(reg_values(self.env, f"{CLASSES}\\.tarno"), {"(Default)": ("REG_SZ", "Another.Program")})
        self.assertIsNone(reg_values(self.env, f"{CLASSES}\\.tarno\\OpenWithProgids"))
        self.assertEqual(reg_values(self.env, f"{CLASSES}\\.tarnl"), {"(Default)": ("REG_SZ", "Later.Program")})
        self.assertIsNone(reg_values(self.env, f"HKCU\\{UNINSTALL}\\{PRODUCT}"))

    def small_manifest(self, layout, target, product, scope, registry, file_types=""):
        app = layout.folder / "app.exe"
        app.write_bytes(b"MZ not really a program\n")
        return f"""
output = {toml_text(str(layout.package))}
stub = {toml_text(str(tarnwine.stub_path()))}
runtime = {toml_text(str(SAMPLE))}
target = {toml_text(target)}
payloads = [{toml_text(str(app))}]
registry = [{registry}]
{file_types}
[product]
id = "{product}"
scope = "{scope}"
"""

    def uninstall(self, app):
        r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=60)
        self.assertEqual(r.exit_code, 0, r)
        self.wait_removed(app / "uninstall.exe")

    def test_machine_scope_and_the_log(self):
        # A per-machine product writes under HKLM, its file type under
        # HKLM\Software\Classes; the log names each change.
        layout = Layout(self.env)
        target = f"C:\\{layout.name}\\app"
        m = layout.folder / "m.toml"
        m.write_text(self.small_manifest(
            layout, target, "Demo.Machine", "machine",
            "{ key = 'Software\\TarnTest\\Machine', name = 'Where', value = '{app}' }",
            "file_types = [{ extension = '.tarnm', prog_id = 'TarnTest.Machine' }]"))
        tarn("build", "-q", m)
        log = layout.folder / "log.txt"
        r = self.env.run(layout.package, args=b"/S /LOG=" + self.env.win_path(log).encode(), timeout=60)
        self.assertEqual(r.exit_code, 0, r)
        machine = r"HKLM\Software\TarnTest\Machine"
        self.assertEqual(reg_values(self.env, machine), {"Where": ("REG_SZ", target)})
        self.assertEqual(self.default(r"HKLM\Software\Classes\.tarnm"), "TarnTest.Machine")
        self.assertIsNone(reg_values(self.env, f"{CLASSES}\\.tarnm"), "nothing per user")
        lines = log.read_bytes().decode("utf-8").split("\r\n")
        for line in (f"registry-key-created\t{machine}", f"registry-written\t{machine}\tWhere",
                     "file-type-registered\tSoftware\\Classes\\.tarnm\tTarnTest.Machine",
                     "shell-notified\tSHCNE_ASSOCCHANGED"):
            self.assertIn(line, lines)
        self.uninstall(layout.folder / "app")
        self.assertIsNone(reg_values(self.env, machine))
        self.assertIsNone(reg_values(self.env, r"HKLM\Software\Classes\.tarnm"))
        self.assertIsNone(reg_values(self.env, r"HKLM\Software\Classes\TarnTest.Machine"))

    def test_upgrade_keeps_what_was_there_first(self):
        # Version 2 over version 1: the value both replace gets back what
        # was there before version 1; what either wrote goes.
        self.prepare()
        layout = Layout(self.env)
        target = f"C:\\{layout.name}\\app"
        m = layout.folder / "m.toml"
        for version, entries in (
                (1, "{ key = 'Software\\TarnTest\\Shared', name = 'Kept', value = 'v1' }, "
                    "{ key = 'Software\\TarnTest\\Demo', name = 'Only1', value = 1 }"),
                (2, "{ key = 'Software\\TarnTest\\Shared', name = 'Kept', value = 'v2' }, "
                    "{ key = 'Software\\TarnTest\\Demo\\Two', name = 'New', value = 2 }")):
            m.write_text(self.small_manifest(layout, target, "Demo.Upgrade", "user", entries))
            tarn("build", "-q", m)
            r = self.env.run(layout.package, args=b"/S", timeout=60)
            self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(reg_values(self.env, SHARED)["Kept"], ("REG_SZ", "v2"))
        self.assertEqual(reg_values(self.env, OURS), {"Only1": ("REG_DWORD", 1)})
        self.assertEqual(reg_values(self.env, OURS + r"\Two"), {"New": ("REG_DWORD", 2)})
        self.uninstall(layout.folder / "app")
        self.assertEqual(reg_values(self.env, SHARED), {"Kept": ("REG_SZ", "theirs"), "Other": ("REG_SZ", "left alone")})
        self.assertIsNone(reg_values(self.env, OURS))

    def test_tarn_try_finds_nothing_left_behind(self):
        # The whole package, installed and uninstalled in a prefix of its
        # own by `tarn try`: against the state before, no file, value or
        # key of it is left.
        layout = Layout(self.env)
        m = layout.folder / "m.toml"
        m.write_text(manifest(layout, f"C:\\{layout.name}\\app", "", PRODUCT + ".Try"))
        tarn("build", "-q", m)
        proc = subprocess.run([str(TARN), "try", str(layout.package), "--json", "--base-prefix",
                               str(tarnwine.ensure_base_prefix()), "--then", "uninstall", "--", "/S"],
                              capture_output=True, text=True, timeout=240)
        report = json.loads(proc.stdout)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        install, uninstall = report["steps"]
        self.assertIn(r"HKCU\Software\Classes\.tarnt", [v["key"] for v in install["registry"]["created"]])
        left = uninstall["left_behind"]
        self.assertEqual(sorted(left), ["files", "registry"])
        self.assertEqual([n for kind in left.values() for changes in kind.values() for n in changes], [], left)

    def test_failed_run_leaves_the_registry_as_it_was(self):
        # A value that holds the install folder 300 times passes the
        # runtime's room with this long a folder: as the last value, after
        # every other value (the replaced one among them) is written; in
        # the open command of a fourth file type, after every value and
        # three file types (the one beside another program's) are.
        long_value = "[[registry]]\nkey = 'Software\\TarnTest\\Demo\\Last'\nname = \"Long\"\nvalue = '" + \
            "{app}" * 300 + "'\n"
        long_command = "[[file_types]]\nextension = '.tarnf'\nprog_id = 'TarnTest.Failed'\ncommand = 'bin\\app.exe " + \
            "{app}" * 190 + "'\n"
        for case, extra in (("value", long_value), ("command", long_command)):
            with self.subTest(case):
                self.prepare()
                before = self.snapshot()
                layout = Layout(self.env)
                target = f"C:\\{layout.name}\\" + "a" * 60
                m = layout.folder / "m.toml"
                m.write_text(manifest(layout, target, extra, PRODUCT + ".Failed"))
                tarn("build", "-q", m)
                log = layout.folder / "log.txt"
                r = self.env.run(layout.package, args=b"/S /LOG=" + self.env.win_path(log).encode(), timeout=60)
                self.assertEqual(r.exit_code, EXIT_REGISTER, r)
                self.assertEqual(self.snapshot(), before)
                self.assertFalse((layout.folder / ("a" * 60)).exists())
                actions = [line.split("\t")[0] for line in log.read_bytes().decode("utf-8").split("\r\n")]
                self.assertIn("registry-replaced", actions)
                self.assertIn("registry-restored", actions)
                self.assertEqual(case == "command", "file-type-registered" in actions)


if __name__ == "__main__":
    tarnwine.main()
