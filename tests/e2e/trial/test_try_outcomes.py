"""`tarn try` on packages that install, fail, show a splash, hang, or
cannot run: the exit status for CI and the report behind it."""

import os
import shutil
import subprocess
import time
import unittest

import tarnwine
from trykit import (base_prefix, bmp24, build, noise, processes_with, run_try, script_package, split_size, tool,
                    try_args, work_dir)


class Tree(unittest.TestCase):
    """--expect-tree against a package that installs three files."""

    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("tree")
        files = cls.work / "files"
        (files / "docs").mkdir(parents=True)
        (files / "readme.txt").write_text("read me\n")
        (files / "docs" / "guide.txt").write_text("a guide\n" * 300)
        (files / "empty.dat").write_bytes(b"")
        cls.package = build(cls.work / "setup.exe", "--target", "C:\\Try Tree", "--no-splash",
                            "--payload", files / "readme.txt", "--payload", f"{files / 'docs' / 'guide.txt'}=docs\\guide.txt",
                            "--payload", files / "empty.dat")
        cls.expected = cls.work / "expected"
        shutil.copytree(files, cls.expected / "C" / "Try Tree")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_matching_tree_passes_and_lists_the_files(self):
        r = run_try(self.package, "--expect-tree", self.expected, switches=["/S"])
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.report["passed"], r)
        self.assertEqual(r.step["exit_code"], 0)
        self.assertEqual(r.report["expected_tree"], {"matches": True, "differences": []})
        created = {f["path"]: f for f in r.step["files"]["created"]}
        self.assertEqual(set(created), {"C:\\Try Tree\\readme.txt", "C:\\Try Tree\\docs\\guide.txt",
                                        "C:\\Try Tree\\empty.dat"})
        guide = created["C:\\Try Tree\\docs\\guide.txt"]
        self.assertEqual(guide["size"], 2400)
        import hashlib
        self.assertEqual(guide["sha256"], hashlib.sha256(b"a guide\n" * 300).hexdigest())
        self.assertEqual(r.step["files"]["changed"], [])
        self.assertEqual(r.step["files"]["removed"], [])
        # A silent run writes no registry value and shows no window.
        self.assertEqual(r.step["registry"], {"created": [], "changed": [], "removed": []})
        self.assertEqual(r.step["windows"], [])
        self.assertIsNone(r.report["prefix"])

    def test_switches_reach_the_package(self):
        # /D= runs to the end of the line, blanks and all.
        moved = self.work / "moved"
        shutil.copytree(self.expected / "C" / "Try Tree", moved / "C" / "Other Place" / "Sub Folder")
        r = run_try(self.package, "--expect-tree", moved, switches=["/S", "/D=C:\\Other Place\\Sub Folder"])
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.step["switches"], ["/S", "/D=C:\\Other Place\\Sub Folder"])

    def test_user_folders_are_the_prefixs_own(self):
        # Wine links Desktop, Documents, ... to the home folder; under trial
        # what goes there stays in the prefix, is reported, and goes with it.
        r = run_try(self.package, switches=["/S", "/D=%USERPROFILE%\\Desktop\\Try Home"])
        self.assertEqual(r.status, 0, r)
        paths = [f["path"] for f in r.step["files"]["created"]]
        self.assertEqual(len(paths), 3, paths)
        self.assertTrue(all(p.startswith("C:\\users\\") and "\\Desktop\\Try Home\\" in p for p in paths), paths)
        home = os.path.expanduser("~")
        for leftover in (os.path.join(home, "Try Home"), os.path.join(home, "Desktop", "Try Home")):
            self.assertFalse(os.path.exists(leftover), leftover)

    def test_each_difference_is_named(self):
        wrong = self.work / "wrong"
        shutil.copytree(self.expected, wrong)
        (wrong / "C" / "Try Tree" / "readme.txt").write_text("read me!\n")    # other bytes
        (wrong / "C" / "Try Tree" / "missing.txt").write_text("x")           # not installed
        (wrong / "C" / "Try Tree" / "empty.dat").unlink()                    # installed, not expected
        r = run_try(self.package, "--expect-tree", wrong, switches=["/S"])
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.step["exit_code"], 0)
        diffs = {(d["kind"], d["path"]) for d in r.report["expected_tree"]["differences"]}
        self.assertEqual(diffs, {("differs", "C:\\Try Tree\\readme.txt"),
                                 ("missing", "C:\\Try Tree\\missing.txt"),
                                 ("unexpected", "C:\\Try Tree\\empty.dat")})
        self.assertIn("the installed tree differs", " ".join(r.report["failures"]))

    def test_text_report_names_the_difference(self):
        wrong = self.work / "wrong-text"
        shutil.copytree(self.expected, wrong)
        (wrong / "C" / "Try Tree" / "docs" / "guide.txt").write_text("short\n")
        proc = subprocess.run([str(tool()), "try", "-q", str(self.package), "--expect-tree", str(wrong),
                               "--base-prefix", str(tarnwine.ensure_base_prefix()), "--", "/S"],
                              capture_output=True, text=True, timeout=180)
        self.assertEqual(proc.returncode, 1, proc.stdout + proc.stderr)
        self.assertIn("differs", proc.stdout)
        self.assertIn("C:\\Try Tree\\docs\\guide.txt: installed 2400 bytes, expected 6 bytes", proc.stdout)
        self.assertIn("result: failed", proc.stdout)


