#!/usr/bin/env python3
"""An application's package as an author writes it: two shortcuts, a
registry value, a Path entry and a file type beside its files.  `tarn try
--then uninstall` installs it and runs the uninstaller it registered; the
install makes each of them, and the uninstall leaves the machine as it
found it: no file, no registry value, left behind or changed."""

import shutil
import unittest

from trykit import build, run_try, work_dir

MANIFEST = r"""
payloads = ["app"]                 # app/bin/notes.exe, app/bin/help.txt
path = ["bin"]

[product]
id = "Example.Notes"
scope = "user"

[version]
product_name = "Notes"
product_version = "1.4.0"
company = "Example Software"

[[shortcuts]]
name = "Notes"
target = "bin/notes.exe"
description = "Takes notes"

[[shortcuts]]
name = "Notes help"
target = "bin/help.txt"

[[registry]]
key = 'Software\Example\Notes'
name = "InstallDir"
value = '{app}'

[[file_types]]
extension = ".note"
prog_id = "Example.Notes.Note.1"
description = "Notes document"
command = 'bin/notes.exe'
"""


class Application(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("application")
        (cls.work / "app" / "bin").mkdir(parents=True)
        (cls.work / "app" / "bin" / "notes.exe").write_bytes(b"MZ" + bytes(range(256)) * 8)
        (cls.work / "app" / "bin" / "help.txt").write_text("Press F1.\n")
        (cls.work / "notes.toml").write_text(MANIFEST)
        cls.package = build(cls.work / "notes-setup.exe", cls.work / "notes.toml")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_installs_and_uninstalls_to_nothing(self):
        r = run_try(self.package, "--then", "uninstall", switches=["/S"], timeout=240)
        self.assertEqual(r.status, 0, r)
        install, uninstall = r.report["steps"]
        self.assertEqual(install["exit_code"], 0, r)
        created = [f["path"] for f in install["files"]["created"]]
        links = sorted(p.rsplit("\\", 1)[1] for p in created if p.lower().endswith(".lnk"))
        self.assertEqual(links, ["Notes help.lnk", "Notes.lnk"], created)
        self.assertTrue(all("\\Programs\\Notes\\" in p for p in created if p.lower().endswith(".lnk")), created)
        registry = install["registry"]
        written = {(v["key"], v["name"]): v.get("data") for v in registry["created"] + registry["changed"]}
        keys = {key.lower() for key, _ in written}
        self.assertIn(r"hkcu\software\example\notes", keys, written)
        self.assertIn(r"hkcu\environment", keys, written)
        self.assertIn(r"hkcu\software\classes\example.notes.note.1\shell\open\command", keys, written)
        self.assertIn(r"hkcu\software\classes\.note", keys, written)
        folder = written[(r"HKCU\Software\Example\Notes", "InstallDir")]
        path = next(data for (key, name), data in written.items() if key.lower() == r"hkcu\environment")
        self.assertIn(folder + "\\bin", path)

        self.assertEqual(uninstall["exit_code"], 0, r)
        left = uninstall["left_behind"]
        for what in ("files", "registry"):
            for how in ("created", "changed", "removed"):
                self.assertEqual(left[what][how], [], (what, how, r))


if __name__ == "__main__":
    unittest.main()
