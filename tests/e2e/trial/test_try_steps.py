"""`tarn try` with more than one step (--then), with questions answered by
key presses, and two trials at once."""

import hashlib
import json
import struct
import shutil
import subprocess
import unittest

import tarnwine
from trykit import build, run_try, script_package, try_args, work_dir


def values(changes):
    return {(v["key"], v["name"]): (v.get("type_before"), v.get("data_before"), v.get("type"), v.get("data"))
            for v in changes}


class Steps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("steps")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_registry_values_of_a_package_and_its_upgrade(self):
        first = script_package(self.work / "v1.exe", [
            r"set HKCU Software\Tarn Try|version|1.0",
            r"set HKCU Software\Tarn Try|obsolete|yes",
            r"dword HKLM Software\Tarn Try\Machine|count|5",
        ])
        second = script_package(self.work / "v2.exe", [
            r"set HKCU Software\Tarn Try|version|2.0",
            r"delete HKCU Software\Tarn Try|obsolete",
            r"set HKCU Software\Tarn Try|added|new in 2",
        ])
        r = run_try(first, "--then", second)
        self.assertEqual(r.status, 0, r)
        install, upgrade = r.report["steps"]
        self.assertEqual((install["name"], upgrade["name"]), ("install", "then 1"))
        self.assertTrue(upgrade["package"].endswith("v2.exe"))
        self.assertEqual(values(install["registry"]["created"]), {
            (r"HKCU\Software\Tarn Try", "version"): (None, None, "REG_SZ", "1.0"),
            (r"HKCU\Software\Tarn Try", "obsolete"): (None, None, "REG_SZ", "yes"),
            (r"HKLM\Software\Tarn Try\Machine", "count"): (None, None, "REG_DWORD", "0x00000005"),
        })
        self.assertEqual(install["registry"]["changed"], [])
        self.assertEqual(install["registry"]["removed"], [])
        # The upgrade's report is against the state the first package left.
        reg = upgrade["registry"]
        self.assertEqual(values(reg["created"]), {(r"HKCU\Software\Tarn Try", "added"): (None, None, "REG_SZ", "new in 2")})
        self.assertEqual(values(reg["changed"]),
                         {(r"HKCU\Software\Tarn Try", "version"): ("REG_SZ", "1.0", "REG_SZ", "2.0")})
        self.assertEqual(values(reg["removed"]),
                         {(r"HKCU\Software\Tarn Try", "obsolete"): ("REG_SZ", "yes", None, None)})

    def test_upgrade_and_a_third_step_report_changed_and_removed_files(self):
        v1, v2 = self.work / "files1", self.work / "files2"
        for folder, files in ((v1, {"app.txt": "version 1\n", "old.txt": "only in 1\n", "same.txt": "same\n"}),
                              (v2, {"app.txt": "version 2, longer\n", "same.txt": "same\n"})):
            folder.mkdir()
            for name, text in files.items():
                (folder / name).write_text(text)
        first = build(self.work / "f1.exe", "--target", "C:\\Try Upgrade", "--no-splash",
                      "--payload", f"{v1}/*")
        second = build(self.work / "f2.exe", "--target", "C:\\Try Upgrade", "--no-splash",
                       "--payload", f"{v2}/*")
        # The sample runtime never deletes: a third step does.
        cleanup = script_package(self.work / "cleanup.exe", [r"remove C:\Try Upgrade\old.txt"])
        expected = self.work / "expected" / "C" / "Try Upgrade"
        expected.mkdir(parents=True)
        for name, text in {"app.txt": "version 2, longer\n", "same.txt": "same\n"}.items():
            (expected / name).write_text(text)
        r = run_try(first, "--then", second, "--then", cleanup, "--expect-tree", self.work / "expected",
                    switches=["/S"])
        self.assertEqual(r.status, 0, r)
        install, upgrade, third = r.report["steps"]
        self.assertEqual(third["name"], "then 2")
        self.assertEqual(len(install["files"]["created"]), 3)
        changed = upgrade["files"]["changed"]
        self.assertEqual([c["path"] for c in changed], ["C:\\Try Upgrade\\app.txt"], upgrade["files"])
        self.assertEqual((changed[0]["size_before"], changed[0]["size"]), (10, 18))
        self.assertNotEqual(changed[0]["sha256_before"], changed[0]["sha256"])
        # same.txt was written again with the same bytes: no change.
        self.assertEqual(upgrade["files"]["created"], [])
        self.assertEqual(upgrade["files"]["removed"], [])
        removed = third["files"]["removed"]
        self.assertEqual([(f["path"], f["size_before"]) for f in removed], [("C:\\Try Upgrade\\old.txt", 10)])
        self.assertEqual(removed[0]["sha256_before"], hashlib.sha256(b"only in 1\n").hexdigest())
        self.assertEqual(third["files"]["created"] + third["files"]["changed"], [])
        self.assertTrue(r.report["expected_tree"]["matches"], r.report["expected_tree"])

    def test_a_failing_step_fails_the_trial(self):
        ok = script_package(self.work / "ok.exe", [])
        bad = script_package(self.work / "bad.exe", ["return 4"])
        r = run_try(ok, "--then", bad)
        self.assertEqual(r.status, 1, r)
        self.assertEqual([s["exit_code"] for s in r.report["steps"]], [0, 4])
        self.assertEqual(r.report["failures"], ["then 1: exit code 4 (an output file could not be created)"])


