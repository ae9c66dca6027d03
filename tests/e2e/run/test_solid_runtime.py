#!/usr/bin/env python3
"""End-to-end tests of the sample runtime's members of more than one file
and files of more than one member, under the real stub: a solid group's
stream split into its files exactly at their lengths (empty files at
either end and between), a large file from its pieces, a file written as
a copy of an earlier one, a group across a volume boundary, a group whose
lengths do not add up, a close command in the middle of a group; and
packages made by `tarn build` with its defaults (groups, pieces, shared
contents) installed byte for byte.  Observed from outside: files, exit
codes.
"""


import tarnwine
import tarnpkg
from runkit import (EXIT_CANCELLED, EXIT_DAMAGED, EXIT_SCRIPT, RUNTIMES, SAMPLE, Layout, stub_bytes,
                    split_size, tool_package)
from tarnpkg import noise, text_like

T1 = ("docs\\one.txt", text_like(3000, 11))
T2 = ("docs\\two.txt", text_like(70000, 12))   # spans two window flushes
T3 = ("three.bin", noise(40000, 13))
Z = ("docs\\zero.txt", b"")
Z2 = ("zero2.dat", b"")
BIG = ("big.bin", noise(90000, 14))


def group(files):
    """One member holding the files' bytes one after the other."""
    return b"".join(data for _, data in files)


def package_for(layout, members, lines, *, framed=False, cuts=()):
    """A package of the given payload members and script lines: each line
    is (keyword, value, name); a value of ("stored", k) is member k's stored
    length."""
    def script(stored, bases):
        out = [b"tarn-script 1", b"target " + layout.target_win]
        for key, value, name in lines:
            if isinstance(value, tuple):
                value = stored[value[1]]
            out.append(key + b" %d" % value + (b" " + name.encode() if name else b""))
        out += [b"volume %d " % base + v for base, v in zip(bases, layout.volume_names(len(bases)))]
        return b"\n".join(out) + b"\n"

    return tarnpkg.build(SAMPLE.read_bytes(), members, script, framed=framed, prefix=stub_bytes(), cuts=cuts)


def group_lines(k, files):
    return [(b"group", ("stored", k), None)] + [(b"in", len(data), name) for name, data in files]


