#!/usr/bin/env python3
"""The private folder that receives the runtime file, attacked as another
program of the same user would, under Wine.  stub_faults.exe pauses at a
chosen step (TARN_FAULT=made: folder made and held, before the file;
written: after the write, before the hold; held: checked and held, just
before the load), writes the folder's path to the file TARN_PAUSE and goes
on once the test has deleted it; in between the test acts from outside
(a symbolic link made from the Unix side) or through rival.exe, a Win32
program of the same user.  Each case checks that nothing is written
through a link, nothing foreign is loaded, and nothing is left in TEMP."""

import re
import shutil
import struct
import time

import tarnwine
from test_endings import (EndingsTest, Case, NO_TEMP, NOT_STARTED, RUNTIMES, TRACED, calls_of, loaded_libraries,
                          runtime_files, private_folders, FOLDER)

RIVAL = tarnwine.win32_dir() / "tests" / "win32" / "failures" / "rival.exe"
RUN_TIMEOUT = 30


def sid_text(sid):
    """A binary SID as S-1-..."""
    count = sid[1]
    authority = int.from_bytes(sid[2:8], "big")
    subs = struct.unpack_from("<%dI" % count, sid, 8)
    return "S-%d-%d" % (sid[0], authority) + "".join("-%d" % s for s in subs)


