#!/usr/bin/env python3
"""A restart the script asks for is asked of the user: Yes restarts, No
leaves Windows alone and ends with 3010; /NORESTART never restarts; /S
alone restarts only with --restart-when-silent.  The stub's ExitWindowsEx
call is traced; it reaches only a stand-in wineboot."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import build_product
from runkit import A, Layout

EXIT_RESTART_NEEDED = 3010


class RestartTest(tarnwine.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env.install_fake_wineboot()

    def test_restart_is_asked_not_imposed(self):
        # restart code, build options, run arguments, answers, exit code,
        # whether Windows is asked to end the session, the question's text.
        cases = [
            ("0", [], b"", "yes", 0, True, "Restart now?"),
            ("0", [], b"", "no", EXIT_RESTART_NEEDED, False, "Restart now?"),
            ("0x42", [], b"", "no", EXIT_RESTART_NEEDED, False, "Log off now?"),
            ("0x42", [], b"", "yes", 0, True, "Log off now?"),
            ("0", [], b"/S", "ok", EXIT_RESTART_NEEDED, False, None),
            ("0", ["--restart-when-silent"], b"/S", "ok", 0, True, None),
            ("0", ["--restart-when-silent"], b"/S /NORESTART", "ok", EXIT_RESTART_NEEDED, False, None),
            ("0", [], b"/NORESTART", "yes", EXIT_RESTART_NEEDED, False, None),
            ("1", [], b"", "yes", 0, False, None),  # 1: no restart, nothing asked
        ]
        for code, options, args, answer, exit_code, ends_session, question in cases:
            with self.subTest(code=code, options=options, args=args, answer=answer):
                layout = Layout(self.env)
                build_product(layout.folder, layout.package, [A], ["--target", layout.target_win.decode(),
                                                                   "--restart", code, *options])
                r = self.env.run(layout.package, args=args, boxes=answer, timeout=30, relay=["user32.ExitWindowsEx"])
                self.assertEqual(r.exit_code, exit_code, r)
                self.assertEqual(any("ExitWindowsEx(" in line for line in r.relay), ends_session, r.relay)
                questions = [b for b in r.boxes if "now?" in b.text]
                if question:
                    self.assertEqual(len(questions), 1, r.boxes)
                    self.assertIn(question, questions[0].text)
                    self.assertEqual(questions[0].buttons, ["&Yes", "&No"])
                else:
                    self.assertEqual(questions, [])
                self.assertEqual(layout.installed(), dict([A]))


if __name__ == "__main__":
    tarnwine.main()
