#!/usr/bin/env python3
"""End-to-end tests of the sample runtime (runtime/runtime.dll) under the
real stub: it installs the payloads its script names, across volumes, and
takes back what it wrote when it fails or is told to close.  Observed from
outside: files and folders, exit codes, dialogs.

Each table is one list of cases; add a row to extend it.
"""

import json
import re
import subprocess
import time

import tarnwine
import tarnpkg
from runkit import (A, B, C, D, E, F, EXIT_CANCELLED, EXIT_CREATE, EXIT_DAMAGED, EXIT_FOLDER, EXIT_SCRIPT,
                    EXIT_VOLUME, RUNTIMES, SAMPLE, Layout, sample_package, split_size, stub_bytes,
                    tool_package)


# ------------------------------------------------------------ sample runtime

# The member F again, under a name of its own: no two outputs share a name.
F_AGAIN = ("f_again.bin", F[1])

# name, files, options for sample_package, run arguments, expected exit code.
INSTALL_CASES = [
    dict(name="plain members in a row, one read past its end", files=[A, F, B, C, F_AGAIN]),
    dict(name="framed members in a row, silent", files=[A, F, B, C], framed=True, args=b"/S"),
    dict(name="plain, two volumes", files=[A, B, D], cuts=[(1, 30000)]),
    dict(name="framed, three volumes", files=[A, B, D, E], framed=True, cuts=[(1, 1000), (2, 200)], args=b"/S"),
    dict(name="plain, a volume wholly inside one member", files=[A, B, E], cuts=[(1, 100), (1, 50000)]),
    dict(name="plain, cut in the last member", files=[A, E], cuts=[(1, 10)], args=b"/S"),
    dict(name="exit code from the low 16 bits", files=[A], extra_lines=[b"exit 0x00010003"], exit=3),
    dict(name="exit code 0xFFFFFFFF", files=[A], extra_lines=[b"exit 0xFFFFFFFF"], exit=65535, args=b"/S"),
    dict(name="unknown lines are skipped", files=[A], extra_lines=[b"licence GPL", b"", b"# note"]),
]

# Scripts the sample runtime must refuse before writing anything.
UNSAFE_NAMES = [
    b"..\\evil.txt", b"../evil.txt", b"sub\\..\\..\\evil.txt", b"C:\\evil.txt", b"c:evil.txt",
    b"\\evil.txt", b"/evil.txt", b"\\\\server\\share\\evil.txt", b"a.txt:stream", b"nul",
    b"sub\\CON.txt", b"com1", b"dots..", b".. \\evil.txt", b"sub\\\\b.txt", b"sub\\", b"",
    b"tab\there",
]
BAD_SCRIPTS = [
    ("no title line", lambda s: s.replace(b"tarn-script 1\n", b"")),
    ("another version", lambda s: s.replace(b"tarn-script 1", b"tarn-script 2")),
    ("no target", lambda s: re.sub(rb"target [^\n]*\n", b"", s)),
    ("two targets", lambda s: s + b"target C:\\elsewhere\n"),
    ("stored length not a number", lambda s: s.replace(b"file ", b"file x", 1)),
    ("stored length too large", lambda s: re.sub(rb"file \d+", b"file 4294967296", s, 1)),
    ("command of 128 characters", lambda s: s + b"command " + b"c" * 128 + b"\n"),
    ("restart not a number", lambda s: s + b"restart soon\n"),
    ("path too long", lambda s: s.replace(b"a.txt", b"x" * 250)),
    ("falling volume bases", lambda s: s + b"volume 9000 setup.w02\nvolume 9000 setup.w03\n"),
    ("path too long in UTF-16 units", lambda s: s.replace(b"a.txt", "\U0001F600".encode() * 125)),
    ("name not UTF-8", lambda s: s.replace(b"a.txt", b"a\xff.txt")),
    ("target not UTF-8", lambda s: s.replace(b"\\inst", b"\\\xc3(nst")),
    ("volume-id out of order", lambda s: s + b"volume-id 3 10 0x1\n"),
    ("volume-id without its volume", lambda s: s + b"volume-id 2 10 0x1\n"),
    ("command-when-silent with a value", lambda s: s + b"command-when-silent yes\n"),
    ("product without a display name", lambda s: s + b"product Demo\n"),
    ("scope without a product", lambda s: s + b"scope user\n"),
    ("product id with a backslash", lambda s: s + b"product De\\mo\ndisplay-name Demo\n"),
    ("scope neither user nor machine", lambda s: s + b"product Demo\ndisplay-name Demo\nscope all\n"),
    ("uninstaller in a subfolder", lambda s: s + b"product Demo\ndisplay-name Demo\nuninstaller sub\\u.exe\n"),
]
NOT_SAMPLE = ("no title line", "another version")
# The three faults the tool once let pass, with what its reason says.
TOOL_MISSED = [("two targets", 'a second "target" line'), ("no target", "no target line"),
               ("falling volume bases", "not above the base of the volume before")]