class CancelQuestion(unittest.TestCase):
    """The sample runtime's cancel question, reached by closing its progress
    window, answered by a key press."""

    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("cancel")
        (cls.work / "a.txt").write_text("a\n")
        cls.package = build(cls.work / "setup.exe", "--target", "C:\\Try Cancel", "--no-splash",
                            "--title", "Try Cancel", "--pause", "3000", "--payload", cls.work / "a.txt")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_answers(self):
        # Without --answer a box gets Return: this question's default is No.
        for answer, code, installed, pressed in [("no", 0, ["C:\\Try Cancel\\a.txt"], ["n"]),
                                                 ("yes", 7, [], ["y", "y, then Return"]),
                                                 (None, 0, ["C:\\Try Cancel\\a.txt"], ["Return"])]:
            with self.subTest(answer=answer):
                options = ["--answer", answer] if answer else []
                r = run_try(self.package, *options, "--cancel-after", "500",
                            "--screenshots", self.work / (answer or "default"))
                self.assertEqual(r.status, 0 if code == 0 else 1, r)
                self.assertEqual(r.step["exit_code"], code)
                self.assertEqual([f["path"] for f in r.step["files"]["created"]], installed)
                boxes = r.step["boxes"]
                self.assertEqual([b["pressed"] for b in boxes], pressed, boxes)
                self.assertIn("Do you want to stop the installation?", boxes[0]["text"])
                if code == 7:
                    self.assertIn("cancelled", boxes[1]["text"])
                self.assertTrue(any(s["box"] == boxes[0]["text"] for s in r.step["screenshots"]),
                                r.step["screenshots"])