class SolidRuntimeTest(tarnwine.WineTestCase):
    def install(self, layout, package, args=b"/S", skip_volumes=()):
        layout.write(package, skip_volumes)
        return self.env.run(layout.package, args=args, timeout=60, boxes="ok")

    def test_members_of_several_files(self):
        # name, members, script lines, what must be installed, options.
        cases = [
            dict(name="a group split at its files' lengths, empty files first, between and last",
                 members=[group([T1, T2, T3])],
                 lines=group_lines(0, [Z, T1, Z2, T2, T3, ("last.txt", b"")]),
                 files=[Z, T1, Z2, T2, T3, ("last.txt", b"")]),
            dict(name="framed group, then a plain file, then a copy of a group file",
                 members=[group([T1, T2]), T3[1]],
                 lines=group_lines(0, [T1, T2]) + [(b"file", ("stored", 1), T3[0]), (b"same", 2, "copy\\two.txt")],
                 files=[T1, T2, T3, ("copy\\two.txt", T2[1])], framed=True),
            dict(name="a file from three pieces, then a group of only empty files",
                 members=[BIG[1][:30000], BIG[1][30000:60000], BIG[1][60000:], b""],
                 lines=[(b"file", ("stored", 0), BIG[0]), (b"piece", ("stored", 1), None),
                        (b"piece", ("stored", 2), None)] + group_lines(3, [Z, Z2]),
                 files=[BIG, Z, Z2]),
            dict(name="a group across a volume boundary, and two copies",
                 members=[T1[1], group([T2, T3])],
                 lines=[(b"file", ("stored", 0), T1[0])] + group_lines(1, [T2, T3]) +
                       [(b"same", 1, "again.txt"), (b"same", 3, "sub\\three.bin")],
                 files=[T1, T2, T3, ("again.txt", T1[1]), ("sub\\three.bin", T3[1])], cuts=[(1, 20000)]),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                package = package_for(layout, case["members"], case["lines"], framed=case.get("framed", False),
                                      cuts=case.get("cuts", ()))
                r = self.install(layout, package)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(case["files"]))

    def test_lengths_that_do_not_fit_the_stream(self):
        # The group's stream is longer or shorter than its files, or a line
        # stands where the script's rules forbid it: nothing stays.
        damaged = [
            ("stream longer than its files", [(b"in", 3000, "a.txt"), (b"in", 60000, "b.txt")], EXIT_DAMAGED),
            ("stream shorter than its files", [(b"in", 3000, "a.txt"), (b"in", 80000, "b.txt")], EXIT_DAMAGED),
            ("the short file is an empty one at the end",
             [(b"in", 3000, "a.txt"), (b"in", 70000, "b.txt"), (b"in", 1, "c.txt")], EXIT_DAMAGED),
            ("a group without files", [(b"group", ("stored", 1), None), (b"file", ("stored", 0), "e.txt")],
             EXIT_SCRIPT),
            ("copy of an output still to come", [(b"file", ("stored", 0), "e.txt"), (b"same", 2, "x.txt"),
                                                 (b"group", ("stored", 1), None), (b"in", 73000, "a.txt")],
             EXIT_SCRIPT),
            ("a piece after a group", [(b"group", ("stored", 1), None), (b"in", 73000, "a.txt"),
                                       (b"piece", ("stored", 0), None)], EXIT_SCRIPT),
        ]
        members = [b"e", group([T1, T2])]
        for label, body, code in damaged:
            with self.subTest(label):
                layout = Layout(self.env)
                lines = [(b"file", ("stored", 0), "first.txt"), (b"group", ("stored", 1), None)] + body
                if code == EXIT_SCRIPT:
                    lines = body
                package = package_for(layout, members, lines)
                r = self.install(layout, package)
                self.assertEqual(r.exit_code, code, r)
                self.assertIsNone(layout.installed())

    def test_close_command_in_the_middle_of_a_group(self):
        # The second volume begins inside the group and is missing: the
        # runtime waits for it with the group's first files written and the
        # next one begun; the user closes the stub's window.
        layout = Layout(self.env)
        files = [T1, T2, T3]
        package = package_for(layout, [group(files)], group_lines(0, files), cuts=[(0, 30000)])
        layout.write(package, skip_volumes=(2,))
        # The prompt is left up, the cancel question answered yes, the box
        # that says the run was cancelled acknowledged.
        run = self.env.start(layout.package, timeout=40, boxes=["none", "yes", "ok"])
        try:
            run.wait_until(lambda snap: any(b.caption == "Next disk" for b in snap.boxes), timeout=20)
            self.assertTrue((layout.target / "docs" / "one.txt").exists(), "the group's first file is written")
            posted = self.env.wine(RUNTIMES / "postclose.exe", "Next disk", "10000", timeout=30, check=False)
        finally:
            r = run.wait()
        self.assertEqual(posted.returncode, 0, posted.stdout)
        self.assertEqual(r.exit_code, EXIT_CANCELLED, r)
        self.assertEqual([b.clicked for b in r.boxes], ["", "&Yes", "OK"], r.boxes)
        self.assertIsNone(layout.installed())

    def test_packages_from_tarn_build(self):
        # The tool's defaults: small files in groups (by extension, then
        # folder), large ones in pieces, equal contents once.
        files = [T1, T2, T3, Z, BIG, ("docs\\dup.txt", T1[1]), ("deep\\z.txt", b""), ("other.bin", T3[1])]
        # (a split of None: 4000 bytes of the payloads in the first file)
        cases = [[], ["--framed", "-j", "1"], ["--split", None], ["--compressor", "zlib", "--solid", "50000"]]
        for options in cases:
            with self.subTest(options=options):
                layout = Layout(self.env)
                if "--split" in options:
                    options = ["--split", str(split_size(layout, files, ["--piece", "32768"], room=4000))]
                tool_package(layout, files, ["--piece", "32768", *options])
                if "--split" in options:
                    self.assertTrue(list(layout.folder.glob("*.w02")), "the package was split")
                r = self.env.run(layout.package, args=b"/S", timeout=60)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(files))


if __name__ == "__main__":
    tarnwine.main()
