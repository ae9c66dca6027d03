#!/usr/bin/env python3
"""The stub's start-up under Wine: the data-location argument, the failure
box and the early exit code, observed from outside."""
import tarnwine

PREFIX = "Could not initialize installation. "
ERROR_FILE_NOT_FOUND = 2
ERROR_INVALID_PARAMETER = 87
ERROR_FILENAME_EXCED_RANGE = 206
NO_PACKAGE = 240   # the stub's exit code when the package file cannot be opened

# The header's fixed part: leading byte, Flags, Gradient, HeaderExtra, Sizes,
# CharSet, PointSize, TextLength.  All zero: no text block follows.
from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET, TARN_HEADER_FIXED_SIZE as HEADER_SIZE


class StartUp(tarnwine.WineTestCase):

    def failure_text(self, detail, error):
        """The box text for a detail and the last-error value the stub had."""
        system = self.env.system_message(error) if error else None
        return PREFIX + detail + (" " + system if system is not None else "")

    def assert_one_failure_box(self, r, text):
        self.assertEqual(r.exit_code, NO_PACKAGE, r)
        self.assertEqual(len(r.boxes), 1, r)
        box = r.boxes[0]
        self.assertEqual(box.caption, "Install")
        self.assertEqual(box.text, text)
        self.assertFalse(box.has_owner, "no window exists yet, so the box has no owner")
        self.assertEqual(box.buttons, ["OK"])

    def test_data_location_failures(self):
        c = self.env.c_drive
        (c / "two words").mkdir(exist_ok=True)
        long_path = "C:\\" + "d" * 297  # 300 bytes: does not fit the 256-byte data path
        # (arguments after the program name, the detail the box shows, the last error)
        cases = [
            ("missing file", "\x7f0 C:\\missing.dat", "C:\\missing.dat", ERROR_FILE_NOT_FOUND),
            ("after a switch, path with blanks", "/M4 \x7f2048 C:\\two words\\no file.dat",
             "C:\\two words\\no file.dat", ERROR_FILE_NOT_FOUND),
            # Longer than the ANSI buffer: the wide path is looked for whole;
            # the box shows the ANSI form, cut.
            ("path longer than 256", "\x7f0 " + long_path, long_path[:255], ERROR_FILE_NOT_FOUND),
            ("number ends the line", "\x7f123", "", ERROR_INVALID_PARAMETER),
            ("non-digits in the number", "\x7f12ab C:\\missing.dat", "C:\\missing.dat",
             ERROR_INVALID_PARAMETER),
        ]
        for name, args, detail, error in cases:
            with self.subTest(name):
                r = self.env.run(tarnwine.stub_path(), args=args.encode("latin-1"), timeout=20)
                self.assert_one_failure_box(r, self.failure_text(detail, error))
            # Under /S the same failure shows nothing and says it by its code.
            with self.subTest(name + ", /S"):
                r = self.env.run(tarnwine.stub_path(), args=b"/S " + args.encode("latin-1"), timeout=20,
                                 relay=["user32.MessageBoxA"])
                self.assertEqual((r.exit_code, r.boxes), (NO_PACKAGE, []), r)
                self.assertFalse([line for line in r.relay if "MessageBoxA" in line], r.relay)

    def test_wine_texts_for_file_not_found(self):
        # The expectations above take the texts from the prefix; pin the one
        # that the plain missing-file box is known to show under Wine.
        self.assertEqual(self.env.system_message(ERROR_FILE_NOT_FOUND), "File not found.\r\n")

    def test_minimal_data_file_gets_past_the_header(self):
        # A zero header: every member is empty, no length check.  The stub
        # reads the header, makes its windows, writes an empty runtime file,
        # cannot load it, reports that over its background window and
        # cleans up: exit code 1, temporary file gone.  The data file's
        # path is taken as typed (from the wide command line), whatever the
        # ANSI code page holds and however long.
        long_folder = self.env.c_drive / "\u65e5\u672c\u8a9e"
        for _ in range(6):
            long_folder = long_folder / ("\u0142" * 50)
        for label, data in (("plain", self.env.c_drive / "minimal.dat"),
                            ("Japanese and Polish, 320 characters", long_folder / "minimal.dat")):
            with self.subTest(label):
                data.parent.mkdir(parents=True, exist_ok=True)
                data.write_bytes(b"\0" * DATA_OFFSET + b"\0" * HEADER_SIZE)
                temp_before = set(self.env.temp_dir.iterdir())
                r = self.env.run(tarnwine.stub_path(), args="\x7f0 " + self.env.win_path(data), timeout=20)
                self.assertEqual(r.exit_code, 1, r)
                self.assertEqual([b.text for b in r.boxes], [PREFIX + "System DLLs corrupt or missing."])
                self.assertTrue(r.boxes[0].has_owner)
                self.assertEqual(r.boxes[0].owner_class, "TARNInstall")
                self.assertEqual(set(self.env.temp_dir.iterdir()), temp_before, "the runtime file is deleted")


if __name__ == "__main__":
    tarnwine.main()
