#!/usr/bin/env python3
"""Every way a run of the stub ends, seen from outside under Wine.

One table per group of endings.  Each row builds a package with `tarn
build` (the reporting runtime, tests/win32/runtimes/reporter.c, does what
its script says: return value, restart code, follow-up command), gives the
run a temporary folder of its own through TMP, and checks what the run
left: the exit code, the failure box (caption, text, owner), the temporary
runtime file made in that folder and deleted or never made, and the traced
calls of the stub (the runtime file created, loaded and deleted;
ExitWindowsEx, WinExec, ExitProcess and their order).

A missing data file is the start-up test's (tests/e2e/launcher), and the
low 16 bits of OrcaMain's result are the reporting-runtime test's
(tests/e2e/run); neither is repeated here.
"""

import dataclasses
import re
import shutil
import struct
import subprocess
import time
from dataclasses import dataclass, field

import tarnpkg
import tarnwine

PREFIX = "Could not initialize installation. "
from tarnformat import TARN_DATA_OFFSET as DATA_OFFSET, TARN_HEADER_FIXED_SIZE as HEADER_FIXED
from tarnformat import TARN_SIZE_RUNTIME_STORED, TARN_SIZE_SCRIPT_STORED, TARN_SIZE_SPLASH_STORED
# The stub's own exit codes (launcher/tarn_runtime.h, runtime/README.md).
NOT_STARTED, NO_PACKAGE, DAMAGED, NO_MEMORY, NO_WINDOWS, NO_TEMP = 1, 240, 241, 242, 243, 244
EWX_LOGOFF, EWX_REBOOT = 0, 2
SW_SHOW = 5
RUN_TIMEOUT = 20

RUNTIMES = tarnwine.win32_dir() / "tests" / "win32" / "runtimes"
MARKER_EXE = tarnwine.win32_dir() / "tests" / "win32" / "failures" / "marker.exe"
TRACED = ["kernel32.CreateDirectoryW", "kernel32.CreateFileW", "kernel32.LoadLibraryW",
          "kernel32.FormatMessageA", "kernel32.RemoveDirectoryW", "user32.ExitWindowsEx",
          "kernel32.WinExec", "kernel32.ExitProcess", "kernel32.CopyFileW", "user32.MessageBoxA"]
CREATE_NEW = 1
# The private folder of a run: TEMP, "tarn-" and 16 random hexadecimal digits.
FOLDER = r"\\tarn-[0-9a-f]{16}"
RUNTIME_LEAF = "\\runtime.dll"


def private_folder(tmp_win):
    """The pattern of a private folder in the temporary folder tmp_win,
    in its "\\\\?\\" form where the path is long."""
    return r"(?:\\\\\?\\)?" + re.escape(tmp_win) + FOLDER


def runtime_files(calls):
    """The files the stub made exclusively (CreateFileW with CREATE_NEW)."""
    return [c.strings[0] for c in named(calls, "CreateFileW") if len(c.values) > 4 and c.values[4] == CREATE_NEW]


FILE_FLAG_DELETE_ON_CLOSE = 0x04000000


def deletions(calls):
    """The files the stub deleted: opened with delete-on-close, which
    deletes a link itself rather than what it points to."""
    return [c for c in named(calls, "CreateFileW") if len(c.values) > 5 and c.values[5] & FILE_FLAG_DELETE_ON_CLOSE]


def private_folders(calls):
    """The folders made by CreateDirectoryW that are private folders."""
    return [c.strings[0] for c in named(calls, "CreateDirectoryW") if c.strings[0] and re.search(FOLDER + "$", c.strings[0])]


def loaded_libraries(calls):
    """What LoadLibraryW loaded by a path (not Wine's own drivers by name)."""
    return [c.strings[0] for c in named(calls, "LoadLibraryW") if c.strings[0] and "\\" in c.strings[0]]


# ------------------------------------------------------------- traced calls

_CALL = re.compile(r"Call ([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\((.*)\) ret=[0-9a-fA-F]+$")
_ARG = re.compile(r'([0-9a-fA-F]+)(?: L?"((?:[^"\\]|\\.)*)")?(?:,|$)')


def _unquote(s):
    """A string as Wine's relay shows it, its escapes undone."""
    def one(m):
        e = m.group(1)
        if e.startswith("x"):
            return chr(int(e[1:], 16))
        if len(e) == 4:   # a wide string's character outside ASCII
            return chr(int(e, 16))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(e, e)
    return re.sub(r"\\(x[0-9a-fA-F]{2}|[0-9a-fA-F]{4}|.)", one, s)


