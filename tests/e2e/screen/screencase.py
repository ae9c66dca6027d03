"""Runs the screen test driver (tests/win32/screen) under Wine and reads its
report: the Win32 calls the real screen code made, the StubContext fields
and window states it left, what the runtime hooks and a media window got.

    with tarnwine.WineEnv("screen") as env:
        rep = run_case(env, ["flags 1", "create", "pump 200", "state"],
                       splash=dib(64, 32, 8))
        rep.calls_of("SetWindowPos"), rep.states[-1]["ScreenHeight"]
"""
import struct
import threading
import time

import tarnpkg
import tarnwine

CW_USEDEFAULT = -0x80000000
WM_DESTROY, WM_SIZE, WM_CLOSE, WM_ERASEBKGND = 0x0002, 0x0005, 0x0010, 0x0014
WM_SYSCOMMAND, WM_TIMER = 0x0112, 0x0113
WM_QUERYNEWPALETTE, WM_PALETTECHANGED = 0x030F, 0x0311
WM_USER = 0x0400
MCIWNDM_NOTIFYMODE, MCI_MODE_STOP, MCI_PLAY = 0x04C8, 525, 0x0806
SC_CLOSE, SC_MINIMIZE = 0xF060, 0xF020
SPLASH_TIMER = 0x2069
BI_RGB, BI_RLE8, BI_BITFIELDS = 0, 1, 3


def driver_path():
    path = tarnwine.win32_dir() / "tests" / "win32" / "screen" / "screen_driver.exe"
    if not path.exists():
        raise tarnwine.HarnessError(f"{path} is missing: build the Win32 side first")
    return path


