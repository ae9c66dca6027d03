#!/usr/bin/env python3
"""Nothing that was in the target before a run is lost when the run does
not finish: a file the package would replace is kept aside and comes back
on a missing volume, damaged data or a cancel; after a successful run it is
replaced and nothing kept aside is left behind.  Observed from outside
under Wine: the files of the target and the exit code."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "run"))

import tarnwine
from runkit import (A, B, D, EXIT_CANCELLED, EXIT_DAMAGED, EXIT_SCRIPT, EXIT_VOLUME, Layout, sample_package)

# The user's own files in the target: one that the package replaces, one in
# a subfolder it replaces too, and one it knows nothing of.
USERS = {"a.txt": b"the user's own a.txt\r\n", "sub\\b.bin": b"the user's b", "notes.txt": b"mine"}


def place_users_files(layout, read_only=()):
    for name, data in USERS.items():
        path = layout.target / name.replace("\\", "/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if name in read_only:
            os.chmod(path, 0o444)


class KeepsWhatWasThereTest(tarnwine.WineTestCase):
    def test_a_run_that_does_not_finish_gives_back_what_was_there(self):
        # name, package options, volumes left out, run arguments, answers to
        # the boxes, expected exit code.  B and D are written after A, so A
        # (the user's a.txt replaced) is in before the run fails.
        cases = [
            dict(name="third volume missing, silent", cuts=[(1, 20000), (2, 300)], skip=(3,), exit=EXIT_VOLUME),
            dict(name="damaged last member, silent", damage=2, exit=EXIT_DAMAGED),
            dict(name="the disk prompt cancelled", cuts=[(1, 20000)], skip=(2,), args=b"",
                 boxes=["cancel", "yes", "ok"], exit=EXIT_CANCELLED),
            # Two outputs of one name: the checker refuses the script before
            # anything is touched.
            dict(name="a name written twice, then damaged data", names=[b"a.txt", b"a.txt", b"d.txt"],
                 damage=2, exit=EXIT_SCRIPT),
            dict(name="read-only file of the user's, damaged data", damage=2, read_only=("a.txt",),
                 exit=EXIT_DAMAGED),
        ]
        for case in cases:
            with self.subTest(case["name"]):
                layout = Layout(self.env)
                place_users_files(layout, case.get("read_only", ()))
                package = sample_package(layout, [A, B, D], cuts=case.get("cuts", ()), damage=case.get("damage"),
                                         names=case.get("names"))
                layout.write(package, case.get("skip", ()))
                r = self.env.run(layout.package, args=case.get("args", b"/S"), boxes=case.get("boxes", "ok"),
                                 timeout=30)
                self.assertEqual(r.exit_code, case["exit"], r)
                # Exactly the user's files, as they were: nothing of the
                # run's, no name it kept a file under, no folder it made.
                self.assertEqual(layout.installed(), USERS)
                self.assertEqual(sorted(p.name for p in layout.target.iterdir()), ["a.txt", "notes.txt", "sub"])

    def test_a_run_that_succeeds_replaces_and_leaves_nothing_aside(self):
        for read_only in ((), ("a.txt",)):
            with self.subTest(read_only=read_only):
                layout = Layout(self.env)
                place_users_files(layout, read_only)
                package = sample_package(layout, [A, B, D], cuts=[(1, 20000)])
                layout.write(package)
                r = self.env.run(layout.package, args=b"/S", timeout=30)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(layout.installed(), {**dict([A, B, D]), "notes.txt": b"mine"})


if __name__ == "__main__":
    tarnwine.main()
