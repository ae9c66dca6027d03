#!/usr/bin/env python3
"""/LOG=FILE: one UTF-8 line per action, tab-separated, the last the exit
code and its meaning; for an install, an upgrade, a failed run and the
uninstaller.  Checked line by line."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import UNINSTALL, build_product, product_split
from runkit import A, B, D, E, EXIT_VOLUME, Layout

EXIT_LOG = 14
VALUES = ["DisplayName", "InstallLocation", "UninstallString", "QuietUninstallString", "DisplayIcon",
          "EstimatedSize", "InstallDate", "NoModify", "NoRepair"]


def read_log(path):
    text = path.read_bytes().decode("utf-8")
    assert text.endswith("\r\n"), text
    return [line.split("\t") for line in text[:-2].split("\r\n")]


class LogTest(tarnwine.WineTestCase):
    def build(self, layout, name, files, options=(), split=False):
        """The package; split: in volumes, 4K of the payloads in its first file."""
        package = layout.folder / name
        options = ["--product-id", f"Log.{layout.name}", "--scope", "user", "--target", f"C:\\{layout.name}\\app",
                   *options]
        if split:
            options += ["--split", str(product_split(layout.folder, package, files, options))]
        build_product(layout.folder, package, files, options)
        return package

    def run_logged(self, exe, log, args=b"/S"):
        return self.env.run(exe, args=args + b" /LOG=" + self.env.win_path(log).encode(), timeout=30)

    def test_install_upgrade_and_uninstall_logs(self):
        layout = Layout(self.env)
        app = f"C:\\{layout.name}\\app"
        key = f"HKCU\\{UNINSTALL}\\Log.{layout.name}"
        log = layout.folder / "install.log"
        r = self.run_logged(self.build(layout, "v1.exe", [A, B, D]), log)
        self.assertEqual(r.exit_code, 0, r)
        lines = read_log(log)
        self.assertEqual(lines[0], ["folder-created", app])
        self.assertEqual(lines[-1], ["result", "0", "done"])
        created = [line[1] for line in lines if line[0] == "folder-created"]
        self.assertEqual(sorted(created), sorted([app, app + "\\sub", app + "\\deep", app + "\\deep\\er"]))
        written = sorted(line[1] for line in lines if line[0] == "file-written")
        self.assertEqual(written, sorted(f"{app}\\{n}" for n in
                                         ["install-record.txt", "uninstall.exe", "a.txt", "sub\\b.bin",
                                          "deep\\er\\d.txt"]))
        self.assertEqual([line[2] for line in lines if line[0] == "registry-written"], VALUES)
        self.assertEqual({line[1] for line in lines if line[0] == "registry-written"}, {key})
        self.assertEqual(len(lines), len(created) + len(written) + len(VALUES) + 1, lines)

        # Version 2: a.txt, b.bin and the uninstaller replaced, d.txt gone, e.bin new.
        r = self.run_logged(self.build(layout, "v2.exe", [A, B, E]), log)
        self.assertEqual(r.exit_code, 0, r)
        lines = read_log(log)
        kinds = {}
        for line in lines[:-1]:
            kinds.setdefault(line[0], []).append(line[1])
        self.assertEqual(sorted(kinds["file-replaced"]), sorted(f"{app}\\{n}" for n in
                                                               ["install-record.txt", "uninstall.exe", "a.txt",
                                                                "sub\\b.bin"]))
        self.assertEqual(kinds["file-written"], [f"{app}\\e.bin"])
        self.assertEqual(kinds["file-removed"], [f"{app}\\deep\\er\\d.txt"])
        self.assertEqual(kinds["folder-removed"], [f"{app}\\deep\\er", f"{app}\\deep"])
        self.assertNotIn("folder-created", kinds)
        self.assertEqual(lines[-1], ["result", "0", "done"])

        # The uninstaller takes /LOG= too.
        r = self.run_logged(layout.folder / "app" / "uninstall.exe", log)
        self.assertEqual(r.exit_code, 0, r)
        lines = read_log(log)
        removed = sorted(line[1] for line in lines if line[0] == "file-removed")
        self.assertEqual(removed, sorted(f"{app}\\{n}" for n in ["install-record.txt", "a.txt", "sub\\b.bin",
                                                                 "e.bin"]))
        self.assertIn(["registry-removed", key], lines)
        self.assertIn(["folder-removed", f"{app}\\sub"], lines)
        self.assertEqual(lines[-1], ["result", "0", "done"])

    def test_a_failed_run_logs_what_it_took_back(self):
        layout = Layout(self.env)
        app = f"C:\\{layout.name}\\app"
        package = self.build(layout, "setup.exe", [A, B, D], split=True)
        sorted(layout.folder.glob("setup.w*"))[-1].unlink()
        log = layout.folder / "failed.log"
        r = self.run_logged(package, log)
        self.assertEqual(r.exit_code, EXIT_VOLUME, r)
        lines = read_log(log)
        self.assertEqual(lines[-1], ["result", "8", "a volume is missing or wrong"])
        written = [line[1] for line in lines if line[0] == "file-written"]
        deleted = [line[1] for line in lines if line[0] == "file-deleted"]
        self.assertTrue(written)
        self.assertEqual(sorted(deleted), sorted(written))
        self.assertIn(["folder-removed", app], lines)
        self.assertFalse([line for line in lines if line[0].startswith("registry")])

    def test_a_log_that_cannot_be_created_stops_the_run(self):
        layout = Layout(self.env)
        package = self.build(layout, "setup.exe", [A])
        r = self.env.run(package, args=b"/S /LOG=C:\\no\\such\\folder\\x.log", timeout=30)
        self.assertEqual(r.exit_code, EXIT_LOG, r)
        self.assertFalse((layout.folder / "app").exists())


if __name__ == "__main__":
    tarnwine.main()
