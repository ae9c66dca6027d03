#!/usr/bin/env python3
"""Empty folders in a package: one given as a payload, and those in a
folder tree, are created by the install and recorded; the uninstaller
removes them while they are still empty, and keeps one the user has put a
file into."""

import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import UNINSTALL, reg_values, tarn
from runkit import SAMPLE, Layout

PRODUCT = "Demo.EmptyFolders"
KEY = f"HKCU\\{UNINSTALL}\\{PRODUCT}"
# Under the install folder: the tree's empty folders, and the payload's.
EMPTY = ["cache\\deep", "logs", "data\\spool"]


class EmptyFoldersTest(tarnwine.WineTestCase):
    def install(self):
        layout = Layout(self.env)
        tree = layout.folder / "tree"
        (tree / "sub").mkdir(parents=True)
        (tree / "sub" / "f.txt").write_bytes(b"a file\n")
        (tree / "logs").mkdir()
        (tree / "cache" / "deep").mkdir(parents=True)
        (layout.folder / "spool").mkdir()
        target = f"C:\\{layout.name}\\app"
        tarn("build", "-q", "-o", layout.package, "--stub", tarnwine.stub_path(), "--runtime", SAMPLE,
             "--product-id", PRODUCT, "--scope", "user", "--target", target,
             "--payload", tree, f"{layout.folder / 'spool'}=data\\spool")
        shutil.rmtree(tree)
        (layout.folder / "spool").rmdir()
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        return layout, layout.folder / "app", target

    def test_created_recorded_and_removed_when_empty(self):
        for users_file in (None, "logs\\mine.txt"):
            with self.subTest(users_file=users_file):
                layout, app, target = self.install()
                for name in EMPTY:
                    folder = app / name.replace("\\", "/")
                    self.assertTrue(folder.is_dir(), name)
                    self.assertEqual(list(folder.iterdir()), [], name)
                lines = (app / "install-record.txt").read_bytes().decode("utf-8").split("\r\n")
                recorded = {line[len("folder\t"):] for line in lines if line.startswith("folder\t")}
                for name in EMPTY + ["cache", "data"]:
                    self.assertIn(f"{target}\\{name}", recorded)
                if users_file:
                    (app / users_file.replace("\\", "/")).write_bytes(b"the user's")
                r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=30)
                self.assertEqual(r.exit_code, 0, r)
                deadline = time.monotonic() + 60
                while (app / "uninstall.exe").exists() and time.monotonic() < deadline:
                    time.sleep(0.25)
                if users_file:
                    while (app / "cache").exists() and time.monotonic() < deadline:
                        time.sleep(0.25)
                    left = sorted(str(p.relative_to(app)) for p in app.rglob("*"))
                    self.assertEqual(left, ["logs", "logs/mine.txt"])
                else:
                    while app.exists() and time.monotonic() < deadline:
                        time.sleep(0.25)
                    self.assertFalse(app.exists(), "the install folder and its empty folders are gone")
                self.assertIsNone(reg_values(self.env, KEY))


if __name__ == "__main__":
    tarnwine.main()