@dataclass
class Call:
    name: str            # the function, without its module
    values: list         # each argument as an int
    strings: list        # the string Wine showed for each argument, or None


def calls_of(run):
    """The traced calls of the stub's process, in order."""
    out = []
    for line in run.relay:
        m = _CALL.search(line)
        if not m:
            continue
        values, strings = [], []
        for a in _ARG.finditer(m.group(3)):
            values.append(int(a.group(1), 16))
            strings.append(_unquote(a.group(2)) if a.group(2) is not None else None)
        out.append(Call(m.group(2), values, strings))
    return out


def named(calls, name):
    return [c for c in calls if c.name.lower() == name.lower()]


def wait_until(probe, timeout, interval=0.02):
    """Polls probe() until it gives something true; returns that, or the
    last value after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


# ---------------------------------------------------------------- packages

def tiny_bmp():
    """A 4x4 24-bit bottom-up bitmap file."""
    width = height = 4
    bits = b"".join(bytes([x * 60, y * 60, 200]) for y in range(height) for x in range(width))
    return tarnpkg.bmp_file(tarnpkg.bitmap_info(width, height, 24, 0, len(bits), (2835, 2835)), bits)


def member_spans(package):
    """(start, end) in the package of the splash, script and runtime members
    (plain members: each ends with its CRC-32), from the package's header."""
    h = DATA_OFFSET
    sizes = struct.unpack_from("<16I", package, h + 25)
    text_length = package[h + 91]
    start = h + HEADER_FIXED + text_length
    spans = {}
    for name, length in (("splash", sizes[TARN_SIZE_SPLASH_STORED]), ("script", sizes[TARN_SIZE_SCRIPT_STORED]),
                         ("runtime", sizes[TARN_SIZE_RUNTIME_STORED])):
        spans[name] = (start, start + length)
        start += length
    return spans


def damage_crc(package, member):
    """The package with the stored CRC-32 of one launcher member changed."""
    start, end = member_spans(package)[member]
    assert end - start > 4, f"no {member} member"
    b = bytearray(package)
    b[end - 1] ^= 0xFF
    return bytes(b)


@dataclass
class Case:
    """One run: what it is given, and how it must end.

    box        the detail of the failure box, None for no box
    last_error the error whose system text the box must add, where it is
               known from outside; else the text follows whatever error the
               stub asked FormatMessageA about
    made       IN_TMP: the runtime file is made (CREATE_NEW) in a private
               folder of the run's own in the temporary folder; None: no
               runtime file is made
    cleanup    the stub's clean-up runs: the runtime file and its folder are
               deleted (DeleteFileW, RemoveDirectoryW) and ExitProcess ends
               the process
    """
    label: str
    exit_code: int
    box: str = None
    last_error: int = None     # the last-error value the box must report, None: any
    made: str = None
    loaded: bool = False
    cleanup: bool = False
    restart: int = None        # ExitWindowsEx's first argument, None: not called
    command: bytes = None      # the follow-up command WinExec starts, None: not called
    runtime: str = "reporter.dll"
    script: list = field(default_factory=list)
    build: list = field(default_factory=list)   # more `tarn build` options
    change: object = None      # f(package bytes) -> package bytes
    fault: str = None          # TARN_FAULT for stub_faults.exe
    swap: str = None           # TARN_SWAP: a runtime of RUNTIMES, or SAME_RUNTIME
    stub_faults: bool = False
    tmp: str = "fresh"         # fresh: a new empty folder; missing: a folder that does not exist
    silent: bool = False       # run with /S: no box may show, whatever the ending


def silently(cases):
    """The same endings under /S: the same exit codes and files, no box."""
    return [dataclasses.replace(c, label=c.label + ", /S", silent=True, box=None) for c in cases]


IN_TMP = "temporary folder"
SAME_RUNTIME = "the package's own runtime"