class Outcomes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("outcomes")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_damaged_member_fails_with_its_code_and_box_on_a_screenshot(self):
        data = self.work / "data.bin"
        data.write_bytes(noise(20000, 7))
        package = build(self.work / "damaged.exe", "--target", "C:\\Try Damaged", "--no-splash", "--payload", data)
        raw = bytearray(package.read_bytes())
        raw[-2000] ^= 0x55  # inside the last member's stored bytes
        package.write_bytes(raw)
        shots = self.work / "damaged-shots"
        r = run_try(package, "--screenshots", shots)
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.step["exit_code"], 5, r)
        self.assertIn("damaged", r.step["meaning"])
        self.assertIn("exit code 5", r.report["failures"][0])
        self.assertEqual(len(r.step["boxes"]), 1, r.step["boxes"])
        box = r.step["boxes"][0]
        self.assertIn("Exit code 5", box["text"])
        self.assertIn("Return", box["pressed"])
        # The failure box was on the screen in one of the screenshots, which
        # exist and are named by when they were taken.
        with_box = [s for s in r.step["screenshots"] if s["box"] == box["text"]]
        self.assertTrue(with_box, r.step["screenshots"])
        for s in r.step["screenshots"]:
            self.assertTrue((shots / s["file"]).stat().st_size > 1000, s)
            self.assertIn(f"{s['seconds']:07.3f}s", s["file"])
        # What the run wrote was taken back.
        self.assertEqual(r.step["files"]["created"], [])

    def test_split_package_brings_its_volumes(self):
        data = self.work / "big.bin"
        options = ["--target", "C:\\Try Split", "--no-splash"]
        data.write_bytes(noise(100000, 9))
        split = split_size(self.work / "split.exe", *options, "--payload", data)
        # Three files: the first's 4K of room, the second and most of the third.
        size = 2 * split
        data.write_bytes(noise(size, 9))
        # The second name is not one a batch file carries as it is: the
        # package and its volumes are staged under another name.
        for name in ("split.exe", "Spl\u00eft 100%.exe"):
            with self.subTest(name=name):
                package = build(self.work / name, *options, "--split", split, "--payload", data)
                self.assertTrue(package.with_suffix(".w03").exists())
                r = run_try(package, switches=["/S"])
                self.assertEqual(r.status, 0, r)
                self.assertEqual([(f["path"], f["size"]) for f in r.step["files"]["created"]],
                                 [("C:\\Try Split\\big.bin", size)])

    def test_splash_is_captured(self):
        colours = [(255, 0, 0), (0, 200, 0), (0, 0, 255), (250, 250, 20)]

        def colour(x, y):
            return colours[(x >= 40) + 2 * (y >= 30)]
        bmp = self.work / "splash.bmp"
        bmp.write_bytes(bmp24(80, 60, colour))
        package = build(self.work / "splash.exe", "--target", "C:\\Try Splash", "--splash", bmp,
                        "--pause", "1500", "--no-payloads")
        shots = self.work / "splash-shots"
        r = run_try(package, "--screenshots", shots, "--every", "100")
        self.assertEqual(r.status, 0, r)
        splash = [w for w in r.step["windows"] if (w["width"], w["height"]) == (80, 60)]
        self.assertEqual(len(splash), 1, r.step["windows"])
        x, y = splash[0]["x"], splash[0]["y"]
        centres = [(x + 20, y + 15), (x + 60, y + 15), (x + 20, y + 45), (x + 60, y + 45)]
        seen = [[tarnwine.read_pixels(shots / s["file"], cx, cy)[0][0] for cx, cy in centres]
                for s in r.step["screenshots"]]
        self.assertIn(colours, seen, seen)

    def test_hang_is_ended_at_the_timeout_and_nothing_is_left(self):
        package = script_package(self.work / "hang.exe", ["wait 600000"])
        r = run_try(package, "--timeout", "4", "--keep")
        self.assertEqual(r.status, 1, r)
        self.assertTrue(r.step["hung"], r)
        self.assertIsNone(r.step["exit_code"])
        self.assertIn("hung", r.report["failures"][0])
        self.assertLess(r.step["seconds"], 15)
        kept = r.report["prefix"]
        self.assertTrue(kept and os.path.isdir(kept), r.report)
        try:
            # Its Wine processes and its server ended; its display is gone.
            self.assertEqual(processes_with("WINEPREFIX=" + kept + "\0"), [])
            display = r.report["display"].lstrip(":")
            self.assertFalse(os.path.exists(f"/tmp/.X11-unix/X{display}"))
        finally:
            shutil.rmtree(kept, ignore_errors=True)

    def test_a_signal_ends_the_trial_and_what_it_started(self):
        package = script_package(self.work / "stopped.exe", ["wait 600000"])
        runs = base_prefix().parent / "runs"
        proc = subprocess.Popen(try_args(package, "-q"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        clone = None
        deadline = time.monotonic() + 60
        while clone is None and time.monotonic() < deadline:
            mine = [p for p in runs.glob(f"try-{proc.pid}-*")] if runs.exists() else []
            if mine and processes_with("WINEPREFIX=" + str(mine[0]) + "\0"):
                clone = mine[0]
            time.sleep(0.1)
        self.assertIsNotNone(clone, "the trial did not start its package")
        time.sleep(1)
        proc.terminate()
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 2, err)
        self.assertIn("stopped by a signal", err)
        self.assertEqual(processes_with("WINEPREFIX=" + str(clone) + "\0"), [])
        self.assertFalse(clone.exists())


class CannotRun(unittest.TestCase):
    def test_missing_wine_or_xvfb_exits_2(self):
        for path, missing in [("/nonexistent", "wine, wineserver, wineboot, Xvfb"),
                              (None, "Xvfb")]:
            with self.subTest(missing=missing):
                env = dict(os.environ)
                if path is None:
                    # Wine's folder only: no Xvfb.
                    folder = self.enterContext_dir()
                    for name in ("wine", "wineserver", "wineboot"):
                        os.symlink(shutil.which(name), os.path.join(folder, name))
                    path = folder
                env["PATH"] = path
                proc = subprocess.run([str(tool()), "try", str(tool()), "--json"], capture_output=True, text=True,
                                      env=env, timeout=60)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(missing + (" are" if "," in missing else " is") + " not in PATH", proc.stderr)
                self.assertEqual(proc.stdout, "")

    def enterContext_dir(self):
        import tempfile
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def test_bad_packages_exit_2(self):
        cases = [(["/nonexistent/setup.exe"], "setup.exe"),
                 ([str(tool())], "not a Windows program"),
                 ([str(tarnwine.stub_path()), "--then", "/nonexistent/v2.exe"], "--then /nonexistent/v2.exe")]
        for args, message in cases:
            with self.subTest(args=args):
                proc = subprocess.run([str(tool()), "try", *args], capture_output=True, text=True, timeout=60)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr)


if __name__ == "__main__":
    tarnwine.main()
