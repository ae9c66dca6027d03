#!/usr/bin/env python3
"""The record of an install and the uninstaller that reads it: a package
built with a product id installs uninstall.exe and the record beside it;
the uninstaller, silent or asked, removes exactly what the record lists,
the folders the install made once empty, and the registration, leaves the
user's files, and leaves nothing of itself behind (its own file goes by a
command processor once its process has ended) nor in the temporary
folder."""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import UNINSTALL, build_product, reg_values
from runkit import A, B, D, EXIT_CANCELLED, Layout

EXIT_IN_USE = 11

APP = [A, B, D]
PRODUCT = "Demo.Uninstall"
KEY = f"HKCU\\{UNINSTALL}\\{PRODUCT}"


class UninstallTest(tarnwine.WineTestCase):
    def install(self):
        """A per-user product installed into C:\\caseN\\vendor\\app (both
        folders made by the install); returns (layout, the app folder)."""
        layout = Layout(self.env)
        target = f"{layout.target_win.decode()[:-len('inst')]}vendor\\app"
        build_product(layout.folder, layout.package, APP,
                      ["--product-id", PRODUCT, "--scope", "user", "--product-name", "Demo App", "--target", target])
        self.temp_before = sorted(p.name for p in self.env.temp_dir.iterdir())
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        return layout, layout.folder / "vendor" / "app", target

    def wait_until_gone(self, path, timeout=60):
        deadline = time.monotonic() + timeout
        while path.exists() and time.monotonic() < deadline:
            time.sleep(0.25)
        self.assertFalse(path.exists(), f"{path} is still there after {timeout} s")

    def assert_nothing_left(self, layout, app, users_file=None):
        self.wait_until_gone(app / "uninstall.exe")
        if users_file:
            # The user's file stays, and so do the folders holding it.
            self.assertEqual(sorted(p.name for p in app.iterdir()), [users_file])
        else:
            self.wait_until_gone(layout.folder / "vendor")
        self.assertIsNone(reg_values(self.env, KEY), "the registration is gone")
        self.assertEqual(sorted(p.name for p in self.env.temp_dir.iterdir()), self.temp_before)

    def test_the_record_lists_what_the_install_did(self):
        layout, app, target = self.install()
        lines = (app / "install-record.txt").read_bytes().decode("utf-8").split("\r\n")
        self.assertEqual(lines[0], "tarn-record 1")
        self.assertEqual(lines[1], f"product\t{PRODUCT}\tuser")
        self.assertEqual(lines[-2:], ["done", ""])
        body = lines[2:-2]
        vendor = target[:-len("\\app")]
        folders = [line for line in body if line.startswith("folder\t")]
        self.assertEqual(folders[:2], [f"folder\t{vendor}", f"folder\t{target}"])
        self.assertEqual(sorted(folders[2:]), sorted(f"folder\t{target}\\{f}" for f in ("sub", "deep", "deep\\er")))
        files = sorted(line for line in body if line.startswith("file\t"))
        self.assertEqual(files, sorted(f"file\t{target}\\{n}" for n in ["uninstall.exe", *(n for n, _ in APP)]))
        self.assertEqual([line for line in body if line.startswith("key\t")],
                         [f"key\tHKCU\t{UNINSTALL}\\{PRODUCT}"])
        self.assertEqual(len(body), len(folders) + len(files) + 1, body)

    def test_silent_uninstall_leaves_only_the_users_file(self):
        for users_file in ("mine.txt", None):
            with self.subTest(users_file=users_file):
                layout, app, _ = self.install()
                if users_file:
                    (app / users_file).write_bytes(b"the user's notes")
                self.assertIsNotNone(reg_values(self.env, KEY))
                r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=30)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(r.boxes, [])
                self.assert_nothing_left(layout, app, users_file)
                if users_file:
                    self.assertEqual((app / users_file).read_bytes(), b"the user's notes")

    def test_interactive_uninstall_asks_first(self):
        layout, app, _ = self.install()
        (app / "mine.txt").write_bytes(b"mine")
        before = sorted(p.relative_to(app) for p in app.rglob("*"))
        r = self.env.run(app / "uninstall.exe", boxes="no", timeout=30)
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertEqual(len(r.boxes), 1, r.boxes)
        self.assertIn("Remove Demo App and all of its components?", r.boxes[0].text)
        self.assertEqual(r.boxes[0].buttons, ["&Yes", "&No"])
        self.assertEqual(sorted(p.relative_to(app) for p in app.rglob("*")), before, "No removes nothing")
        self.assertIsNotNone(reg_values(self.env, KEY))

        r = self.env.run(app / "uninstall.exe", boxes=["yes", "ok"], timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(len(r.boxes), 2, r.boxes)
        self.assertIn("Demo App has been removed.", r.boxes[1].text)
        self.assert_nothing_left(layout, app, "mine.txt")

    def test_a_record_removes_nothing_outside_the_products_folder(self):
        # Lines that lead out of the folder (added to the record by hand)
        # are passed over; the rest is removed as ever.
        layout, app, target = self.install()
        outside = layout.folder / "victim.txt"
        outside.write_bytes(b"not the product's")
        record = app / "install-record.txt"
        win = self.env.win_path(outside)
        lines = [f"file\t{target}\\..\\..\\victim.txt", f"file\t{win}", f"file\t{target}\\.\\..\\..\\victim.txt",
                 f"file\t{target}/../../victim.txt"]
        text = record.read_bytes().decode("utf-8").replace("done\r\n", "\r\n".join(lines) + "\r\ndone\r\n")
        record.write_bytes(text.encode("utf-8"))
        r = self.env.run(app / "uninstall.exe", args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(outside.read_bytes(), b"not the product's")
        self.assert_nothing_left(layout, app)

    def hold(self, path, marker):
        """Starts holdfile.exe on path (a file in use) until marker goes."""
        holder = subprocess.Popen(["wine", str(tarnwine.tool_path("holdfile.exe")), self.env.win_path(path),
                                   self.env.win_path(marker), "60"], env=self.env.environ(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait, 60)
        self.addCleanup(lambda: marker.unlink(missing_ok=True))
        tarnwine.wait_for_file(marker, timeout=30)
        return holder

    def test_a_file_in_use_removes_nothing(self):
        layout, app, _ = self.install()
        marker = layout.folder / "held"
        self.hold(app / "a.txt", marker)
        before, registered = snapshot(app), reg_values(self.env, KEY)
        # Silent: the exit code says it; asked: Retry, then Cancel.
        for args, boxes, count in [(b"/S", "ok", 0), (b"", ["yes", "retry", "cancel"], 3)]:
            with self.subTest(args=args):
                r = self.env.run(app / "uninstall.exe", args=args, boxes=boxes, timeout=30)
                self.assertEqual(r.exit_code, EXIT_IN_USE, r)
                self.assertEqual(len(r.boxes), count, r.boxes)
                for box in r.boxes[1:]:
                    self.assertIn(self.env.win_path(app / "a.txt"), box.text)
                    self.assertIn("is in use", box.text)
                    self.assertEqual(box.buttons, ["&Retry", "Cancel"])
                self.assertEqual(snapshot(app), before, "nothing removed, nothing set aside")
                self.assertEqual(reg_values(self.env, KEY), registered)
        # Retry once the program has let go of it.
        run = self.env.start(app / "uninstall.exe", boxes=["yes", "retry", "ok"], box_delay=1.0, timeout=40)
        run.wait_until(lambda s: any("is in use" in b.text for b in s.boxes), timeout=20)
        marker.unlink()
        time.sleep(0.3)
        r = run.wait()
        self.assertEqual(r.exit_code, 0, r)
        self.assert_nothing_left(layout, app)


def snapshot(folder):
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None) for p in folder.rglob("*")}


if __name__ == "__main__":
    tarnwine.main()
