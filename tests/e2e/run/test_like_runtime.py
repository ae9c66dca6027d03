#!/usr/bin/env python3
"""End-to-end tests of the sample runtime's "like" outputs under the real
stub: a file or "in" output whose member holds its difference from an
earlier output (byte by byte, modulo 256) is installed as the sum, for a
base of equal length, a shorter and a longer one, across pieces, inside a
solid group, from a "same" copy and from another "like" output; an output
named as its own base is refused as a script that cannot be used, and a
run that stops in the middle of such a file leaves nothing behind (its
base included, which it holds open); packages of nearly equal files made
by `tarn build` install byte for byte.  Observed from outside: files, exit
codes, the failure box.
"""

import json
import subprocess
import tempfile
from pathlib import Path

import tarnwine
from runkit import EXIT_SCRIPT, EXIT_VOLUME, Layout, tool_package
from tarnpkg import noise, text_like
from test_solid_runtime import group, group_lines, package_for


def variant(data, step, seed):
    """data with every step-th byte changed: what a near-equal file is."""
    out = bytearray(data)
    for i in range(0, len(out), step):
        out[i] = (out[i] + seed + i) & 0xFF
    return bytes(out)


def difference(new, base):
    """What a "like" member holds: new minus base over their common length,
    new's own bytes past the base's end."""
    common = min(len(new), len(base))
    return bytes((n - b) & 0xFF for n, b in zip(new[:common], base[:common])) + new[common:]


LONG = text_like(9000, 21)
BASE = ("lib\\base.dll", noise(40000, 22))
EQUAL = ("lib\\equal.dll", variant(BASE[1], 997, 3))
SHORT_BASE = ("short.txt", LONG[:3000])
PAST_SHORT = ("past_short.txt", variant(LONG, 101, 5))      # 6,000 bytes past its base's end
LONG_BASE = ("long.txt", LONG)
WITHIN_LONG = ("within_long.txt", variant(LONG[:5000], 89, 7))
BIG = ("big.bin", noise(90000, 23))
BIG_LIKE = ("big2.bin", variant(BIG[1], 4099, 9))          # across three pieces and several writes


def file_lines(k, name):
    return [(b"file", ("stored", k), name)]


def like(n):
    return [(b"like", n, None)]


