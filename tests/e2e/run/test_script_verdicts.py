#!/usr/bin/env python3
"""One verdict for every script: hand-made scripts that the checker refuses
or takes, each run by the sample runtime under the real stub and read by
`tarn verify` and `tarn extract`.  A script refused is refused by all three
(runtime exit 2 with nothing installed, verify and extract exit 1 with the
checker's reason, extract writing nothing); a script taken installs, passes
verify and extracts to the same files.  Observed from outside: exit codes,
files, the tool's messages.
"""

import subprocess
import tempfile
from pathlib import Path

import tarnwine
from runkit import EXIT_SCRIPT, Layout
from tarnpkg import noise, text_like
from test_solid_runtime import package_for

X = text_like(3000, 41)
Y = noise(2000, 42)


def file_lines(k, name):
    return [(b"file", ("stored", k), name)]


def difference(new, base):
    common = min(len(new), len(base))
    return bytes((n - b) & 0xFF for n, b in zip(new[:common], base[:common])) + new[common:]


# name, members, script lines, the files installed (None: refused, with
# the words of the checker's reason).
CASES = [
    dict(name="names equal but for case, in file lines",
         members=[X, Y], lines=file_lines(0, "a.txt") + file_lines(1, "A.TXT"),
         refused="of line 3"),
    dict(name="names equal but for case, in in lines",
         members=[X + Y], lines=[(b"group", ("stored", 0), None), (b"in", len(X), "dir\\a.txt"),
                                 (b"in", len(Y), "DIR/A.txt")],
         refused="of line 4"),
    dict(name="names equal but for case past ASCII",
         members=[X, Y], lines=file_lines(0, "\u00e9t\u00e9.txt") + file_lines(1, "\u00c9T\u00c9.txt"),
         refused="of line 3"),
    dict(name="same onto its own source",
         members=[X], lines=file_lines(0, "a.txt") + [(b"same", 1, "a.txt")], refused="of line 3"),
    dict(name="like before a file named as its base",
         members=[X, difference(Y, X)], lines=file_lines(0, "a.txt") + [(b"like", 1, None)] +
         file_lines(1, "a.txt"), refused="of line 3"),
    dict(name="a device name with a superscript digit",
         members=[X], lines=file_lines(0, "COM\u00b9"), refused="names a device"),
    dict(name="a device name with a superscript digit and an extension",
         members=[X], lines=file_lines(0, "sub\\LPT\u00b2.txt"), refused="names a device"),
    dict(name="a copy of a copy",
         members=[X], lines=file_lines(0, "a.txt") + [(b"same", 1, "b.txt"), (b"same", 2, "c\\c.txt")],
         files={"a.txt": X, "b.txt": X, "c\\c.txt": X}),
    dict(name="like a copy of a copy",
         members=[X, difference(Y, X)],
         lines=file_lines(0, "a.txt") + [(b"same", 1, "b.txt"), (b"same", 2, "c.txt"), (b"like", 3, None)] +
         file_lines(1, "d.txt"),
         files={"a.txt": X, "b.txt": X, "c.txt": X, "d.txt": Y}),
]


class ScriptVerdictTest(tarnwine.WineTestCase):
    def tool(self, *args):
        tarn = str(tarnwine.build_dir() / "tools" / "tarn")
        return subprocess.run([tarn, *args], capture_output=True, timeout=60)

    def test_one_verdict_from_runtime_verify_and_extract(self):
        for case in CASES:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                layout.write(package_for(layout, case["members"], case["lines"]))
                r = self.env.run(layout.package, args=b"/S", timeout=60)
                v = self.tool("verify", str(layout.package))
                with tempfile.TemporaryDirectory() as folder:
                    e = self.tool("extract", str(layout.package), "-C", folder)
                    root = Path(folder) / "payload"
                    extracted = {str(p.relative_to(root)).replace("/", "\\"): p.read_bytes()
                                 for p in root.rglob("*") if p.is_file()} if root.exists() else None
                shown = (v.stdout + v.stderr).decode("utf-8", "replace")
                if "refused" in case:
                    self.assertEqual(r.exit_code, EXIT_SCRIPT, r)
                    self.assertIsNone(layout.installed())
                    self.assertEqual(v.returncode, 1, shown)
                    self.assertIn("the sample runtime refuses the script", shown)
                    self.assertIn(case["refused"], shown)
                    self.assertEqual(e.returncode, 1, e.stderr.decode("utf-8", "replace"))
                    self.assertIn(case["refused"], e.stderr.decode("utf-8", "replace"))
                    self.assertFalse(extracted, extracted)
                else:
                    self.assertEqual(r.exit_code, 0, r)
                    self.assertEqual(layout.installed(), case["files"])
                    self.assertEqual(v.returncode, 0, shown)
                    self.assertEqual(e.returncode, 0, e.stderr.decode("utf-8", "replace"))
                    self.assertEqual(extracted, case["files"])


if __name__ == "__main__":
    tarnwine.main()
