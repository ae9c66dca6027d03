#!/usr/bin/env python3
"""MainWndProc's messages other than painting: timer ticks, the close
command, the runtime's private messages, media windows, palettes and the
plain ones (WM_DESTROY, WM_SIZE, WM_ERASEBKGND)."""
import tarnwine
from screencase import (MCI_MODE_STOP, MCI_PLAY, MCIWNDM_NOTIFYMODE, SC_CLOSE, SC_MINIMIZE,
                        SPLASH_TIMER, WM_CLOSE, WM_DESTROY, WM_ERASEBKGND, WM_PALETTECHANGED,
                        WM_QUERYNEWPALETTE, WM_SIZE, WM_SYSCOMMAND, WM_TIMER, WM_USER,
                        ScreenTestCase, dib)


class Messages(ScreenTestCase):

    def test_timer_ticks(self):
        # Timer 0x2069 on the splash clears SplashShowing, not TimerPending;
        # on the background window it clears TimerPending; any other timer
        # on the background goes to UpdateScreen(0), on the splash it only
        # clears SplashShowing.
        rep = self.run_driver([
            "hooks", "create", "set timerpending 1",
            f"post splash {WM_TIMER} {SPLASH_TIMER} 0", "pump 100", "state",
            f"post bg {WM_TIMER} {SPLASH_TIMER} 0", "pump 100", "state",
            "set timerpending 1",
            f"post bg {WM_TIMER} 7 0", "pump 100", "state",
            f"post splash {WM_TIMER} 7 0", "pump 100", "state",
            "unhook", f"post bg {WM_TIMER} 7 0", "pump 100", "state",
        ], splash=dib(16, 16, 24))
        states = [(s["SplashShowing"], s["TimerPending"]) for s in rep.states]
        self.assertEqual(states, [("1", "0"), ("0", "1"), ("0", "0"), ("0", "1"), ("0", "1"), ("0", "1")])
        self.assertEqual(rep.hooks, [("UpdateScreen", ["0"])])

    def test_close_command_cancels_and_the_window_stays(self):
        rep = self.run_driver([
            "flags 1", "skipsplash 1", "create",
            f"send bg {WM_SYSCOMMAND} {SC_CLOSE} 0", "pump 200", "state",
            # The system's own low four bits do not hide the command.
            "set cancel 0", f"send bg {WM_SYSCOMMAND} {SC_CLOSE | 3} 0", "pump 200", "state",
            # Any other command is the system's.
            "set cancel 0", f"send bg {WM_SYSCOMMAND} {SC_MINIMIZE} 0", "pump 200", "state",
        ])
        self.assertEqual(rep.results[:2], [0, 0])
        first, second, third = rep.states[1:]
        for s in (first, second):
            self.assertEqual(s["Cancel"], "1")
            self.assertEqual((s["bg_visible"], s["bg_iconic"]), ("1", "0"))
        self.assertEqual((third["Cancel"], third["bg_iconic"]), ("0", "1"))
        self.assertEqual(rep.quits, [])

    def test_close_command_on_the_splash(self):
        rep = self.run_driver(["create", f"send splash {WM_SYSCOMMAND} {SC_CLOSE} 0", "pump 100", "state"],
                              splash=dib(16, 16, 24))
        self.assertEqual((rep.states[-1]["Cancel"], rep.states[-1]["splash_visible"]), ("1", "1"))

    def test_private_messages_reach_handle_ftp(self):
        rep = self.run_driver([
            "hooks", "create",
            f"send bg {WM_USER + 1} 5 6",
            f"send splash {WM_USER + 2} 7 8",
            f"send bg {WM_USER} 1 2",
            f"send bg {WM_USER + 3} 3 4",
            "unhook",
            f"send bg {WM_USER + 1} 9 10",
        ], splash=dib(16, 16, 24))
        self.assertEqual(rep.hooks, [("HandleFtp", ["401", "5", "6"]), ("HandleFtp", ["402", "7", "8"])])
        # HandleFtp's own result (0x1234) is not passed on.
        self.assertEqual(rep.results[:2] + rep.results[4:], [0, 0, 0])

    def test_media_window_that_stops(self):
        rep = self.run_driver([
            "create",
            f"send bg {MCIWNDM_NOTIFYMODE} media {MCI_MODE_STOP}",
            "set displayflags 4",
            f"send splash {MCIWNDM_NOTIFYMODE} media {MCI_MODE_STOP}",
            f"send bg {MCIWNDM_NOTIFYMODE} media {MCI_MODE_STOP + 1}",
            "set displayflags 0",
            f"send bg {MCIWNDM_NOTIFYMODE} media 526",
        ], splash=dib(16, 16, 24))
        self.assertEqual(rep.media, [[f"{WM_CLOSE:x}", "0", "0"], [f"{MCI_PLAY:x}", "0", "0"]])
        self.assertEqual(rep.results, [0, 0, 0, 0])

    def test_palette_messages(self):
        def realization(calls, palette):
            names = [n for n, a in calls]
            self.assertEqual(names[:3], ["GetDC", "SelectPalette", "RealizePalette"])
            dc = calls[0][1][1]
            self.assertEqual(calls[1][1][:3], [dc, palette, "0"])
            changed = int(calls[2][1][1])
            rest = calls[3:]
            if changed:
                self.assertEqual(rest[0], ("InvalidateRect", [calls[0][1][0], "all", "1"]))
                rest = rest[1:]
            self.assertEqual([n for n, a in rest[:3]], ["SelectPalette", "RealizePalette", "ReleaseDC"])
            self.assertEqual(rest[0][1][:3], [dc, calls[1][1][3], "1"])
            return changed

        with self.subTest("no palette at all"):
            rep = self.run_driver(["create", f"send bg {WM_QUERYNEWPALETTE} 0 0",
                                   f"send bg {WM_PALETTECHANGED} media 0"], splash=dib(16, 16, 24))
            self.assertEqual(rep.results, [0, 0])
            self.assertEqual(rep.after("send", 0) + rep.after("send", 1), [])
        with self.subTest("the runtime's palette without a splash palette"):
            rep = self.run_driver(["runtimepalette 102030", "create", f"send bg {WM_QUERYNEWPALETTE} 0 0",
                                   "invalidate splash"], splash=dib(16, 16, 24))
            self.assertEqual(rep.results, [realization(rep.after("send", 0), "runtimepal")])
            # Paints select no palette at all.
            paints = rep.paints("splash")
            self.assertEqual(len(paints), 2)
            for paint in paints:
                self.assertEqual([a for n, a in paint if n in ("SelectPalette", "RealizePalette")], [])
        with self.subTest("splash palette"):
            rep = self.run_driver(["create", f"send bg {WM_QUERYNEWPALETTE} 0 0"], splash=dib(16, 16, 8))
            changed = realization(rep.after("send", 0), "pal1")
            self.assertEqual(rep.results, [changed])
        with self.subTest("the runtime's palette is preferred"):
            rep = self.run_driver([
                "runtimepalette 102030", "create",
                f"send splash {WM_QUERYNEWPALETTE} 0 0",
                f"send bg {WM_PALETTECHANGED} media 0",
                f"send bg {WM_PALETTECHANGED} bg 0",
                "invalidate splash",
            ], splash=dib(16, 16, 8))
            first = realization(rep.after("send", 0), "runtimepal")
            second = realization(rep.after("send", 1), "runtimepal")
            self.assertEqual(rep.results, [first, second, 0])
            # A change this very window caused touches nothing.
            self.assertEqual(rep.after("send", 2), [])
            # Paints still select the splash palette, never the runtime's.
            for paint in rep.paints("splash"):
                selected = [a[1] for n, a in paint if n == "SelectPalette"]
                self.assertEqual(selected[0], "pal1")
                self.assertNotIn("runtimepal", selected)

    def test_plain_messages(self):
        rep = self.run_driver([
            "create",
            f"send bg {WM_ERASEBKGND} 0 0",
            f"send bg {WM_SIZE} 0 0",
            f"send splash {WM_DESTROY} 0 0",
            "pump 100",
        ], splash=dib(16, 16, 24))
        self.assertEqual(rep.results, [1, 0, 0])
        self.assertEqual(rep.after("send", 0), [])
        self.assertEqual(rep.after("send", 1), [("InvalidateRect", ["bg", "all", "1"])])
        self.assertEqual(rep.quits, [0])


if __name__ == "__main__":
    tarnwine.main()