class EndingsTest(tarnwine.WineTestCase):
    counter = 0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Should the stub ask for a restart where it must not, ExitWindowsEx
        # reaches only this stand-in, never beyond the prefix.
        cls.env.install_fake_wineboot()
        shutil.copyfile(MARKER_EXE, cls.env.c_drive / "marker.exe")

    def tarn(self, *args):
        proc = subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), *map(str, args)],
                              capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))

    def package(self, case, folder, report):
        script = folder / "script.txt"
        script.write_bytes(b"\n".join([b"reporter", b"report " + self.env.win_path(report).encode()]
                                      + case.script) + b"\n")
        runtime = folder / "runtime.bin"
        if case.runtime.endswith(".dll"):
            shutil.copyfile(RUNTIMES / case.runtime, runtime)
        else:
            runtime.write_bytes(case.runtime.encode() * 40)   # not a library
        splash = folder / "splash.bmp"
        splash.write_bytes(tiny_bmp())
        out = folder / "setup.exe"
        self.tarn("build", "-q", "--stub", tarnwine.stub_path(), "--runtime", runtime, "--script", script,
                  "--splash", splash, "--allow-any-runtime", *case.build, "-o", out)
        if case.change:
            out.write_bytes(case.change(out.read_bytes()))
        return out

    def run_case(self, case):
        """Runs one case; returns (run, calls, temporary folder, report path)."""
        EndingsTest.counter += 1
        n = EndingsTest.counter
        folder = self.env.c_drive / f"case{n}"
        folder.mkdir()
        report = folder / "report.txt"
        package = self.package(case, folder, report)
        tmp = self.env.c_drive / f"tmp{n}"
        if case.tmp == "fresh":
            tmp.mkdir()
        self.env.set_env_var("TMP", self.env.win_path(tmp))
        for log in (self.env.c_drive / "wineboot-calls.txt", self.env.c_drive / "marker.txt"):
            log.unlink(missing_ok=True)
        env = {"TARN_FAULT": case.fault} if case.fault else None
        if case.swap:
            swap = folder / "swap.dll"
            shutil.copyfile(folder / "runtime.bin" if case.swap == SAME_RUNTIME else RUNTIMES / case.swap, swap)
            env["TARN_SWAP"] = self.env.win_path(swap)
        self.last_swap = folder / "swap.dll"
        if case.stub_faults:
            exe = tarnwine.win32_dir() / "stub_faults.exe"
            args = b"\x7f0 " + self.env.win_path(package).encode()
        else:
            exe, args = package, b""
        if case.silent:
            args = b"/S " + args if args else b"/S"
        r = self.env.run(exe, args=args, timeout=RUN_TIMEOUT, relay=TRACED, env=env)
        self.assertFalse(r.timed_out, r)
        self.last_report = report
        return r, calls_of(r), tmp, report

    def expected_text(self, detail, calls, last_error):
        """The box text for a detail: the system's text for the last error
        follows when there was one (the stub asked FormatMessageA for it)
        and the system has a text for it."""
        asked = named(calls, "FormatMessageA")
        self.assertLessEqual(len(asked), 1)
        if last_error is not None:
            self.assertEqual([c.values[2] for c in asked], [last_error], "the last error asked about")
        system = self.env.system_message(asked[0].values[2]) if asked else None
        return PREFIX + detail + (" " + system if system is not None else "")

    def check(self, case):
        r, calls, tmp, report = self.run_case(case)
        info = f"{r!r}\ntraced calls:\n" + "\n".join(r.relay)
        self.assertEqual(r.exit_code, case.exit_code, info)

        # The box.
        if case.box is None:
            self.assertEqual(r.boxes, [], info)
            self.assertEqual(named(calls, "MessageBoxA"), [], info)
        else:
            self.assertEqual(len(r.boxes), 1, info)
            box = r.boxes[0]
            self.assertEqual(box.caption, "Install")
            self.assertEqual(box.text, self.expected_text(case.box, calls, case.last_error))
            self.assertEqual(box.buttons, ["OK"])
            # Every box here comes after the windows: owned by the background window.
            self.assertTrue(box.has_owner, box)
            self.assertEqual(box.owner_class, "TARNInstall")

        # The runtime file: made where expected, loaded or not, deleted or not.
        made = runtime_files(calls)
        folders = private_folders(calls)
        if case.made is None:
            self.assertEqual(made, [], info)
        else:
            self.assertEqual(len(made), 1, info)
            self.assertEqual(len(folders), 1, info)
            self.assertTrue(re.fullmatch(private_folder(self.env.win_path(tmp)), folders[0], re.I), folders)
            self.assertEqual(made[0], folders[0] + RUNTIME_LEAF)
        name = made[0] if made else None
        loaded = loaded_libraries(calls)
        self.assertEqual(loaded, [name] if case.loaded else [], info)
        self.assertEqual(report.exists(), case.loaded and case.runtime == "reporter.dll")
        deleted = [c.strings[0] for c in deletions(calls) if c.strings[0] in made]
        self.assertEqual(deleted, [name] if case.cleanup else [], info)
        removed = [c.strings[0] for c in named(calls, "RemoveDirectoryW") if c.strings[0] in folders]
        self.assertEqual(removed, folders[:1] if case.cleanup else [], info)
        self.assertEqual(len(named(calls, "ExitProcess")), 1 if case.cleanup else 0, info)
        if tmp.exists():
            self.assertEqual(sorted(p.name for p in tmp.iterdir()), [], "nothing is left in the temporary folder")

        # Restart, command and the end, in that order.
        restart = named(calls, "ExitWindowsEx")
        self.assertEqual([c.values[:2] for c in restart], [] if case.restart is None else [[case.restart, 0]], info)
        if case.restart is not None:
            # ExitWindowsEx does not wait for wineboot: poll for its line.
            wait_until(self.env.wineboot_calls, timeout=10)
        self.assertEqual(len(self.env.wineboot_calls()), 0 if case.restart is None else 1,
                         "ExitWindowsEx reached the test's own stand-in for wineboot, and only then")
        execs = named(calls, "WinExec")
        self.assertEqual([(c.strings[0], c.values[1]) for c in execs],
                         [] if case.command is None else [(case.command.decode(), SW_SHOW)], info)
        if case.command is not None:
            # WinExec returns once the program has started: wait for its mark.
            marker = tarnwine.wait_for_file(self.env.c_drive / "marker.txt", timeout=10)
            self.assertEqual(marker.read_bytes(), case.command, "the command ran with its whole command line")
        deleting = deletions(calls)
        order = ["Delete" if c in deleting else c.name for c in calls
                 if c.name in ("ExitWindowsEx", "WinExec", "ExitProcess") or (c in deleting and c.strings[0] in made)]
        expected = [("Delete", case.cleanup), ("ExitWindowsEx", case.restart is not None),
                    ("WinExec", case.command is not None), ("ExitProcess", case.cleanup)]
        self.assertEqual(order, [n for n, on in expected if on], info)
        return r, calls

    def run_table(self, cases):
        for case in cases:
            with self.subTest(case.label):
                self.check(case)