class Uninstall(unittest.TestCase):
    """--then uninstall: the uninstaller the install registered, and what
    it left behind against the state before the install."""

    @classmethod
    def setUpClass(cls):
        cls.work = work_dir("uninstall")
        (cls.work / "a.txt").write_bytes(b"kept by nobody\n")
        (cls.work / "b.bin").write_bytes(bytes(range(256)) * 40)
        # A 16 x 16 icon, small enough to leave room to the version block.
        pixels = b"\x30\x40\xc0\xff" * 256
        image = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(pixels) + 64, 0, 0, 0, 0) + pixels + bytes(64)
        (cls.work / "app.ico").write_bytes(struct.pack("<HHH", 0, 1, 1) +
                                           struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image)
        cls.package = build(cls.work / "p.exe", "--icon", cls.work / "app.ico", "--product-id", "Try.Demo",
                            "--scope", "user", "--product-name", "Try Demo", "--payload", cls.work / "a.txt",
                            "--payload", cls.work / "b.bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_silent_uninstall_leaves_nothing(self):
        r = run_try(self.package, "--then", "uninstall", switches=["/S"])
        self.assertEqual(r.status, 0, r)
        install, uninstall = r.report["steps"]
        self.assertEqual(len(install["files"]["created"]), 4, r)  # a.txt, b.bin, the record, uninstall.exe
        self.assertTrue(uninstall["package"].startswith("uninstall: C:\\users\\"), uninstall["package"])
        self.assertTrue(uninstall["package"].endswith("\\Try Demo\\uninstall.exe"), uninstall["package"])
        self.assertEqual(uninstall["switches"], ["/S"])
        self.assertEqual(uninstall["exit_code"], 0)
        self.assertEqual(len(uninstall["files"]["removed"]), 4, r)
        left = uninstall["left_behind"]
        for what in ("files", "registry"):
            for how in ("created", "changed", "removed"):
                self.assertEqual(left[what][how], [], (what, how, r))

    def test_an_uninstall_declined_is_what_it_left_behind(self):
        # Interactively the uninstaller asks first: "no" keeps everything,
        # which the trial reports as left behind, and fails; "yes" removes it.
        r = run_try(self.package, "--then", "uninstall", "--answer", "no")
        self.assertEqual(r.status, 1, r)
        uninstall = r.report["steps"][1]
        self.assertEqual(len(uninstall["boxes"]), 1, r)
        self.assertIn("Remove Try Demo", uninstall["boxes"][0]["text"])
        left = {f["path"].rsplit("\\", 1)[1] for f in uninstall["left_behind"]["files"]["created"]}
        self.assertEqual(left, {"a.txt", "b.bin", "install-record.txt", "uninstall.exe"})
        self.assertTrue(any("uninstall left" in f for f in r.report["failures"]), r.report["failures"])
        r = run_try(self.package, "--then", "uninstall", "--answer", "yes")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.report["steps"][1]["left_behind"]["files"]["created"], [], r)

    def test_no_product_registered(self):
        plain = build(self.work / "plain.exe", "--target", "C:\\Plain", "--payload", self.work / "a.txt")
        r = run_try(plain, "--then", "uninstall", switches=["/S"])
        self.assertEqual(r.status, 1, r)
        self.assertIn("no step registered an uninstaller", r.report["steps"][1]["meaning"])


class SideBySide(unittest.TestCase):
    def test_two_trials_at_once(self):
        work = work_dir("side")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        packages = []
        for n in (1, 2):
            (work / f"f{n}.txt").write_text(f"file {n}\n")
            packages.append(build(work / f"p{n}.exe", "--target", f"C:\\Side {n}", "--pause", "1500",
                                  "--title", f"Side {n}", "--no-splash", "--payload", work / f"f{n}.txt"))
        procs = [subprocess.Popen(try_args(p, "-q"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for p in packages]
        outs = [p.communicate(timeout=180) for p in procs]
        reports = [json.loads(out) for out, _ in outs]
        for n, (proc, report) in enumerate(zip(procs, reports), 1):
            self.assertEqual(proc.returncode, 0, outs[n - 1])
            step = report["steps"][0]
            # Each saw only its own package's files and windows.
            self.assertEqual([f["path"] for f in step["files"]["created"]], [f"C:\\Side {n}\\f{n}.txt"])
            self.assertEqual({w["caption"] for w in step["windows"]} - {" "}, {f"Side {n}"}, step["windows"])
        self.assertNotEqual(reports[0]["display"], reports[1]["display"])
        # They overlapped in time: each ran 1.5 s or more.
        self.assertTrue(all(r["steps"][0]["seconds"] >= 1.5 for r in reports))


if __name__ == "__main__":
    tarnwine.main()