TARN = tarnwine.build_dir() / "tools" / "tarn"


def tool_verdict(package):
    """What `tarn inspect` says the sample runtime does with the package's
    script: ("taken" or "refused", the reason or None)."""
    r = subprocess.run([str(TARN), "inspect", "--json", str(package)], capture_output=True, text=True,
                       timeout=60)
    script = json.loads(r.stdout)["script"]
    return script["verdict"], script.get("problem")


class SampleRuntimeTest(tarnwine.WineTestCase):
    def run_case(self, layout, package, args=b"", boxes="ok", skip_volumes=(), timeout=30):
        layout.write(package, skip_volumes)
        return self.env.run(layout.package, args=args, timeout=timeout, boxes=boxes)

    def test_installs(self):
        for case in INSTALL_CASES:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                package = sample_package(layout, case["files"], framed=case.get("framed", False),
                                         cuts=case.get("cuts", ()), extra_lines=case.get("extra_lines", ()))
                self.assertEqual(len(package.volumes), len(case.get("cuts", ())) + 1)
                r = self.run_case(layout, package, case.get("args", b""))
                self.assertEqual(r.exit_code, case.get("exit", 0), r)
                self.assertEqual(layout.installed(), dict(case["files"]))
                self.assertEqual(r.boxes, [])
                self.assertEqual(tool_verdict(layout.package), ("taken", None))
                # The progress window may come and go between two looks of
                # the runner; when seen it carries the splash title, and it
                # never shows in a silent run.
                progress = [w for w in r.windows if w.cls == "TarnRuntimeProgress"]
                if b"/S" in case.get("args", b""):
                    self.assertEqual(progress, [])
                for w in progress:
                    self.assertEqual(w.caption, "Tarn run test")

    def test_packages_from_tarn_build(self):
        # The tool writes the script; the sample runtime must read it.
        # (extra tool options, files, expected exit code); a split of
        # ("room", n): the size that leaves n bytes of payloads in the first
        # file (split_size)
        cases = [
            ([], [A, B, C], 0),
            (["--framed", "--compressor", "zlib", "--level", "9"], [A, B, C], 0),
            (["--split", ("room", 4096)], [A, B, D, E], 0),
            (["--split", ("room", 4000), "--framed"], [A, B, D, E], 0),
            (["--exit", "0x00010003", "--level", "0"], [A], 3),
        ]
        for options, files, code in cases:
            with self.subTest(options=options):
                layout = Layout(self.env)
                if "--split" in options:
                    at = options.index("--split") + 1
                    rest = options[:at - 1] + options[at + 1:]
                    options = [*rest, "--split", str(split_size(layout, files, rest, room=options[at][1]))]
                tool_package(layout, files, options)
                if "--split" in options:
                    self.assertTrue(list(layout.folder.glob("*.w02")), "the package was split")
                r = self.env.run(layout.package, args=b"/S", timeout=30)
                self.assertEqual(r.exit_code, code, r)
                self.assertEqual(layout.installed(), dict(files))

    def test_data_location_finds_volumes_next_to_the_data_file(self):
        layout = Layout(self.env, package_name=b"data.bin")
        files = [A, B]
        names = [n.encode() for n, _ in files]

        def script(stored, bases):
            volumes = list(zip(bases, layout.volume_names(len(bases))))
            return tarnpkg.sample_script(layout.target_win, names, stored, volumes)

        package = tarnpkg.build(SAMPLE.read_bytes(), [d for _, d in files], script, data_offset=tarnpkg.DATA_OFFSET + 100,
                                 prefix=b"not a stub", cuts=[(1, 5000)])
        layout.write(package)
        r = self.env.run(tarnwine.stub_path(), args=b"/S \x7f100 " + self.env.win_path(layout.package).encode())
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(layout.installed(), dict(files))

    def test_refuses_unsafe_names(self):
        for name in UNSAFE_NAMES:
            with self.subTest(name=name):
                layout = Layout(self.env)
                package = sample_package(layout, [A, E], names=[b"fine.txt", name])
                r = self.run_case(layout, package, b"/S")
                self.assertEqual(r.exit_code, EXIT_SCRIPT, r)
                self.assertEqual(tool_verdict(layout.package)[0], "refused")
                self.assertIsNone(layout.installed())
                self.assertEqual(sorted(p.name for p in layout.folder.iterdir()), ["setup.exe"])
                self.assertFalse((self.env.c_drive / "evil.txt").exists())

    def test_refuses_malformed_scripts(self):
        for label, change in BAD_SCRIPTS:
            with self.subTest(label):
                layout = Layout(self.env)
                files = [A, E]
                names = [n.encode() for n, _ in files]
                package = tarnpkg.build(
                    SAMPLE.read_bytes(), [d for _, d in files],
                    lambda stored, bases: change(tarnpkg.sample_script(layout.target_win, names, stored)),
                    prefix=stub_bytes())
                r = self.run_case(layout, package, b"/S")
                self.assertEqual(r.exit_code, EXIT_SCRIPT, r)
                self.assertIsNone(layout.installed())
                # The tool judges the script by the runtime's own checks; one
                # without the first line is another runtime's to the tool.
                verdict, reason = tool_verdict(layout.package)
                self.assertEqual(verdict, "not judged" if label in NOT_SAMPLE else "refused")
                for missed, fragment in TOOL_MISSED:
                    if missed == label:
                        self.assertIn(fragment, reason)

    def test_failures_remove_what_was_written(self):
        # name, package options, files placed beforehand, volumes left out,
        # expected exit code, what must be under the target afterwards.
        cases = [
            dict(name="damaged second member", files=[A, B, E], damage=1, exit=EXIT_DAMAGED),
            dict(name="damaged framed member", files=[A, B, E], damage=2, framed=True, exit=EXIT_DAMAGED),
            dict(name="volume missing, silent", files=[A, B, D], cuts=[(2, 300)], skip=(2,), exit=EXIT_VOLUME),
            dict(name="volume base beyond the stream", files=[A, B, D], cuts=[(2, 300)], base_shift=1,
                 exit=EXIT_VOLUME),
            dict(name="output file is a folder", files=[A, B], before={"sub\\b.bin\\": None}, exit=EXIT_CREATE,
                 left={}),
            dict(name="target is a file", files=[A], target_file=True, exit=EXIT_FOLDER),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                for name in case.get("before", {}):
                    (layout.target / name.replace("\\", "/")).mkdir(parents=True)
                if case.get("target_file"):
                    layout.target.write_bytes(b"in the way")
                package = sample_package(layout, case["files"], framed=case.get("framed", False),
                                         cuts=case.get("cuts", ()), base_shift=case.get("base_shift", 0),
                                         damage=case.get("damage"))
                r = self.run_case(layout, package, b"/S", skip_volumes=case.get("skip", ()))
                self.assertEqual(r.exit_code, case["exit"], r)
                if case.get("target_file"):
                    self.assertEqual(layout.target.read_bytes(), b"in the way")
                elif "before" in case:
                    # The folders that were there stay; the file written before goes.
                    self.assertEqual(layout.installed(), case["left"])
                    self.assertTrue((layout.target / "sub" / "b.bin").is_dir())
                else:
                    self.assertIsNone(layout.installed(), "the target folder made by the run is gone")

    def missing_volume_layout(self):
        # The second volume begins inside B: A is written, B begun, when the
        # runtime has to ask for it.
        layout = Layout(self.env)
        files = [A, B, D]
        package = sample_package(layout, files, cuts=[(1, 20000)])
        layout.write(package, skip_volumes=(2,))
        return layout, package, files

    @staticmethod
    def prompt_up(snapshot):
        return any(b.caption == "Next disk" for b in snapshot.boxes)

    def assert_prompt(self, box):
        self.assertEqual(box.caption, "Next disk")
        self.assertIn("setup.exe.w02", box.text)
        self.assertEqual(box.owner_class, "TarnRuntimeProgress")
        self.assertEqual(box.buttons, ["OK", "Cancel"])

    def test_disk_prompt_answered_once_the_disk_is_in(self):
        layout, package, files = self.missing_volume_layout()
        run = self.env.start(layout.package, timeout=30, boxes="ok", box_delay=1.0)
        snap = run.wait_until(self.prompt_up, timeout=20)
        (layout.folder / "setup.exe.w02").write_bytes(package.volumes[1])
        r = run.wait()
        self.assertEqual(r.exit_code, 0, r)
        self.assert_prompt(snap.boxes[0])
        self.assertEqual(len(r.boxes), 1, r.boxes)
        self.assertEqual(layout.installed(), dict(files))

    def assert_cancel_question(self, box):
        self.assertIn("Do you want to stop the installation?", box.text)
        self.assertEqual(box.buttons, ["&Yes", "&No"])

    def assert_cancelled_box(self, box):
        self.assertIn("The installation was cancelled.", box.text)
        self.assertIn("(Exit code 7.)", box.text)
        self.assertEqual(box.buttons, ["OK"])

    def test_disk_prompt_cancelled(self):
        # Cancel on the prompt, confirmed; then the box that says so.
        layout, _, _ = self.missing_volume_layout()
        r = self.env.run(layout.package, timeout=30, boxes=["cancel", "yes", "ok"])
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertEqual(len(r.boxes), 3, r.boxes)
        self.assert_prompt(r.boxes[0])
        self.assert_cancel_question(r.boxes[1])
        self.assert_cancelled_box(r.boxes[2])
        self.assertIsNone(layout.installed())

    def close_stub_window(self):
        posted = self.env.wine(RUNTIMES / "postclose.exe", "Next disk", "10000", timeout=30, check=False)
        self.assertEqual(posted.returncode, 0, posted.stdout)

    def test_close_command_while_waiting_for_a_disk(self):
        # The user closes the stub's background window while the runtime
        # waits for the next volume, with one file written and one begun:
        # the first time the user takes it back, the second time confirms.
        layout, _, _ = self.missing_volume_layout()
        run = self.env.start(layout.package, timeout=40, boxes=["none", "no", "yes", "ok"])
        try:
            run.wait_until(self.prompt_up, timeout=20)
            self.close_stub_window()
            kept = run.wait_until(lambda s: len(s.boxes) == 2 and s.boxes[1].clicked, timeout=20)
            time.sleep(0.5)
            self.assertIsNone(run.snapshot().exit_code, "the run goes on after No")
            self.assertEqual(len(run.snapshot().boxes), 2, "and no box says it failed")
            self.assertEqual(sorted(p.name for p in layout.target.iterdir()), ["a.txt", "sub"])
            self.close_stub_window()
        finally:
            r = run.wait()
        self.assert_cancel_question(kept.boxes[1])
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertEqual([b.clicked for b in r.boxes], ["", "&No", "&Yes", "OK"], r.boxes)
        self.assert_cancelled_box(r.boxes[3])
        self.assertIsNone(layout.installed())


if __name__ == "__main__":
    tarnwine.main()
