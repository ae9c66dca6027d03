#!/usr/bin/env python3
"""Paths that do not fit the stub's 256-byte ANSI buffers or its code page,
under Wine: a module file name longer than GetModuleFileNameA's buffer, and
temporary folders that are long or named outside the ANSI code page, in
which the run's private folder is made.  Packages come from `tarn build`
with the reporting runtime."""

import re
import shutil

import tarnwine
from test_endings import (EndingsTest, NO_TEMP, PREFIX, TRACED, calls_of, loaded_libraries, private_folder,
                          private_folders, runtime_files, RUNTIME_LEAF)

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
    runs = 0

    def build(self, folder):
        script = folder / "script.txt"
        script.write_text("reporter\nreturn 0x77\n")
        out = folder / "setup.exe"
        self.tarn("build", "-q", "--stub", tarnwine.stub_path(), "--runtime", RUNTIMES / "reporter.dll",
                  "--script", script, "-o", out)
        return out

    def run_with_tmp(self, tmp_win):
        LongPaths.runs += 1
        folder = self.env.c_drive / f"pkg{LongPaths.runs}"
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

    def test_temporary_folders_long_or_outside_the_code_page(self):
        # The private folder is made in TMP whatever its name, and up to
        # the longest TMP that GetTempPathW gives (MAX_PATH; the old ANSI
        # calls gave up past 256 bytes, CreateDirectoryW past 248 without
        # the "\\?\" form, which the stub then uses).  The run ends
        # normally and leaves TMP as it found it.  Wine's relay cuts strings
        # near 290 characters: the calls are compared where they fit.
        japanese = self.env.c_drive / "\u4e00\u6642" / "\u30c6\u30f3\u30d7"
        cases = [
            # (label, TMP, the run's exit code)
            ("200 characters", deep_folder(self.env, 200), 0x77),
            ("Japanese", japanese, 0x77),
            ("245 characters: the long form", deep_folder(self.env, 245), 0x77),
            ("Polish, 250 characters", deep_folder(self.env, 245) / "\u0141\u00f3d\u017a", 0x77),
            # Longer than GetTempPathW gives: no private folder, the reason
            # in the box, and no fallback name.
            ("300 characters", deep_folder(self.env, 300), NO_TEMP),
        ]
        for label, tmp, code in cases:
            with self.subTest(label):
                tmp.mkdir(parents=True, exist_ok=True)
                tmp_win = self.env.win_path(tmp)
                r, calls = self.run_with_tmp(tmp_win)
                self.assertEqual([p.name for p in tmp.iterdir()], [], "nothing is left in TMP")
                if code == NO_TEMP:
                    self.assertEqual(r.exit_code, NO_TEMP, r)
                    self.assertEqual([b.text.startswith(PREFIX + "(temporary folder)") for b in r.boxes], [True])
                    continue
                self.assertEqual((r.exit_code, r.boxes), (code, []), r)
                if len(tmp_win) > 220:
                    continue
                folders = private_folders(calls)
                self.assertEqual(len(folders), 1, r.relay)
                self.assertTrue(re.fullmatch(private_folder(tmp_win), folders[0], re.I), folders)
                made = runtime_files(calls)
                self.assertEqual(made, [folders[0] + RUNTIME_LEAF])
                self.assertEqual(loaded_libraries(calls), made)


if __name__ == "__main__":
    tarnwine.main()
