#!/usr/bin/env python3
"""Packages started from folders whose names the ANSI code page (1252 in
the test prefixes) cannot hold, and from a path longer than 256
characters, under Wine.  Each package's runtime returns a code of its own,
so the exit code says which package ran: the one started, never the one a
best-fit ANSI name would open instead (Łódź's best fit is Lódz, where a
decoy package waits)."""

import shutil
import subprocess

import tarnpkg
import tarnwine

RUNTIMES = tarnwine.win32_dir() / "tests" / "win32" / "runtimes"
SAMPLE = tarnwine.win32_dir() / "runtime" / "runtime.dll"


def deep_folder(base, total, env, part="d"):
    """A folder below `base` whose Windows path is exactly `total`
    characters, in components of at most 60."""
    path = base
    while True:
        room = total - len(env.win_path(path).rstrip("\\")) - 1
        if room <= 0:
            return path
        path = path / (part * min(60, room))


class FolderNames(tarnwine.WineTestCase):
    counter = 0

    def package(self, folder, code):
        """setup.exe in `folder` whose runtime returns `code`."""
        FolderNames.counter += 1
        work = self.env.c_drive / f"work{FolderNames.counter}"
        work.mkdir()
        script = work / "script.txt"
        script.write_text(f"reporter\nreturn {code:#x}\n")
        folder.mkdir(parents=True, exist_ok=True)
        out = folder / "setup.exe"
        proc = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "build", "-q", "--stub",
                               str(tarnwine.stub_path()), "--runtime", str(RUNTIMES / "reporter.dll"),
                               "--script", str(script), "-o", str(out)], capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return out

    def test_packages_run_from_any_folder(self):
        users = self.env.c_drive / "users" / "tarn"
        self.package(self.env.c_drive / "L\u00f3dz", 0x66)   # the decoy: Łódź's best-fit ANSI name
        cases = [
            # (label, the package's folder, its runtime's code)
            ("Japanese download folder", users / "\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9" / "\u65e5\u672c\u8a9e", 0x61),
            ("Polish, beside its best-fit twin", self.env.c_drive / "\u0141\u00f3d\u017a", 0x62),
            ("Chinese", self.env.c_drive / "\u4e2d\u6587\u6587\u4ef6\u5939", 0x63),
            ("emoji (outside the BMP)", self.env.c_drive / "\U0001F4E6 setup", 0x64),
            # setup.exe at 258 characters: the longest the system starts a
            # program from is MAX_PATH - 1 (Wine's CreateProcessW refuses a
            # 290-character one with ERROR_INVALID_NAME, as Windows does).
            ("258 characters, non-ASCII", deep_folder(self.env.c_drive / "\u017c\u00f3\u0142w", 248,
                                                      self.env, "\u00e9"), 0x65),
        ]
        for label, folder, code in cases:
            with self.subTest(label):
                exe = self.package(folder, code)
                r = self.env.run(exe, timeout=20)
                self.assertFalse(r.timed_out, r)
                self.assertEqual((r.exit_code, r.boxes), (code, []), r)

    def test_volumes_found_beside_a_package_in_any_folder(self):
        # The sample runtime looks for a split package's volumes beside it:
        # by the package's own name in UTF-16, not its ANSI form ("?").
        folder = self.env.c_drive / "users" / "tarn" / "\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9" / "\u0141\u00f3d\u017a"
        folder.mkdir(parents=True)
        work = self.env.c_drive / "split-work"
        work.mkdir()
        data = bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(120000))
        (work / "big.bin").write_bytes(data)
        out = folder / "setup.exe"
        command = [str(tarnwine.build_dir() / "tools" / "tarn"), "build", "-q", "--stub", str(tarnwine.stub_path()),
                   "--runtime", str(SAMPLE), "--target", "C:\\Split", "--level", "0",
                   "--payload", str(work / "big.bin"), "-o", str(out)]
        split = tarnpkg.first_volume(command, room=4096)
        proc = subprocess.run([*command, "--split", str(split)], capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue((folder / "setup.w02").exists())
        r = self.env.run(out, args=b"/S", timeout=30)
        self.assertEqual((r.exit_code, r.boxes), (0, []), r)
        self.assertEqual((self.env.c_drive / "Split" / "big.bin").read_bytes(), data)


if __name__ == "__main__":
    tarnwine.main()
