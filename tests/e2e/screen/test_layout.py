#!/usr/bin/env python3
"""The window class and the two windows: how the background window is
created, sized and shown for each window mode, Silent and SkipSplash, and
how the splash window is opened, centred, painted and timed."""
import tarnwine
from screencase import CW_USEDEFAULT, ScreenTestCase, dib, half

FRAMED, POPUP, SPLASH = "cd0000", "80040000", "90000000"
W, H = 1024, 768  # the Xvfb screen


def bg_creation(rep):
    return [a for n, a in rep.calls_of("CreateWindowExA") if a[3] != SPLASH]


def splash_creation(rep):
    return [a for n, a in rep.calls_of("CreateWindowExA") if a[3] == SPLASH]


class Layout(ScreenTestCase):

    def test_window_class(self):
        rep = self.run_driver(["create"])
        self.assertEqual(rep.klass, {
            "style": "0", "proc_is_main": "1", "cls_extra": "0", "wnd_extra": "0",
            "instance": "1", "icon_108": "1", "cursor_arrow": "1", "brush_white": "1", "menu": "0"})

    def test_background_layout_table(self):
        # (name, Flags, Silent, SkipSplash,
        #  SetWindowPos/ShowWindow calls on the background window, visible, splash opened)
        cases = [
            ("silent", 0, 1, 0, [("SetWindowPos", W, H, "4")], False, False),
            ("silent ignores mode 1 and the frame", 0x9, 1, 0, [("SetWindowPos", W, H, "4")], False, False),
            ("mode 0", 0, 0, 0, [("SetWindowPos", W, H, "14"), ("ShowWindow", "0")], False, True),
            ("mode 0, splash skipped", 0, 0, 1, [("ShowWindow", "3")], True, False),
            ("mode 1", 1, 0, 0, [("SetWindowPos", W, H * 3 // 4, "4"), ("ShowWindow", "0")], False, True),
            ("mode 1 framed, splash skipped", 0x9, 0, 1,
             [("SetWindowPos", W, H * 3 // 4, "4"), ("ShowWindow", "5")], True, False),
            ("mode 2", 2, 0, 0, [("SetWindowPos", W, H, "4")], False, True),
            ("mode 2, splash skipped", 2, 0, 1, [("SetWindowPos", W, H, "4")], False, False),
            ("mode 3", 3, 0, 0, [], False, True),
            ("mode 3 framed", 0xB, 0, 0, [], False, True),
        ]
        for name, flags, silent, skip, layout, visible, splash in cases:
            with self.subTest(name):
                rep = self.run_driver(
                    [f"flags {flags}", f"silent {silent}", f"skipsplash {skip}", "create"],
                    splash=dib(64, 32, 8))
                self.assertEqual(rep.created, 1)
                calls = rep.creation_calls()
                # Created hidden, with the style Flags bit 3 chooses.
                self.assertEqual(bg_creation(rep), [[
                    "0", "TARNInstall", " ", FRAMED if flags & 8 else POPUP,
                    str(CW_USEDEFAULT), "0", str(CW_USEDEFAULT), "0", "0", "0", "instance", "0", "ok"]])
                # The display's size from the window's own context, then the layout.
                names = [n for n, a in calls]
                caps = [a[1:] for n, a in calls if n == "GetDeviceCaps"][:2]
                self.assertEqual(caps, [["8", str(W)], ["10", str(H)]])
                got = []
                for n, a in calls:
                    if n == "SetWindowPos" and a[0] == "bg":
                        self.assertEqual(a[1:4], ["0", "0", "0"])
                        got.append((n, int(a[4]), int(a[5]), a[6]))
                    elif n == "ShowWindow" and a[0] == "bg":
                        got.append((n, a[1]))
                self.assertEqual(got, layout)
                # Then the client size, then UpdateWindow.
                last_layout = max([i for i, (n, a) in enumerate(calls)
                                   if n in ("SetWindowPos", "ShowWindow") and a[0] == "bg"] or [0])
                client = names.index("GetClientRect")
                self.assertGreater(client, last_layout)
                self.assertEqual(calls[client + 1], ("UpdateWindow", ["bg"]))

                state = rep.states[0]
                self.assertEqual(state["bg_visible"], "1" if visible else "0")
                # ScreenWidth/Height hold the client size, not the display's
                # (in mode 1 not the 576 the window was given either).
                self.assertEqual(f"{state['ScreenWidth']},{state['ScreenHeight']}", state["bg_client"])
                if flags & 3 == 1 and not silent:
                    self.assertLess(int(state["ScreenHeight"]), H * 3 // 4)
                if flags & 3 == 0 and skip and not silent:
                    self.assertEqual(state["bg_zoomed"], "1")
                if splash:
                    self.assertEqual(len(splash_creation(rep)), 1)
                    self.assertEqual(state["hSplashWnd"], "splash")
                    self.assertEqual(state["SplashShowing"], "1")
                    self.assertEqual(state["splash_visible"], "1")
                else:
                    self.assertEqual(splash_creation(rep), [])
                    self.assertEqual(rep.calls_of("CreatePalette", "SetTimer"), [])
                    self.assertEqual((state["hSplashWnd"], state["SplashShowing"], state["hSplashPalette"]),
                                     ("0", "0", "0"))

    def test_splash_window_opening(self):
        rep = self.run_driver(["font 0 12", "create"], splash=dib(101, 51, 8),
                              text=b"Face\0Splash title\0Message\0")
        calls = rep.creation_calls()
        names = [n for n, a in calls]
        (splash,) = splash_creation(rep)
        self.assertEqual(splash, ["0", "TARNInstall", "Splash title", SPLASH, str(CW_USEDEFAULT), "100",
                                  str(CW_USEDEFAULT), "100", "0", "0", "instance", "0", "ok"])
        # Palette first, then the window, its position, its first paint
        # inside UpdateWindow, then the timer.
        i_palette = names.index("CreatePalette")
        i_window = next(i for i, (n, a) in enumerate(calls) if n == "CreateWindowExA" and a[3] == SPLASH)
        i_move = next(i for i, (n, a) in enumerate(calls) if n == "SetWindowPos" and a[0] == "splash")
        i_update = calls.index(("UpdateWindow", ["splash"]))
        i_paint = calls.index(("BeginPaint", ["splash", calls[i_update + 1][1][1]]))
        i_timer = names.index("SetTimer")
        self.assertLess(i_palette, i_window)
        self.assertLess(i_window, i_move)
        self.assertEqual(i_paint, i_update + 1)
        self.assertEqual(i_timer, len(calls) - 1)
        self.assertEqual(calls[i_timer][1], ["splash", "2069", "3000", "00000000"])
        # The first paint already selects the palette.
        self.assertIn(("SelectPalette", [calls[i_paint][1][1], "pal1", "0", calls[i_paint + 1][1][3]]),
                      calls[i_paint:])
        state = rep.states[0]
        self.assertEqual(state["bg_visible"], "0")
        self.assertEqual(state["splash_caption"], "Splash title")
        self.assertEqual(state["SplashShowing"], "1")

    def test_splash_centred_on_the_client_area(self):
        rep = self.run_driver(["create"], splash=dib(10, 10, 1))
        cw, ch = int(rep.states[0]["ScreenWidth"]), int(rep.states[0]["ScreenHeight"])
        # (bitmap width, height, expected x, y): odd and even differences, and
        # a bitmap larger than the client area (negative, truncated halves).
        cases = [
            (cw - 100, ch - 51, 50, 25),
            (cw - 3, ch - 4, 1, 2),
            (cw + 3, ch + 4, -1, -2),
            (cw + 4, ch + 3, -2, -1),
        ]
        for w, h, x, y in cases:
            with self.subTest(width=w, height=h):
                rep = self.run_driver(["create"], splash=dib(w, h, 1))
                moves = [a for n, a in rep.calls_of("SetWindowPos") if a[0] == "splash"]
                self.assertEqual(moves, [["splash", "0", str(x), str(y), str(w), str(h), "4"]])
                self.assertEqual(rep.states[0]["splash"], f"{x},{y},{x + w},{y + h}")

    def test_mode_3_centres_on_the_creation_size(self):
        rep = self.run_driver(["flags 3", "create"], splash=dib(40, 20, 4))
        state = rep.states[0]
        cw, ch = map(int, state["bg_client"].split(","))
        moves = [a for n, a in rep.calls_of("SetWindowPos") if a[0] == "splash"]
        self.assertEqual(moves[0][2:4], [str(half(cw - 40)), str(half(ch - 20))])

    def test_window_creation_failures(self):
        with self.subTest("background window"):
            rep = self.run_driver(["fail backgroundwindow", "create"], splash=dib(8, 8, 8))
            self.assertEqual(rep.created, 0)
            # Nothing measured, laid out or opened after the failure.
            self.assertEqual([n for n, a in rep.creation_calls() if n != "InvalidateRect"], ["CreateWindowExA"])
        with self.subTest("splash window"):
            rep = self.run_driver(["fail splashwindow", "create", "pump 100", "state"], splash=dib(8, 8, 8))
            self.assertEqual(rep.created, 1)
            self.assertEqual(len(splash_creation(rep)), 1)
            self.assertEqual(splash_creation(rep)[0][-1], "failed")
            state = rep.states[-1]
            self.assertEqual((state["hSplashWnd"], state["SplashShowing"]), ("0", "0"))
            self.assertEqual(rep.calls_of("SetTimer"), [])
            self.assertEqual([a for n, a in rep.calls_of("SetWindowPos", "UpdateWindow") if a[0] != "bg"], [])

    def test_first_tick_ends_the_showing_time(self):
        rep = self.run_driver(["create", "pump 2500", "state", "pump 1000", "state"], splash=dib(8, 8, 24))
        self.assertEqual([s["SplashShowing"] for s in rep.states], ["1", "1", "0"])
        self.assertEqual(rep.states[-1]["splash_visible"], "1", "the splash stays open")


if __name__ == "__main__":
    tarnwine.main()