def endings_before_the_runtime_file():
    # No clean-up: the start routine returns the stub's own code.
    return [
        Case("window class not registered", NO_WINDOWS, stub_faults=True, fault="register"),
        Case("windows not made", NO_WINDOWS, stub_faults=True, fault="windows"),
        Case("data file one byte longer than entry 13", DAMAGED, box="(CRC)", change=lambda p: p + b"\0"),
        # TMP names a folder that does not exist: no private folder can be
        # made in it (ERROR_PATH_NOT_FOUND), and there is no fallback name.
        Case("no private folder", NO_TEMP, box="(temporary folder)", last_error=3, tmp="missing"),
    ]


def endings_after_the_runtime_file():
    # The clean-up runs, without restart or command; exit code 1.
    restart_and_command = [b"restart 0", b"command C:\\nothing.exe"]
    return [
        Case("splash CRC", NOT_STARTED, box="(CRC)", made=IN_TMP, cleanup=True,
             change=lambda p: damage_crc(p, "splash")),
        Case("script CRC", NOT_STARTED, box="(CRC)", made=IN_TMP, cleanup=True,
             change=lambda p: damage_crc(p, "script")),
        Case("runtime CRC", NOT_STARTED, box="(CRC)", made=IN_TMP, cleanup=True, script=restart_and_command,
             change=lambda p: damage_crc(p, "runtime")),
        # ERROR_BAD_EXE_FORMAT: Wine has no text for it, so the box
        # ends with the detail.
        Case("not a library", NOT_STARTED, box="System DLLs corrupt or missing.", last_error=193, made=IN_TMP,
             loaded=True, cleanup=True, runtime="MZ but not a library "),
        # ERROR_PROC_NOT_FOUND from the lookup; the library is released
        # before the file is deleted, or the deletion would fail.
        Case("no OrcaMain", NOT_STARTED, box="System DLLs corrupt or missing.", last_error=127, made=IN_TMP,
             loaded=True, cleanup=True, runtime="noorca.dll"),
    ]