def dib(width, height, bits, colours=None, clr_used=0, header_size=40, compression=BI_RGB,
        table_entries=None, rows=None, fill=0x40, extra=b""):
    """A packed bitmap: header, colour table, rows (bottom row first).

    colours       list of (r, g, b); default a grey ramp of 2^bits (up to 8 bits)
    table_entries how many colour entries to store (default len(colours))
    rows          list of bytes per row (padded to 4 bytes), default `fill`
    extra         bytes between the header's 40 bytes and the colour table
                  (the rest of a longer header, or bit-field masks)
    """
    if colours is None:
        colours = [(i * 255 // max(1, (1 << bits) - 1),) * 3 for i in range(1 << bits)] if bits <= 8 else []
    if table_entries is None:
        table_entries = len(colours)
    stride = (width * bits + 31) // 32 * 4
    header = tarnpkg.bitmap_info(width, height, bits, compression, 0, (2835, 2835), clr_used,
                                 size_field=header_size) + extra
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in colours[:table_entries])
    if rows is None:
        pixels = bytes([fill]) * (stride * abs(height))
    else:
        pixels = b"".join(row.ljust(stride, b"\0")[:stride] for row in rows)
    return header + table + pixels


def text_block(face, title, message):
    return face.encode("latin-1") + b"\0" + title.encode("latin-1") + b"\0" + \
        message.encode("latin-1") + b"\0"


def half(n):
    """n / 2 in signed 32-bit arithmetic, truncating toward zero."""
    return -(-n // 2) if n < 0 else n // 2


class Report:
    """The driver's report, parsed.

    calls     [(name, [args...])] in order (handles by name: bg, splash,
              media, dcN, brushN, fontN, palN, runtimepal)
    events    every line as [kind, fields...], in order
    states    [{field: str}] of each "state" line (numbers stay strings)
    hooks     [(name, [args])], media: [[msg, wparam, lparam]] (hex strings)
    results   [int] of each send, quits: [int]
    palette   [(r, g, b, flags)] of the splash palette after create, or None
    klass     {field: str} of the registered class, created: int or None
    """

    def __init__(self, text):
        self.text = text
        self.events = [line.split("\t") for line in text.splitlines()]
        self.calls, self.states, self.hooks, self.media = [], [], [], []
        self.results, self.quits, self.errors = [], [], []
        self.palette, self.klass, self.created, self.ended = None, {}, None, False
        for kind, *fields in self.events:
            if kind == "call":
                self.calls.append((fields[0], fields[1:]))
            elif kind == "state":
                self.states.append(dict(f.split("=", 1) for f in fields))
            elif kind == "hook":
                self.hooks.append((fields[0], fields[1:]))
            elif kind == "media":
                self.media.append(fields)
            elif kind == "result":
                self.results.append(int(fields[0], 16))
            elif kind == "quit":
                self.quits.append(int(fields[0]))
            elif kind == "palette":
                self.palette = [tuple(bytes.fromhex(e)) for e in fields[1:]]
                self.palette_count = int(fields[0])
            elif kind == "class":
                self.klass = dict(f.split("=", 1) for f in fields if "=" in f)
            elif kind == "create":
                self.created = int(fields[0])
            elif kind == "end":
                self.ended = True
            elif kind in ("error", "fault"):
                self.errors.append([kind] + fields)

    def calls_of(self, *names):
        return [(n, a) for n, a in self.calls if n in names]

    def section(self, start_kind, end_kind=None):
        """The events from the first line of start_kind up to the next line
        of end_kind (or the end)."""
        out, inside = [], False
        for e in self.events:
            if e[0] == start_kind and not inside:
                inside = True
                continue
            if inside and end_kind and e[0] == end_kind:
                break
            if inside:
                out.append(e)
        return out

    def creation_calls(self):
        """The calls CreateMainWindows made: up to the "create" line."""
        out = []
        for e in self.events:
            if e[0] == "create":
                return out
            if e[0] == "call":
                out.append((e[1], e[2:]))
        return out

    def paints(self, window):
        """Each paint of a window: the calls from its BeginPaint to its
        EndPaint; a runtime hook called inside shows as ("hook:NAME", args)."""
        out, current = [], None
        for kind, *fields in self.events:
            if kind == "hook":
                name, args = "hook:" + fields[0], fields[1:]
            elif kind == "call":
                name, args = fields[0], fields[1:]
            else:
                continue
            if name == "BeginPaint" and args[0] == window:
                current = []
            if current is not None:
                current.append((name, args))
                if name == "EndPaint" and args[0] == window:
                    out.append(current)
                    current = None
        return out

    def after(self, kind, index=0):
        """The calls after the index-th line of kind (e.g. "send") up to the
        next directive."""
        seen, out, inside = -1, [], False
        for e in self.events:
            if inside:
                if e[0] in ("send", "post", "state", "do"):
                    break
                if e[0] == "call":
                    out.append((e[1], e[2:]))
            elif e[0] == kind:
                seen += 1
                inside = seen == index
        return out


_counter = [0]


def run_case(env, lines, splash=None, splash_length=None, text=None, shot=None, timeout=30):
    """Runs the driver on a script (lines after the set-up).

    splash        bitmap bytes (placed so that they end at an inaccessible page)
    splash_length only the first this many bytes are placed (default all)
    text          text block bytes (default Tahoma / "Title" / "Message")
    shot          a unix path: the script must contain one "hold" line; the
                  screen is saved there while the driver holds
    Returns (RunResult, Report).
    """
    _counter[0] += 1
    n = _counter[0]
    work = env.c_drive / "screen"
    work.mkdir(exist_ok=True)
    report = work / f"report{n}.txt"
    script = [f"report {env.win_path(report)}"]
    if text is None:
        text = text_block("Tahoma", "Title", "Message")
    script.append("text " + text.hex())
    if splash is not None:
        bmp = work / f"splash{n}.bmp"
        bmp.write_bytes(splash)
        script.append(f"splash {env.win_path(bmp)}" + (f" {splash_length}" if splash_length is not None else ""))
    painted, go = work / f"painted{n}", work / f"go{n}"
    for line in lines:
        if line == "hold":
            line = f"hold {env.win_path(painted)} {env.win_path(go)} 15000"
        script.append(line)
    case = work / f"case{n}.txt"
    case.write_text("\n".join(script) + "\n")

    def run():
        return env.run(driver_path(), args=env.win_path(case).encode(), timeout=timeout)

    if shot is None:
        result = run()
    else:
        box = {}

        def target():
            try:
                box["r"] = run()
            except BaseException as e:  # handed to the test thread
                box["e"] = e

        t = threading.Thread(target=target)
        t.start()
        deadline = time.monotonic() + timeout
        while not painted.exists() and t.is_alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        if painted.exists():
            env.screenshot(shot)
        go.write_text("")
        t.join(timeout + 40)
        if "e" in box:
            raise box["e"]
        result = box["r"]
        if not painted.exists():
            raise AssertionError(f"the driver never held for the screenshot: {result}")
    text_out = report.read_text(errors="replace") if report.exists() else ""
    return result, Report(text_out)


class ScreenTestCase(tarnwine.WineTestCase):
    """Common checks on a driver run."""

    def run_driver(self, lines, **kw):
        r, rep = run_case(self.env, lines, **kw)
        self.assertEqual(r.exit_code, 0, f"the driver faulted or failed: {r}\n{rep.text[-3000:]}")
        self.assertTrue(rep.ended, rep.text[-3000:])
        self.assertEqual(rep.errors, [])
        self.assert_paints_clean(rep)
        return rep

    def assert_paints_clean(self, rep):
        """Every paint leaves its context's brush, font and palette as it found
        them and deletes every brush and font it made, never one still
        selected."""
        for name, args in rep.calls:
            if name == "EndPaint":
                self.assertEqual(args[2:], ["restored=1", "live=0"], f"paint of {args[0]}")
            if name == "DeleteObject":
                self.assertEqual(args[1:], ["selected=0", "1"], f"delete of {args[0]}")