class LikeRuntimeTest(tarnwine.WineTestCase):
    def install(self, layout, package, args=b"/S", skip_volumes=(), boxes="ok"):
        layout.write(package, skip_volumes)
        return self.env.run(layout.package, args=args, timeout=60, boxes=boxes)

    def test_outputs_written_from_their_bases(self):
        g1 = ("g\\one.txt", text_like(3000, 24))
        g2 = ("g\\two.dll", variant(BASE[1], 499, 11))
        g3 = ("g\\empty.dat", b"")
        g4 = ("g\\four.txt", variant(g1[1] + text_like(2000, 25), 53, 13))
        after = ("after.dll", variant(g2[1][:30000], 211, 15))
        copy = ("copy\\long.txt", LONG)
        chained = ("chained.txt", variant(WITHIN_LONG[1] + LONG[5000:7000], 61, 17))
        # name, members, script lines, what must be installed.  Outputs are
        # numbered from 1 over the file, in and same lines.
        cases = [
            dict(name="a base of equal length, a shorter and a longer one",
                 members=[BASE[1], difference(EQUAL[1], BASE[1]), SHORT_BASE[1],
                          difference(PAST_SHORT[1], SHORT_BASE[1]), LONG_BASE[1],
                          difference(WITHIN_LONG[1], LONG_BASE[1])],
                 lines=file_lines(0, BASE[0]) + like(1) + file_lines(1, EQUAL[0]) + file_lines(2, SHORT_BASE[0]) +
                       like(3) + file_lines(3, PAST_SHORT[0]) + file_lines(4, LONG_BASE[0]) + like(5) +
                       [(b"x-note", 0, None)] + file_lines(5, WITHIN_LONG[0]),
                 files=[BASE, EQUAL, SHORT_BASE, PAST_SHORT, LONG_BASE, WITHIN_LONG]),
            dict(name="a file of three pieces, its offsets running on across them",
                 members=[BIG[1]] + [difference(BIG_LIKE[1], BIG[1])[k:k + 30000] for k in (0, 30000, 60000)],
                 lines=file_lines(0, BIG[0]) + like(1) + file_lines(1, BIG_LIKE[0]) +
                       [(b"piece", ("stored", 2), None), (b"piece", ("stored", 3), None)],
                 files=[BIG, BIG_LIKE]),
            dict(name="in a group: bases before it and inside it, an empty one, other lines between; "
                      "a file after it from a group file",
                 members=[BASE[1], group([g1, ("", difference(g2[1], BASE[1])), g3,
                                          ("", difference(g4[1], g1[1]))]), difference(after[1], g2[1])],
                 lines=file_lines(0, BASE[0]) + [(b"group", ("stored", 1), None), (b"in", len(g1[1]), g1[0])] +
                       like(1) + [(b"in", len(g2[1]), g2[0])] + like(2) + [(b"in", 0, g3[0])] + like(2) +
                       [(b"x-note", 0, None), (b"in", len(g4[1]), g4[0])] + like(3) + file_lines(2, after[0]),
                 files=[BASE, g1, g2, g3, g4, after]),
            dict(name="from a same copy, and from a like output",
                 members=[LONG, difference(WITHIN_LONG[1], LONG), difference(chained[1], WITHIN_LONG[1])],
                 lines=file_lines(0, LONG_BASE[0]) + [(b"same", 1, copy[0])] + like(2) +
                       file_lines(1, WITHIN_LONG[0]) + like(3) + file_lines(2, chained[0]),
                 files=[LONG_BASE, copy, WITHIN_LONG, chained]),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                r = self.install(layout, package_for(layout, case["members"], case["lines"]))
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(case["files"]))
                # The tool's reader adds the same bases back: verify passes
                # and extract writes the same files.
                tarn = str(tarnwine.build_dir() / "tools" / "tarn")
                v = subprocess.run([tarn, "verify", str(layout.package)], capture_output=True, timeout=60)
                self.assertEqual(v.returncode, 0, v.stdout.decode() + v.stderr.decode())
                with tempfile.TemporaryDirectory() as folder:
                    subprocess.run([tarn, "extract", str(layout.package), "-C", folder], check=True,
                                   capture_output=True, timeout=60)
                    root = Path(folder) / "payload"
                    got = {str(p.relative_to(root)).replace("/", "\\"): p.read_bytes()
                           for p in root.rglob("*") if p.is_file()}
                    self.assertEqual(got, dict(case["files"]))

    def test_a_base_that_cannot_be_opened(self):
        # The output has its base's name: created first, it would find its
        # base emptied and write its difference as the file.  Two outputs
        # of one name are refused by the checker: exit 2, the failure box
        # says the script cannot be used, nothing is written
        # (test_script_verdicts holds verify and extract to the same).
        diff = difference(EQUAL[1], BASE[1])
        cases = [
            ("a file", [BASE[1], diff], file_lines(0, BASE[0]) + like(1) + file_lines(1, BASE[0])),
            ("in a group", [BASE[1] + diff],
             [(b"group", ("stored", 0), None), (b"in", len(BASE[1]), BASE[0])] + like(1) +
             [(b"in", len(diff), BASE[0])]),
        ]
        for what, members, lines in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                r = self.install(layout, package_for(layout, members, lines), args=b"")
                self.assertEqual(r.exit_code, EXIT_SCRIPT, r)
                self.assertEqual(len(r.boxes), 1, r.boxes)
                for text in ["its script cannot be used", "(Exit code 2.)"]:
                    self.assertIn(text, r.boxes[0].text)
                self.assertIsNone(layout.installed())

    def test_stopped_in_the_middle_of_a_like_output(self):
        # The second volume begins inside the "like" member and is missing:
        # the silent run ends with exit 8 while it holds the base open.
        # Everything goes, the base too (it is deleted only once closed).
        other = noise(40000, 26)   # a difference that does not shrink, so the cut lies inside it
        diff = difference(other, BASE[1])
        cases = [
            ("a file", [BASE[1], diff], file_lines(0, BASE[0]) + like(1) + file_lines(1, "other.dll"), (1, 20000)),
            ("in a group", [BASE[1] + diff],
             [(b"group", ("stored", 0), None), (b"in", len(BASE[1]), BASE[0])] + like(1) +
             [(b"in", len(diff), "other.dll")], (0, 60000)),
        ]
        for what, members, lines, cut in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                package = package_for(layout, members, lines, cuts=[cut])
                r = self.install(layout, package, skip_volumes=(2,))
                self.assertEqual(r.exit_code, EXIT_VOLUME, r)
                self.assertIsNone(layout.installed())

    def test_packages_from_tarn_build(self):
        # The tool stores a file nearly equal to an earlier one of its
        # length as the difference: inside a solid group (files well under
        # its bound), and as a file of pieces.
        small = noise(70000, 27)
        large = noise(300000, 28)
        cases = [
            ("in a solid group", [("lib\\v1\\x.dll", small), ("notes.txt", LONG),
                                  ("lib\\v2\\x.dll", variant(small, 97, 19))], []),
            ("a file of pieces", [("v1.dll", large), ("v2.dll", variant(large, 89, 21))], ["--piece", "65536"]),
        ]
        for what, files, options in cases:
            with self.subTest(what):
                layout = Layout(self.env)
                tool_package(layout, files, options)
                shown = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "inspect", "--json",
                                        str(layout.package)], check=True, capture_output=True, timeout=60)
                layout_shown = json.loads(shown.stdout)["payloads"]["layout"]
                entries = layout_shown + [f for m in layout_shown for f in m.get("files", [])]
                alike = [(e["name"], e["like_name"]) for e in entries if "like" in e]
                self.assertEqual(alike, [(files[-1][0], files[0][0])], layout_shown)
                if what == "in a solid group":
                    # The text in a group of its own: LZMA groups hold
                    # Windows images apart from other files.
                    self.assertEqual([(m["kind"], [f["name"] for f in m["files"]]) for m in layout_shown],
                                     [("group", ["notes.txt"]), ("group", [files[0][0], files[2][0]])],
                                     layout_shown)
                r = self.env.run(layout.package, args=b"/S", timeout=60)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), dict(files))


if __name__ == "__main__":
    tarnwine.main()
