#!/usr/bin/env python3
"""Upgrade in place: version 2 of a product goes into the folder version 1
is registered with, replaces its files, removes the one version 2 dropped,
keeps the user's file and rewrites record and registration; a failed or
cancelled upgrade leaves version 1 exactly as it was; an older version
over a newer one is refused unless allowed."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import UNINSTALL, build_product, product_split, reg_values
from runkit import A, B, D, E, EXIT_CANCELLED, EXIT_VOLUME, Layout
from tarnpkg import text_like

V1 = [A, B, D]
A2 = ("a.txt", text_like(6000, 9))
V2 = [A2, B, E]      # a.txt changed, deep\er\d.txt dropped, e.bin new
EXIT_DOWNGRADE = 13


def snapshot(folder):
    """{relative path: bytes or None for a folder} of everything under folder."""
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None) for p in folder.rglob("*")}


class UpgradeTest(tarnwine.WineTestCase):
    def package(self, layout, name, files, version, options=(), split=False):
        """The package; split: in volumes, 4K of the payloads in its first file."""
        package = layout.folder / name
        # Version 2 names another target: an upgrade goes where version 1 is.
        options = ["--product-id", self.product, "--scope", "user", "--product-version", version,
                   "--target", f"C:\\{layout.name}\\{name[:-4]}", *options]
        if split:
            options += ["--split", str(product_split(layout.folder, package, files, options))]
        build_product(layout.folder, package, files, options)
        return package

    def install_v1(self):
        # A product of its own per case: the prefix is shared.
        layout = Layout(self.env)
        self.product = f"Demo.Upgrade.{layout.name}"
        self.key = f"HKCU\\{UNINSTALL}\\{self.product}"
        r = self.env.run(self.package(layout, "v1.exe", V1, "1.0"), args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        app = layout.folder / "v1"
        (app / "mine.txt").write_bytes(b"the user's notes")
        return layout, app

    def test_upgrade_replaces_removes_what_was_dropped_and_keeps_the_users_file(self):
        layout, app = self.install_v1()
        r = self.env.run(self.package(layout, "v2.exe", V2, "2.0"), args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertFalse((layout.folder / "v2").exists(), "version 2 went into version 1's folder")
        files = {k: v for k, v in snapshot(app).items() if v is not None}
        self.assertEqual(set(files), {"a.txt", "sub/b.bin", "e.bin", "mine.txt", "uninstall.exe",
                                      "install-record.txt"})
        self.assertEqual(files["a.txt"], A2[1])
        self.assertEqual(files["e.bin"], E[1])
        self.assertEqual(files["mine.txt"], b"the user's notes")
        self.assertFalse((app / "deep").exists(), "the dropped file's folders go with it")
        self.assertFalse([p for p in app.iterdir() if p.name.lower().startswith("trn")], "nothing kept aside")
        record = files["install-record.txt"].decode().split("\r\n")
        listed = sorted(line.split("\t")[1].rsplit("\\", 1)[1] for line in record if line.startswith("file\t"))
        self.assertEqual(listed, ["a.txt", "b.bin", "e.bin", "uninstall.exe"])
        values = reg_values(self.env, self.key)
        self.assertEqual(values["DisplayVersion"], ("REG_SZ", "2.0"))
        self.assertEqual(values["InstallLocation"], ("REG_SZ", self.env.win_path(app)))

        # The uninstaller of version 2 removes everything but the user's file.
        r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        deadline = time.monotonic() + 60
        while (app / "uninstall.exe").exists() and time.monotonic() < deadline:
            time.sleep(0.25)
        self.assertEqual(sorted(p.name for p in app.iterdir()), ["mine.txt"])
        self.assertIsNone(reg_values(self.env, self.key))

    def test_a_failed_upgrade_leaves_version_1_as_it_was(self):
        # how it fails: the last volume missing (silent), the disk prompt
        # cancelled (asked).
        cases = [("volume missing", b"/S", "ok", EXIT_VOLUME), ("cancelled", b"", ["cancel", "yes", "ok"], EXIT_CANCELLED)]
        for label, args, boxes, code in cases:
            with self.subTest(label):
                layout, app = self.install_v1()
                before, registered = snapshot(app), reg_values(self.env, self.key)
                package = self.package(layout, "v2.exe", V2, "2.0", split=True)
                volumes = sorted(layout.folder.glob("v2.w*"))
                self.assertTrue(volumes, "version 2 was split")
                volumes[-1].unlink()
                r = self.env.run(package, args=args, boxes=boxes, timeout=30)
                self.assertEqual(r.exit_code, code, r)
                self.assertEqual(snapshot(app), before)
                self.assertEqual(reg_values(self.env, self.key), registered)
                # Clean up for the next case: its own uninstaller.
                self.assertEqual(self.env.run(app / "uninstall.exe", args=b"/S", timeout=30).exit_code, 0)

    def test_a_downgrade_is_refused_unless_allowed(self):
        layout, app = self.install_v1()
        r = self.env.run(self.package(layout, "v2.exe", V2, "2.0"), args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        upgraded = snapshot(app)
        old = self.package(layout, "v0.exe", V1, "1.0")
        r = self.env.run(old, timeout=30)
        self.assertEqual(r.exit_code, EXIT_DOWNGRADE, r)
        self.assertEqual(len(r.boxes), 1, r.boxes)
        self.assertIn("A newer version (2.0)", r.boxes[0].text)
        self.assertEqual(snapshot(app), upgraded)
        self.assertEqual(reg_values(self.env, self.key)["DisplayVersion"], ("REG_SZ", "2.0"))
        # Allowed by the person who runs it, or by the author.
        r = self.env.run(old, args=b"/S /ALLOWDOWNGRADE", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(reg_values(self.env, self.key)["DisplayVersion"], ("REG_SZ", "1.0"))
        self.assertEqual((app / "a.txt").read_bytes(), A[1])
        self.assertTrue((app / "deep" / "er" / "d.txt").exists())
        self.assertFalse((app / "e.bin").exists())
        r = self.env.run(self.package(layout, "v2.exe", V2, "2.0"), args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        r = self.env.run(self.package(layout, "v0.exe", V1, "0.9", ["--allow-downgrade"]), args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(reg_values(self.env, self.key)["DisplayVersion"], ("REG_SZ", "0.9"))


if __name__ == "__main__":
    tarnwine.main()