class FailedRuns(EndingsTest):
    """The run ends before the runtime can run: the box, exit code and
    whether the clean-up runs follow the point at which the run failed.
    Every failure ends with a code other than 0; under /S with no box."""

    def test_endings_before_the_runtime_file(self):
        self.run_table([
            # The switch alone makes the difference: without it the same
            # package runs to its end under stub_faults.exe.
            Case("stub_faults.exe without a fault", 0x1234, stub_faults=True, made=IN_TMP, loaded=True, cleanup=True,
                 script=[b"return 0x1234"]),
        ] + endings_before_the_runtime_file())

    def test_endings_after_the_runtime_file(self):
        self.run_table(endings_after_the_runtime_file())

    def test_silent_endings(self):
        self.run_table(silently(endings_before_the_runtime_file() + endings_after_the_runtime_file()))


class HeldRuntimeFile(EndingsTest):
    """Between its write and its load, the runtime file is held by a handle
    that denies others write access, and what that handle reads must be
    what was written.  stub_faults.exe copies another file over the runtime
    file (CopyFileA, as another process of the user's could) right after
    the write, or once the file is held."""

    def test_a_file_put_in_the_runtimes_place(self):
        self.run_table([
            # A library of its own in the runtime's place: refused as a
            # damaged runtime member, and nothing is loaded.
            Case("another library after the write", 1, box="(CRC)", made=IN_TMP, cleanup=True,
                 stub_faults=True, fault="swap", swap="noorca.dll", script=[b"return 0x51"]),
            # The same bytes written again: the check compares what the
            # file holds, and the runtime loads as before.
            Case("the same bytes after the write", 0x52, made=IN_TMP, loaded=True, cleanup=True,
                 stub_faults=True, fault="swap", swap=SAME_RUNTIME, script=[b"return 0x52"]),
            # Once held, the file cannot be written: the copy fails and the
            # runtime that was written is the one loaded.
            Case("another library while held", 0x53, made=IN_TMP, loaded=True, cleanup=True,
                 stub_faults=True, fault="swap-held", swap="noorca.dll", script=[b"return 0x53"]),
        ])

    def check(self, case):
        r, calls = super().check(case)
        # The copy was made in each case: the outcomes above are the check's
        # and the hold's, not a hook that did nothing.
        copies = named(calls, "CopyFileW")
        self.assertEqual(len(copies), 1, r.relay)
        self.assertEqual(copies[0].strings[1], runtime_files(calls)[0])
        return r, calls


MARK = b"C:\\marker.exe C:\\marker.txt and its arguments"


class RuntimeReturns(EndingsTest):
    """OrcaMain returns: the clean-up runs, with the restart and the command
    the runtime left; the runtime file is deleted first, then ExitWindowsEx,
    WinExec and ExitProcess follow in that order."""

    def test_restart_codes_and_command(self):
        def returns(label, exit_code, restart_code, expected_restart, command=None):
            script = [b"return 0x%x" % exit_code]
            if restart_code is not None:
                script.append(b"restart 0x%x" % restart_code)
            if command is not None:
                script.append(b"command " + command)
            return Case(label, exit_code & 0xFFFF, made=IN_TMP, loaded=True, cleanup=True, script=script,
                        restart=expected_restart, command=command)
        self.run_table([
            # (label, OrcaMain's result, restart code left (None: untouched),
            #  ExitWindowsEx's argument, command left)
            returns("restart code untouched", 0x2A, None, None),
            returns("restart code 1 set again", 0x2B, 1, None),
            returns("restart code 0 restarts", 0x2C, 0, EWX_REBOOT),
            # Wine reports VER_PLATFORM_WIN32_NT: 0x42 logs the user off.
            returns("restart code 0x42 logs off", 0x2D, 0x42, EWX_LOGOFF),
            returns("restart code 0x142 restarts", 0x2E, 0x142, EWX_REBOOT),
            returns("restart code 7 restarts", 0x2F, 7, EWX_REBOOT),
            returns("command alone", 0x30, None, None, MARK),
            returns("log-off and command", 0x31, 0x42, EWX_LOGOFF, MARK),
            returns("restart and command", 0x32, 0, EWX_REBOOT, MARK),
        ])

    def test_other_normal_runs(self):
        self.run_table([
            # Entry 13 = 0: a data file of any length gets past the check.
            Case("no length check, file one byte longer", 0x33, made=IN_TMP, loaded=True, cleanup=True,
                 script=[b"return 0x33"], build=["--no-length-check"], change=lambda p: p + b"\0"),

        ])


if __name__ == "__main__":
    tarnwine.main()
