"""`tarn try`'s own base prefix: made on first use under --base-prefix, and
made again after a package wrote in place into a file the clone shares
with it."""

import shutil
import unittest

import tarnwine
from trykit import run_try, script_package, work_dir


class BasePrefix(unittest.TestCase):
    def test_made_once_then_made_again_after_a_write_through_a_link(self):
        work = work_dir("base")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        base = work / "cache" / "wine-base"
        hosts = base / "drive_c" / "windows" / "system32" / "drivers" / "etc" / "hosts"
        quiet = script_package(work / "quiet.exe", [])
        writer = script_package(work / "writer.exe", [r"append C:\windows\system32\drivers\etc\hosts|# tarn try test"])

        first = run_try(quiet, base=base)
        self.assertEqual(first.status, 0, first)
        self.assertTrue((base / ".tarn-base-complete").exists())
        self.assertGreater(first.report["prepare_seconds"], 2)  # wineboot ran
        again = run_try(quiet, base=base)
        self.assertLess(again.report["prepare_seconds"], 2, again.report)  # a clone only
        self.assertEqual(again.report["notes"], [])
        original = hosts.read_bytes()

        r = run_try(writer, base=base)
        self.assertEqual(r.status, 0, r)
        changed = r.step["files"]["changed"]
        self.assertEqual([c["path"] for c in changed], ["C:\\windows\\system32\\drivers\\etc\\hosts"], r.step["files"])
        self.assertEqual(changed[0]["size"], len(original) + len("# tarn try test"))
        self.assertIn("made again", " ".join(r.report["notes"]))
        self.assertFalse((base / ".tarn-base-complete").exists())

        fresh = run_try(quiet, base=base)
        self.assertEqual(fresh.status, 0, fresh)
        self.assertGreater(fresh.report["prepare_seconds"], 2)
        self.assertTrue((base / ".tarn-base-complete").exists())
        self.assertNotIn(b"# tarn try test", hosts.read_bytes())
        # Nothing of the runs is left beside the base.
        self.assertEqual(list((base.parent / "runs").iterdir()), [])


if __name__ == "__main__":
    tarnwine.main()
