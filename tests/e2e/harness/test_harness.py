#!/usr/bin/env python3
"""The harness itself: what it reports about a run must be what the probe
program (tests/win32/tools/tarnprobe.c) demonstrably did."""
import tarnwine

PROBE = None


def probe():
    global PROBE
    if PROBE is None:
        PROBE = tarnwine.tool_path("tarnprobe.exe")
    return PROBE


class Runs(tarnwine.WineTestCase):

    def test_exit_codes_keep_all_32_bits(self):
        # Wine's own exit status would give 0, 3 and 255 for the last three.
        for code in (0, 256, 65539, 0xFFFFFFFF):
            with self.subTest(code=code):
                r = self.env.run(probe(), args=f"exit {code}")
                self.assertEqual(r.exit_code, code, r)
                self.assertFalse(r.timed_out)

    def test_command_line_bytes_arrive_unchanged(self):
        out = self.env.c_drive / "cmdline.txt"
        args = b"cmdline C:\\cmdline.txt;tail \x7f12 \xe9 \"q\"  two  blanks"
        self.env.run(probe(), args=args)
        expected = b'"' + self.env.win_path(probe()).encode() + b'" ' + args
        self.assertEqual(out.read_bytes(), expected)

        # A whole command line of one's own: an unquoted program name.
        self.env.run(probe(), command_line=b"tarnprobe.exe   cmdline C:\\cmdline.txt")
        self.assertEqual(out.read_bytes(), b"tarnprobe.exe   cmdline C:\\cmdline.txt")

    def test_boxes_are_read_answered_in_order_and_owned(self):
        r = self.env.run(probe(), args="window 0 0 255;yesno first\r\nline;yesno second;exit box",
                         boxes=["yes", "no"])
        self.assertEqual([b.text for b in r.boxes], ["first\r\nline", "second"])
        self.assertEqual([b.caption for b in r.boxes], ["Probe", "Probe"])
        self.assertEqual([b.clicked for b in r.boxes], ["&Yes", "&No"])
        self.assertEqual(r.boxes[0].buttons, ["&Yes", "&No"])
        self.assertTrue(all(b.has_owner and b.owner_class == "TarnProbe" for b in r.boxes), r.boxes)
        self.assertEqual(r.exit_code, 7, "the second box was answered No (IDNO)")
        windows = [w for w in r.windows if w.cls == "TarnProbe"]
        self.assertEqual(len(windows), 1, r.windows)
        self.assertEqual(windows[0].rect, (10, 20, 210, 120))
        self.assertEqual(windows[0].caption, "probe")

    def test_unanswered_box_ends_in_timeout(self):
        r = self.env.run(probe(), args="box stays;exit 9", boxes="none", timeout=1.5)
        self.assertTrue(r.timed_out, r)
        self.assertIsNone(r.exit_code)
        self.assertEqual([b.text for b in r.boxes], ["stays"])
        self.assertFalse(r.boxes[0].has_owner)
        self.assertEqual(r.boxes[0].clicked, "")

    def test_relay_traces_only_the_started_program(self):
        r = self.env.run(probe(), args="box traced;exit 0",
                         relay=["user32.MessageBoxA", "user32.EnumWindows"])
        calls = [line for line in r.relay if "MessageBoxA" in line]
        self.assertEqual(len(calls), 1, r.relay)
        self.assertIn('"traced"', calls[0])
        # The runner calls EnumWindows all the time, the probe never.
        self.assertFalse([line for line in r.relay if "EnumWindows" in line], r.relay)
        # Without relay= nothing is traced.
        self.assertEqual(self.env.run(probe(), args="box quiet").relay, [])

    def test_screenshot_while_the_program_runs(self):
        mark = self.env.c_drive / "painted"
        run = self.env.start(probe(), args="window 255 128 0;mark C:\\painted;waitfor C:\\go;exit 0",
                             timeout=20)
        tarnwine.wait_for_file(mark)
        run.wait_until(lambda s: any(w.cls == "TarnProbe" for w in s.windows))
        shot = self.env.screenshot(self.env.prefix / "shot.png")
        # The pop-up covers (10,20)-(210,120); around it the root stays black.
        self.assertEqual(tarnwine.read_pixels(shot, 60, 50, 2, 1), [[(255, 128, 0)] * 2])
        self.assertEqual(tarnwine.read_pixels(shot, 5, 5), [[(0, 0, 0)]])
        self.assertEqual(tarnwine.read_pixels(shot, 209, 119), [[(255, 128, 0)]])
        self.assertEqual(tarnwine.read_pixels(shot, 210, 120), [[(0, 0, 0)]])
        (self.env.c_drive / "go").touch()
        self.assertEqual(run.wait().exit_code, 0)

    def test_system_messages(self):
        self.assertEqual(self.env.system_message(2), "File not found.\r\n")
        self.assertIsNone(self.env.system_message(193), "Wine has no text for 193")


class PrefixSettings(tarnwine.WineTestCase):

    def test_temp_folder_default_and_from_the_registry(self):
        out = self.env.c_drive / "temp.txt"
        self.env.run(probe(), args="temp C:\\temp.txt")
        self.assertEqual(self.env.unix_path(out.read_text()), self.env.temp_dir)

        (self.env.c_drive / "mytemp").mkdir()
        self.env.set_env_var("TMP", "C:\\mytemp")
        self.env.run(probe(), args="temp C:\\temp.txt")
        self.assertEqual(out.read_text(), "C:\\mytemp\\")

    def test_fake_wineboot_records_a_restart_and_spares_the_program(self):
        base_wineboot = tarnwine.build_dir() / "wine" / "base" / "drive_c" / "windows" / "system32" / "wineboot.exe"
        before = base_wineboot.read_bytes()
        self.env.install_fake_wineboot()
        r = self.env.run(probe(), args="window 0 0 0;exitwindows 2;sleep 500;exit 5")  # EWX_REBOOT
        self.assertEqual(r.exit_code, 5, r)
        calls = self.env.wineboot_calls()
        self.assertTrue(calls and "--end-session" in calls[0], calls)
        self.assertEqual(base_wineboot.read_bytes(), before, "the base prefix must stay untouched")


if __name__ == "__main__":
    tarnwine.main()
