#!/usr/bin/env python3
"""End-to-end tests of what the sample runtime does for the person who runs
the package: names in any language, the folder it installs into (/D=,
environment variables), the /? list, and the boxes of an interactive run
that fails.  Observed from outside: files and their names as Windows
reads them back, exit codes, dialogs.
"""

import shutil
import subprocess
import time

import tarnwine
import tarnpkg
from runkit import (A, B, E, EXIT_CANCELLED, EXIT_DAMAGED, EXIT_FOLDER, EXIT_SCRIPT, EXIT_VOLUME, SAMPLE,
                    Layout, sample_package, split_size, stub_bytes)
from tarnpkg import noise, text_like

TITLE = "Tarn run test"
MARKER_EXE = tarnwine.win32_dir() / "tests" / "win32" / "failures" / "marker.exe"


def split_files(split):
    """Four volumes at `split` when the first file has 4K of room for the
    payloads (split_size): they do not compress, and one.bin fills
    the rest of it, the second and most of the third."""
    return [("one.bin", noise(2 * split, 11)), ("sub\\two.bin", noise(30000, 12)), A]


# Subfolders, blanks, accents, other scripts and a character outside the
# Basic Multilingual Plane (two UTF-16 units).
WORLD_FILES = [
    ("Änderungen – Übersicht.txt", text_like(3000, 7)),
    ("sub folder\\Größe 1.0.bin", noise(5000, 8)),
    ("日本語\\ファイル.txt", text_like(2000, 9)),
    ("deep\\er\\😀 smile.txt", b"smile"),
    ("Ελληνικά\\пусто.dat", b""),
]


def package_for(layout, files, target, names=None):
    """A package installing files ((name, data) pairs, str names) into the
    target (str, written into the script in UTF-8)."""
    names = [n.encode() for n, _ in files] if names is None else names
    return tarnpkg.build(
        SAMPLE.read_bytes(), [d for _, d in files],
        lambda stored, bases: tarnpkg.sample_script(target.encode(), names, stored),
        prefix=stub_bytes())


