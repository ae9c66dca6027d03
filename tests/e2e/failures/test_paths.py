#!/usr/bin/env python3
"""Paths that do not fit the stub's 256-byte buffers, under Wine: a module
file name that GetModuleFileNameA cuts, a temporary folder longer than its
buffer, and a temporary file name longer than the runtime file name's
buffer.  Packages come from `tarn build` with the reporting runtime."""

import re
import shutil

import tarnwine
from test_endings import EndingsTest, PREFIX, TRACED, calls_of, named, FALLBACK_NAME

ERROR_FILENAME_EXCED_RANGE = 206
RUNTIMES = tarnwine.win32_dir() / "tests" / "win32" / "runtimes"


def deep_folder(env, total):
    """A folder below C:\\ whose Windows path is exactly `total` characters,
    made of components of at most 60 characters."""
    path = env.c_drive
    while True:
        room = total - len(env.win_path(path).rstrip("\\")) - 1
        if room <= 0:
            break
        path = path / ("d" * min(60, room))
    return path


class LongPaths(EndingsTest):

    def build(self, folder):
        script = folder / "script.txt"
        script.write_text("reporter\nreturn 0x77\n")
        out = folder / "setup.exe"
        self.tarn("build", "-q", "--stub", tarnwine.stub_path(), "--runtime", RUNTIMES / "reporter.dll",
                  "--script", script, "-o", out)
        return out

    def run_with_tmp(self, tmp_win):
        folder = self.env.c_drive / f"pkg{len(tmp_win)}"
        folder.mkdir()
        package = self.build(folder)
        self.env.set_env_var("TMP", tmp_win)
        r = self.env.run(package, timeout=20, relay=TRACED)
        self.assertFalse(r.timed_out, r)
        return r, calls_of(r)

    def test_module_file_name_longer_than_the_ansi_buffer(self):
        # Run from a folder so deep that the module's own path fills the
        # 256-byte ANSI buffer: the wide name is the one opened, and the
        # package runs.
        folder = self.env.c_drive / "long"
        folder.mkdir()
        package = self.build(folder)
        deep = deep_folder(self.env, 247)  # the program: 257 characters, under MAX_PATH
        deep.mkdir(parents=True)
        target = deep / "setup.exe"
        shutil.copyfile(package, target)
        self.assertGreaterEqual(len(self.env.win_path(target)), 256)
        r = self.env.run(target, timeout=20)
        self.assertFalse(r.timed_out, r)
        self.assertEqual((r.exit_code, r.boxes), (0x77, []), r)

    def test_temporary_folder_longer_than_its_buffer(self):
        # GetTempPathA wants more than 256 bytes: the Windows folder is used.
        tmp = deep_folder(self.env, 300)
        tmp.mkdir(parents=True)
        r, calls = self.run_with_tmp(self.env.win_path(tmp))
        self.assertEqual(r.exit_code, 0x77, r)
        made = [c.strings[0] for c in named(calls, "_lcreat")]
        self.assertEqual(len(made), 1, r.relay)
        self.assertTrue(re.fullmatch(r"C:\\windows\\QRX[0-9a-f]{1,4}\.tmp", made[0], re.I), made)
        deleted = [c.strings[0] for c in named(calls, "DeleteFileA")]
        self.assertEqual(deleted, made)

    def test_temporary_file_in_a_deep_folder_is_deleted(self):
        # A 200-character folder: the name fits the stub's buffer but not
        # the 128 bytes that OpenFile holds; the clean-up still removes it.
        tmp = deep_folder(self.env, 200)
        tmp.mkdir(parents=True)
        tmp_win = self.env.win_path(tmp)
        r, calls = self.run_with_tmp(tmp_win)
        self.assertEqual(r.exit_code, 0x77, r)
        made = [c.strings[0] for c in named(calls, "_lcreat")]
        self.assertEqual(len(made), 1, r.relay)
        self.assertTrue(made[0].startswith(tmp_win + "\\QRX"), made)
        self.assertEqual([p.name for p in tmp.iterdir()], [], "no temporary file is left behind")

    def test_temporary_file_name_longer_than_its_buffer(self):
        # A 245-character folder: GetTempFileNameA still makes a file, but
        # its name (folder, "\QRX", up to four hex digits, ".tmp") reaches
        # 256 bytes: that file is removed again and the fixed name is used.
        # A name that happens to fit (fewer hex digits) is kept as it is.
        tmp = deep_folder(self.env, 245)
        tmp.mkdir(parents=True)
        tmp_win = self.env.win_path(tmp)
        self.assertEqual(len(tmp_win), 245)
        r, calls = self.run_with_tmp(tmp_win)
        self.assertEqual(r.exit_code, 0x77, r)
        made = [c.strings[0] for c in named(calls, "_lcreat")]
        self.assertEqual(len(made), 1, r.relay)
        self.assertLess(len(made[0]), 256)
        if made[0] != FALLBACK_NAME:
            self.assertTrue(made[0].startswith(tmp_win + "\\QRX"), made)
        self.assertEqual([p.name for p in tmp.iterdir()], [], "no temporary file is left behind")
        self.assertFalse(self.env.unix_path(FALLBACK_NAME).exists())


if __name__ == "__main__":
    tarnwine.main()