class PrivateFolder(EndingsTest):
    """Runs of stub_faults.exe over a package of the reporting runtime."""

    def paused_run(self, step, act, code=0x5A):
        """Runs the package, pausing at `step`; act(folder unix path, folder
        windows path) runs during the pause.  Returns (result, calls, tmp)."""
        EndingsTest.counter += 1
        n = EndingsTest.counter
        folder = self.env.c_drive / f"case{n}"
        folder.mkdir()
        report = folder / "report.txt"
        package = self.package(Case("paused", code, script=[b"return 0x%x" % code]), folder, report)
        tmp = self.env.c_drive / f"tmp{n}"
        tmp.mkdir()
        self.env.set_env_var("TMP", self.env.win_path(tmp))
        marker = folder / "paused.txt"
        run = self.env.start(tarnwine.win32_dir() / "stub_faults.exe",
                             args=b"\x7f0 " + self.env.win_path(package).encode(), timeout=RUN_TIMEOUT,
                             relay=TRACED, env={"TARN_FAULT": step, "TARN_PAUSE": self.env.win_path(marker)})
        deadline = time.monotonic() + 20
        while not (marker.exists() and marker.stat().st_size):
            self.assertLess(time.monotonic(), deadline, "the stub never paused")
            time.sleep(0.02)
        time.sleep(0.05)
        win_folder = marker.read_bytes().decode("utf-16-le")
        act(self.env.unix_path(win_folder.replace("\\\\?\\", "")), win_folder)
        self.last_acl = (folder / "paused.txt.acl").read_bytes()
        marker.unlink()
        r = run.wait()
        self.assertFalse(r.timed_out, r)
        self.report_exists = report.exists()
        return r, calls_of(r), tmp

    def rival(self, *args):
        proc = self.env.wine(RIVAL, *args, timeout=30, check=False)
        out = proc.stdout.decode(errors="replace")
        return dict(line.split("=", 1)[0:2] for line in out.replace(" error=", "\nerror.").splitlines()
                    if "=" in line), out

    def test_link_or_file_in_place_of_the_runtime_file(self):
        # Before the file is made, its name is taken by a symbolic link to
        # a file of the user's, or by a library of the rival's own: the
        # exclusive creation refuses both, the run ends with NO_TEMP, the
        # linked file is neither written nor removed, nothing is loaded.
        # (Made from the Unix side: Wine 8 has no CreateSymbolicLinkW.)
        victim = self.env.c_drive / "victim.txt"
        for label, plant in (("symbolic link", "link"), ("a library", "file")):
            with self.subTest(label):
                victim.write_bytes(b"the user's own file\n")

                def act(unix_folder, _win_folder):
                    target = unix_folder / "runtime.dll"
                    if plant == "link":
                        target.symlink_to(victim)
                    else:
                        shutil.copyfile(RUNTIMES / "noorca.dll", target)

                r, calls, tmp = self.paused_run("made", act)
                self.assertEqual(r.exit_code, NO_TEMP, r)
                self.assertEqual(loaded_libraries(calls), [], r.relay)
                self.assertEqual(victim.read_bytes(), b"the user's own file\n", "nothing written through the link")
                # What holds the name is not the run's own: it is left, alone,
                # in the folder (deleting a link under Wine would delete its
                # target); the next run's clean-up of crashed runs takes a
                # file there away.
                left = list(tmp.iterdir())
                self.assertEqual([sorted(p.name for p in d.iterdir()) for d in left], [["runtime.dll"]])

    def test_rival_program_against_the_held_folder(self):
        # Once the file is checked and held, just before the load: the
        # rival tries to rename the private folder away (refused: it is
        # held), then TEMP above it (refused: held too), and to open the
        # runtime file for writing or delete it (refused: held without write
        # or delete sharing).  The package's own runtime runs.
        results = {}

        def act(_unix_folder, win_folder):
            results["swap"] = self.rival("swap", win_folder, self.env.win_path(RUNTIMES / "noorca.dll"))
            results["write"] = self.rival("write", win_folder + "\\runtime.dll")

        r, calls, tmp = self.paused_run("held", act, code=0x5B)
        swap, swap_out = results["swap"]
        write, write_out = results["write"]
        self.assertEqual(swap.get("rename-folder"), "0", swap_out)
        self.assertEqual((write.get("open-write"), write.get("delete")), ("0", "0"), write_out)
        # TEMP above it is held as well (Windows refuses that rename on its
        # own; Wine would allow it).
        self.assertEqual(swap.get("rename-temp"), "0", swap_out)
        self.assertEqual(r.exit_code, 0x5B, r)
        self.assertTrue(self.report_exists, "the package's own runtime ran")
        self.assertEqual(list(tmp.iterdir()), [])

    def test_access_list_of_the_folder(self):
        # The access list the stub gave CreateDirectoryW (stub_faults.exe
        # writes it beside the pause file): all file rights, inherited by
        # what is made inside, for the running user alone.  Wine keeps no
        # access list for the folder (it reports one made from the Unix
        # mode) and enforces none: the list is checked as made; that Windows
        # enforces it (and the descriptor's protection from TEMP's
        # inherited entries) is by reasoning.
        # Wine's user is an administrator with an elevated token: then the
        # administrators and the system, never the user's own SID (which
        # the user's unelevated programs hold too).  TARN_FAULT=unelevated
        # has the token count as not elevated: the user alone.
        for faults, elevated in (("held", None), ("held+unelevated", False)):
            with self.subTest(faults):
                results = {}

                def act(_unix_folder, win_folder):
                    results["acl"] = self.rival("acl", win_folder)

                r, calls, tmp = self.paused_run(faults, act, code=0x5C)
                self.assertEqual(r.exit_code, 0x5C, r)
                acl, out = results["acl"]
                if elevated is None:
                    elevated = acl.get("elevated") == "1"
                expected = ["S-1-5-32-544", "S-1-5-18"] if elevated else [acl["user"]]
                made = self.last_acl
                revision, _, size, count, _ = struct.unpack_from("<BBHHH", made)
                self.assertEqual((revision, size, count), (2, len(made), len(expected)), out)
                at, sids = 8, []
                for _ in range(count):
                    ace_type, ace_flags, ace_size, mask = struct.unpack_from("<BBHI", made, at)
                    self.assertEqual((ace_type, ace_flags, mask), (0, 3, 0x1F01FF),
                                     "allowed, inherited, all file rights")
                    sids.append(sid_text(made[at + 8:at + ace_size]))
                    at += ace_size
                self.assertEqual(sids, expected)

    def test_folders_of_crashed_runs_are_removed(self):
        # Leftovers of runs that were ended or crashed: removed by the next
        # run, their runtime files with them.  Other folders, a folder
        # whose name only looks alike, and a link in the folders' place
        # (whose target must not be entered) stay as they are.
        EndingsTest.counter += 1
        tmp = self.env.c_drive / f"tmp{EndingsTest.counter}"
        tmp.mkdir()
        for name in ("tarn-0123456789abcdef", "tarn-fedcba9876543210"):
            (tmp / name).mkdir()
            (tmp / name / "runtime.dll").write_bytes(b"left by a crashed run")
        (tmp / "tarn-empty").mkdir()
        (tmp / "other").mkdir()
        (tmp / "other" / "runtime.dll").write_bytes(b"not ours")
        elsewhere = self.env.c_drive / "elsewhere"
        elsewhere.mkdir(exist_ok=True)
        (elsewhere / "runtime.dll").write_bytes(b"behind a link")
        (tmp / "tarn-1111111111111111").symlink_to(elsewhere, target_is_directory=True)

        folder = self.env.c_drive / f"case{EndingsTest.counter}"
        folder.mkdir()
        package = self.package(Case("sweep", 0x5D, script=[b"return 0x5d"]), folder, folder / "report.txt")
        self.env.set_env_var("TMP", self.env.win_path(tmp))
        r = self.env.run(package, timeout=RUN_TIMEOUT)
        self.assertEqual(r.exit_code, 0x5D, r)
        left = sorted(p.name for p in tmp.iterdir())
        self.assertNotIn("tarn-0123456789abcdef", left)
        self.assertNotIn("tarn-fedcba9876543210", left)
        self.assertNotIn("tarn-empty", left)
        self.assertIn("other", left)
        self.assertEqual((tmp / "other" / "runtime.dll").read_bytes(), b"not ours")
        self.assertEqual((elsewhere / "runtime.dll").read_bytes(), b"behind a link", "the link was not followed")


    def test_windows_95_family_path(self):
        # stub_faults.exe with TARN_FAULT=win95 takes the ANSI path of the
        # Windows 95 family (no private folder, no access lists there): a
        # GetTempFileNameA file in TEMP, read back and compared all the
        # same, loaded with LoadLibraryA and deleted at the end.
        EndingsTest.counter += 1
        n = EndingsTest.counter
        folder = self.env.c_drive / f"case{n}"
        folder.mkdir()
        package = self.package(Case("win95", 0x5E, script=[b"return 0x5e"]), folder, folder / "report.txt")
        tmp = self.env.c_drive / f"tmp{n}"
        tmp.mkdir()
        self.env.set_env_var("TMP", self.env.win_path(tmp))
        r = self.env.run(tarnwine.win32_dir() / "stub_faults.exe",
                         args=b"\x7f0 " + self.env.win_path(package).encode(), timeout=RUN_TIMEOUT,
                         relay=["kernel32.GetTempFileNameA", "kernel32.LoadLibraryA", "kernel32.DeleteFileA",
                                "kernel32.CreateDirectoryW"], env={"TARN_FAULT": "win95"})
        self.assertEqual(r.exit_code, 0x5E, r)
        calls = calls_of(r)
        self.assertEqual(private_folders(calls), [])
        made = [c for c in calls if c.name == "GetTempFileNameA"]
        self.assertEqual(len(made), 1, r.relay)
        loaded = [c.strings[0] for c in calls if c.name == "LoadLibraryA" and c.strings[0] and "\\" in c.strings[0]]
        self.assertEqual(len(loaded), 1, r.relay)
        self.assertTrue(re.fullmatch(re.escape(self.env.win_path(tmp)) + r"\\QRX[0-9A-Fa-f]{1,4}\.tmp", loaded[0],
                                     re.I), loaded)
        self.assertIn(loaded[0], [c.strings[0] for c in calls if c.name == "DeleteFileA"])
        self.assertEqual(list(tmp.iterdir()), [], "the file is deleted")


if __name__ == "__main__":
    tarnwine.main()