class RuntimeSwitchesTest(tarnwine.WineTestCase):
    def listed(self, win_folder):
        """{relative name: size} of the files under a folder, and the set of
        its folders, as FindFirstFileW names them."""
        proc = self.env.wine(tarnwine.tool_path("listnames.exe"), win_folder, timeout=30, check=False)
        files, folders = {}, set()
        if proc.returncode != 0:
            return None, None
        for line in proc.stdout.decode("utf-8").splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "d":
                folders.add(rest)
            else:
                size, _, name = rest.partition(" ")
                files[name] = int(size)
        return files, folders

    def assert_tree(self, win_folder, unix_folder, files):
        listed, folders = self.listed(win_folder)
        self.assertEqual(listed, {n: len(d) for n, d in files})
        wanted_folders = set()
        for name, _ in files:
            parts = name.split("\\")[:-1]
            wanted_folders |= {"\\".join(parts[:i + 1]) for i in range(len(parts))}
        self.assertEqual(folders, wanted_folders)
        for name, data in files:
            self.assertEqual((unix_folder / name.replace("\\", "/")).read_bytes(), data, name)

    def test_names_in_any_language(self):
        # (what, target below the case folder, run arguments)
        cases = [("silent", "Ütf Test", b"/S"), ("with its windows", "Zielordner – 目標", b"")]
        for what, target_name, args in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                target = f"C:\\{layout.name}\\{target_name}"
                layout.write(package_for(layout, WORLD_FILES, target))
                r = self.env.run(layout.package, args=args, timeout=30)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(r.boxes, [])
                self.assert_tree(target, layout.folder / target_name, WORLD_FILES)

    def test_path_limit_counts_utf16_units(self):
        # 200 two-byte characters: 400 bytes of UTF-8, 200 units of UTF-16;
        # with the target the path has about 220 units and fits.
        layout = Layout(self.env)
        # (In folders: a host file name holds at most 255 bytes.)
        name = "\\".join(["é" * 50] * 4) + ".txt"
        files = [(name, b"long")]
        layout.write(package_for(layout, files, layout.target_win.decode()))
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assert_tree(layout.target_win.decode(), layout.target, files)

    def test_target_from_the_command_line_and_the_environment(self):
        # (what, script target, run arguments (str), extra environment,
        #  the folder installed into relative to the case folder, or None
        #  for a refusal with EXIT_FOLDER)
        cases = [
            ("/D= with blanks, after /S", "{t}", "/S /D=C:\\{c}\\My App", {}, "My App"),
            ("/D= alone, non-ASCII, trailing blanks", "{t}", "/D=C:\\{c}\\Zielordner Ü  ", {}, "Zielordner Ü"),
            ("/D= with a variable", "{t}", "/S /D=%TARN_CASE_ROOT%\\from var", {"TARN_CASE_ROOT": "C:\\{c}"},
             "from var"),
            ("script target with a variable", "%TARN_CASE_ROOT%\\inst", "/S", {"TARN_CASE_ROOT": "C:\\{c}"},
             "inst"),
            ("/D= relative", "{t}", "/S /D=relative\\folder", {}, None),
            ("variable not set", "%TARN_NOT_SET_ANYWHERE%\\inst", "/S", {}, None),
            ("variable giving a relative path", "%TARN_CASE_ROOT%\\inst", "/S", {"TARN_CASE_ROOT": "rel"}, None),
        ]
        for what, target, args, env, into in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                fill = dict(t=layout.target_win.decode(), c=layout.name)
                files = [A, B]
                layout.write(package_for(layout, files, target.format(**fill)))
                r = self.env.run(layout.package, args=args.format(**fill).encode("cp1252"), timeout=30,
                                 env={k: v.format(**fill) for k, v in env.items()})
                if into is None:
                    self.assertEqual(r.exit_code, EXIT_FOLDER, r)
                    self.assertEqual(sorted(p.name for p in layout.folder.iterdir()), ["setup.exe"])
                    continue
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(r.boxes, [])
                self.assert_tree(f"C:\\{layout.name}\\{into}", layout.folder / into, files)
                if into != "inst":
                    self.assertFalse(layout.target.exists(), "the script's target is not made")

    def test_long_folders_from_the_command_line(self):
        # /D= folders about the path buffer's size (260 units, the NUL
        # included): (units, files, exit code, the box's reason or None for
        # an install).  A folder that leaves no room for a file's name is
        # refused before anything is made (258 once overran the buffer
        # while joining the name); one past the buffer is refused, not cut.
        cases = [
            (258, [A], EXIT_FOLDER, "too long for the files to be installed in it"),
            (259, [], 0, None),
            (260, [], EXIT_FOLDER, "The folder name is too long."),
            (300, [A], EXIT_FOLDER, "The folder name is too long."),
        ]
        for units, files, code, why in cases:
            with self.subTest(units=units, files=len(files)):
                layout = Layout(self.env)
                layout.write(package_for(layout, files, layout.target_win.decode()))
                head = f"C:\\{layout.name}\\long"
                parts = [head]
                while len("\\".join(parts)) < units:
                    left = units - len("\\".join(parts)) - 1
                    parts.append("d" * (min(100, left) if left != 101 else 99))
                folder = "\\".join(parts)
                self.assertEqual(len(folder), units)
                r = self.env.run(layout.package, args=b"/D=" + folder.encode(), timeout=30)
                self.assertEqual(r.exit_code, code, r)
                if why is None:
                    self.assertEqual(r.boxes, [])
                    self.assertTrue((layout.folder / folder[len(f"C:\\{layout.name}\\"):].replace("\\", "/")).is_dir())
                    continue
                self.assertEqual(len(r.boxes), 1, r.boxes)
                self.assertIn(why, r.boxes[0].text)
                self.assertFalse((layout.folder / "long").exists(), "nothing is made")

    def test_program_files_target(self):
        layout = Layout(self.env)
        layout.write(package_for(layout, [A], f"%ProgramFiles%\\tarn {layout.name}"))
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        installed = self.env.c_drive / "Program Files" / f"tarn {layout.name}" / "a.txt"
        self.assertEqual(installed.read_bytes(), A[1])

    def test_help_lists_the_switches_and_installs_nothing(self):
        layout = Layout(self.env)
        layout.write(package_for(layout, [A], layout.target_win.decode()))
        r = self.env.run(layout.package, args=b"/?", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(len(r.boxes), 1, r.boxes)
        box = r.boxes[0]
        self.assertEqual(box.caption, TITLE)
        for switch in ("/S\t", "/M4\t", "/D=FOLDER\t", "/LOG=FILE\t", "/NORESTART\t", "/ALLOWDOWNGRADE\t", "/?\t"):
            self.assertIn(switch, box.text)
        self.assertIn(layout.target_win.decode(), box.text)
        self.assertIsNone(layout.installed())
        # Silent: nothing shown, nothing installed.
        r = self.env.run(layout.package, args=b"/S /?", timeout=30)
        self.assertEqual((r.exit_code, r.boxes), (0, []), r)
        self.assertIsNone(layout.installed())
        # "/?" must be a switch of its own.
        r = self.env.run(layout.package, args=b"/S /?x", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed(), dict([A]))

    def test_an_interactive_failure_says_why(self):
        # (what, package options, set-up, run arguments, exit code, texts
        #  the box holds)
        def target_file(layout):
            layout.target.write_bytes(b"in the way")

        cases = [
            ("a file where the folder should be", {}, target_file, b"", EXIT_FOLDER,
             ["The folder", "{t}", "could not be created. A file of that name is in the way."]),
            ("damaged member", dict(damage=1), None, b"", EXIT_DAMAGED,
             ["The installation data is damaged: sub\\b.bin could not be unpacked"]),
            ("relative /D=", {}, None, b"/D=somewhere", EXIT_FOLDER,
             ["The folder", "somewhere", "It is not a full path"]),
            ("script refused", dict(names=[b"a.txt", b"..\\evil.txt", b"e.bin"]), None, b"", EXIT_SCRIPT,
             ["its script cannot be used"]),
        ]
        for what, options, setup, args, code, texts in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                if setup:
                    setup(layout)
                layout.write(sample_package(layout, [A, B, E], **options))
                r = self.env.run(layout.package, args=args, timeout=30)
                self.assertEqual(r.exit_code, code, r)
                self.assertEqual(len(r.boxes), 1, r.boxes)
                box = r.boxes[0]
                self.assertEqual((box.caption, box.buttons), (TITLE, ["OK"]))
                for text in texts + [f"(Exit code {code}.)"]:
                    self.assertIn(text.format(t=layout.target_win.decode()), box.text)
                if setup is None:
                    self.assertIsNone(layout.installed())
                # A silent run keeps only the code.
                r = self.env.run(layout.package, args=b"/S " + args, timeout=30)
                self.assertEqual((r.exit_code, r.boxes), (code, []), r)

    def tool_package(self, layout, files, *options, title="Tool made"):
        """Builds the layout's package with tarn build; returns its volumes'
        file names (setup.w02, ...)."""
        payload_args = []
        for i, (name, data) in enumerate(files):
            source = layout.folder / f"source{i}"
            source.write_bytes(data)
            payload_args.append(f"{source}={name}")
        subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "build", "-q", "-o", str(layout.package),
                        "--stub", str(tarnwine.stub_path()), "--runtime", str(SAMPLE),
                        "--target", layout.target_win.decode(), "--title", title, *options,
                        "--payload", *payload_args], check=True, timeout=60)
        for source in layout.folder.glob("source*"):
            source.unlink()
        return sorted(p.name for p in layout.folder.glob("setup.w*"))

    def split_package(self, layout):
        """The layout's package of split_files in four files; returns the
        files and the volumes' names."""
        split = split_size(layout, split_files(65536), room=4096)
        files = split_files(split)
        return files, self.tool_package(layout, files, "--split", str(split))

    def swap(self, folder, a, b):
        (folder / a).rename(folder / "swap")
        (folder / b).rename(folder / a)
        (folder / "swap").rename(folder / b)

    def test_renamed_package_with_renamed_volumes(self):
        layout = Layout(self.env)
        files, volumes = self.split_package(layout)
        self.assertEqual(volumes, ["setup.w02", "setup.w03", "setup.w04"])
        for name in ["setup.exe"] + volumes:
            (layout.folder / name).rename(layout.folder / name.replace("setup", "App-1.0"))
        renamed = layout.folder / "App-1.0.exe"
        r = self.env.run(renamed, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed(), dict(files))
        # The tool's reader finds them as the runtime does: one verdict.
        v = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "verify", str(renamed)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        self.assertIn("App-1.0.w04", v.stdout)
        self.assertNotIn("follow the last payload", v.stdout)
        # The prompt asks for the volume by the package's name as it is now.
        shutil.rmtree(layout.target)
        (layout.folder / "App-1.0.w03").rename(layout.folder / "away")
        r = self.env.run(renamed, timeout=30, boxes=["cancel", "yes", "ok"])
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertIn("the disk that holds App-1.0.w03", r.boxes[0].text)
        self.assertIsNone(layout.installed())

    def test_swapped_volumes_are_the_wrong_disk(self):
        layout = Layout(self.env)
        files, _ = self.split_package(layout)
        self.swap(layout.folder, "setup.w02", "setup.w03")
        # Silent: the volume code, not the damaged-data code; nothing left.
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual((r.exit_code, r.boxes), (EXIT_VOLUME, []), r)
        self.assertIsNone(layout.installed())
        # With its windows: the prompt says which disk is in and which is
        # wanted; once the right one is in, the install finishes.
        run = self.env.start(layout.package, timeout=40, boxes="ok", box_delay=1.0)
        snap = run.wait_until(lambda s: any(b.caption == "Next disk" for b in s.boxes), timeout=20)
        self.swap(layout.folder, "setup.w02", "setup.w03")
        r = run.wait()
        self.assertEqual(r.exit_code, 0, r)
        prompt = snap.boxes[0].text
        self.assertIn(f"C:\\{layout.name}\\setup.w02\nWrong disk: it is volume 3 of this package, not volume 2.",
                      prompt)
        self.assertIn("Please insert the disk that holds setup.w02", prompt)
        self.assertEqual(layout.installed(), dict(files))

    def test_a_volume_of_another_package(self):
        layout = Layout(self.env)
        files, _ = self.split_package(layout)
        stranger = layout.folder / "setup.w03"
        stranger.write_bytes(noise(stranger.stat().st_size, 99))
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, EXIT_VOLUME, r)
        r = self.env.run(layout.package, timeout=30, boxes=["cancel", "yes", "ok"])
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertIn("Wrong disk: it is not volume 3 of this package", r.boxes[0].text)
        self.assertIsNone(layout.installed())

    def test_follow_up_command_and_silent_installs(self):
        shutil.copyfile(MARKER_EXE, self.env.c_drive / "marker.exe")
        # (tool options, run arguments, whether the command runs)
        cases = [([], b"", True), ([], b"/S", False), (["--command-when-silent"], b"/S", True)]
        for options, args, runs in cases:
            with self.subTest(options=options, args=args):
                layout = Layout(self.env)
                mark = layout.folder / "marker.txt"
                command = f"C:\\marker.exe C:\\{layout.name}\\marker.txt ran"
                self.tool_package(layout, [A], "--command", command, *options)
                r = self.env.run(layout.package, args=args, timeout=30)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict([A]))
                if runs:
                    tarnwine.wait_for_file(mark, timeout=10)
                    self.assertIn(b"marker.txt ran", mark.read_bytes())
                else:
                    time.sleep(1.0)
                    self.assertFalse(mark.exists(), "no command after a silent install")

    def test_follow_up_command_that_cannot_be_hijacked(self):
        # Every case plants copies of the marker where a command written as
        # is would find them first: C:\Program.exe, which an unquoted
        # C:\Program Files\... runs with "Files\..." as its first word (so
        # it would leave the file Files\<first word> in the folder it
        # starts in), and a marker beside the package, which a bare name
        # would run.  The command runs the installed marker, or one in the
        # system folder, with {app} and %SystemRoot% expanded.
        system = self.env.c_drive / "windows" / "system32"
        planted = [self.env.c_drive / "Program.exe", system / "tarnmark.exe"]
        for path in planted:
            shutil.copyfile(MARKER_EXE, path)
            self.addCleanup(path.unlink)
        # (what, command, script written as is, the marker's command line, or None when it may not run)
        cases = [
            ("installed, a blank in its folder, {app} after /D=",
             "{app}\\bin\\marker.exe {mark} /D={app}", False, '"{target}\\bin\\marker.exe" {mark} /D={target}'),
            ("its full path, unquoted", "{target}\\bin\\marker.exe {mark} %SystemRoot%", False,
             '"{target}\\bin\\marker.exe" {mark} C:\\windows'),
            ("unquoted in a script written as is", "{target}\\bin\\marker.exe {mark} x", True,
             '"{target}\\bin\\marker.exe" {mark} x'),
            ("a bare name in the system folder", "tarnmark.exe {mark}", False,
             '"C:\\windows\\system32\\tarnmark.exe" {mark}'),
            ("a bare name beside the package only", "marker.exe {mark}", False, None),
            ("a relative path in a script written as is", "bin\\marker.exe {mark}", True, None),
        ]
        for what, command, as_is, expected in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                target = f"C:\\Program Files\\Tarn {layout.name}"
                unix_target = self.env.c_drive / "Program Files" / f"Tarn {layout.name}"
                self.addCleanup(shutil.rmtree, unix_target, True)
                (layout.folder / "Files").mkdir()  # where the planted one's trace would go
                shutil.copyfile(MARKER_EXE, layout.folder / "marker.exe")
                mark = f"C:\\{layout.name}\\mark.txt"
                line = command.replace("{mark}", mark).replace("{target}", target)
                files = [("bin\\marker.exe", MARKER_EXE.read_bytes()), A]
                if as_is:
                    names = [n.encode() for n, _ in files]
                    package = tarnpkg.build(
                        SAMPLE.read_bytes(), [d for _, d in files],
                        lambda stored, bases: tarnpkg.sample_script(target.encode(), names, stored,
                                                                    extra_lines=[b"command " + line.encode()]),
                        prefix=stub_bytes())
                    layout.write(package)
                else:
                    layout.target_win = target.encode()
                    self.tool_package(layout, files, "--command", line)
                r = self.env.run(layout.package, args=f"/LOG=C:\\{layout.name}\\log.txt".encode(), timeout=30,
                                 cwd=layout.folder)
                self.assertEqual(r.exit_code, 0, r)
                self.assertTrue((unix_target / "a.txt").exists())
                log = (layout.folder / "log.txt").read_bytes().decode("utf-8")
                self.assertIn("\ncommand\t" if expected else "\ncommand-refused\t", log)
                if expected:
                    tarnwine.wait_for_file(layout.folder / "mark.txt", timeout=10)
                    got = (layout.folder / "mark.txt").read_bytes().decode("latin-1")
                    self.assertEqual(got.lower(), expected.replace("{mark}", mark).replace("{target}", target).lower())
                else:
                    time.sleep(1.5)
                    self.assertFalse((layout.folder / "mark.txt").exists(), "no command may run")
                self.assertEqual(list((layout.folder / "Files").iterdir()), [], "C:\\Program.exe ran")

    def test_progress_caption_in_the_title_code_page(self):
        # The title is painted by the stub in the code page of the font's
        # character set (here ANSI, 1252); the progress window shows it so.
        layout = Layout(self.env)
        title = "Éditeur Größe 1.0"
        files = [A, B]
        names = [n.encode() for n, _ in files]
        package = tarnpkg.build(
            SAMPLE.read_bytes(), [d for _, d in files],
            lambda stored, bases: tarnpkg.sample_script(layout.target_win, names, stored),
            prefix=stub_bytes(), text=b"Arial\0" + title.encode("cp1252") + b"\0Installing\0")
        layout.write(package)
        r = self.env.run(layout.package, timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        progress = [w for w in r.windows if w.cls == "TarnRuntimeProgress"]
        self.assertTrue(progress, r.windows)
        self.assertEqual(progress[0].caption, title)


if __name__ == "__main__":
    tarnwine.main()
