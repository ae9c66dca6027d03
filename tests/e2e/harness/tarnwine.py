"""tarnwine - run the Win32 side under Wine and observe it from outside.

    import tarnwine
    with tarnwine.WineEnv("name") as env:
        r = env.run(tarnwine.stub_path(), args=b"\x7f0 " + path, timeout=20)
        r.exit_code, r.boxes, r.windows, r.relay

Each WineEnv owns a hard-link clone of the base prefix (made once per build
tree under <builddir>/wine/base by ensure_base_prefix), its own Xvfb display
and its own wineserver, and ends exactly those on close, also when a test
fails.  Programs are started through tarnrun.exe (tests/win32/tools), which
builds the exact command line, reads and answers message boxes, and reports
the full 32-bit exit code: Wine's own exit status keeps only 8 bits.

The build tree comes from the environment ctest sets: TARN_BUILD_DIR,
TARN_WIN32_DIR, TARN_SOURCE_DIR.
"""

import atexit
import contextlib
import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

__all__ = [
    "Box", "Window", "RunResult", "Run", "WineEnv", "WineTestCase", "HarnessError",
    "source_dir", "build_dir", "win32_dir", "stub_path", "tool_path",
    "ensure_base_prefix", "read_pixels", "wait_for_file", "main",
]


class HarnessError(RuntimeError):
    """Wine, Xvfb or the runner failed; not a finding about the program."""


# ---------------------------------------------------------------- locations

def _env_dir(name, fallback=None):
    value = os.environ.get(name)
    if value:
        return Path(value)
    if fallback is not None:
        return fallback
    raise HarnessError(f"{name} is not set (run the test through ctest, or export it)")


def source_dir():
    return _env_dir("TARN_SOURCE_DIR", Path(__file__).resolve().parents[3])


def build_dir():
    return _env_dir("TARN_BUILD_DIR")


def win32_dir():
    return _env_dir("TARN_WIN32_DIR", build_dir() / "win32")


def stub_path():
    """The stub of this build tree."""
    return win32_dir() / "stub.exe"


def tool_path(name):
    """A Win32 test helper of this build tree, e.g. tool_path("tarnrun.exe")."""
    path = win32_dir() / "tests" / "win32" / "tools" / name
    if not path.exists():
        raise HarnessError(f"{path} is missing: build the Win32 side first")
    return path


def _wine_dir():
    return build_dir() / "wine"


# ------------------------------------------------------------ child processes

_WINE_ENV = {
    "WINEARCH": "win32",
    "WINEDEBUG": "-all",
    # No Mono or Gecko installer dialogs, ever.
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    # A fixed locale gives a fixed ANSI code page (1252) in every prefix.
    "LC_ALL": "C.UTF-8",
}


def _die_with_parent():
    # Used as preexec_fn: the child gets SIGTERM when the test process dies,
    # even by SIGKILL, so no Xvfb outlives a killed test.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def _run(cmd, env, timeout, what, check=True, cwd=None):
    """Runs cmd to its end (at most timeout s); returns CompletedProcess.

    Output goes through files, not pipes: the first Wine program of a
    session starts the prefix's system processes, which inherit its output
    handles and live on, so a pipe would not reach its end.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired as e:
            proc.kill()
            proc.wait()
            raise HarnessError(f"{what}: no end after {timeout} s") from e
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(cmd, proc.returncode, out.read(), err.read())
    if check and result.returncode != 0:
        raise HarnessError(f"{what}: exit status {result.returncode}\n"
                           f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")
    return result


class _Xvfb:
    """One Xvfb on a display number it picks itself (-displayfd)."""

    def __init__(self, screen, timeout=20):
        read_fd, write_fd = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                preexec_fn=_die_with_parent)
        finally:
            os.close(write_fd)
        # Xvfb writes the number once it accepts connections.
        data = b""
        deadline = time.monotonic() + timeout
        try:
            os.set_blocking(read_fd, False)
            while not data.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    err = b""
                    if self.proc.poll() is not None:
                        err = self.proc.stderr.read()
                    self.close()
                    raise HarnessError(f"Xvfb did not start: {err.decode(errors='replace')}")
                try:
                    chunk = os.read(read_fd, 64)
                    data += chunk
                    if not chunk:
                        time.sleep(0.01)
                except BlockingIOError:
                    time.sleep(0.01)
        finally:
            os.close(read_fd)
        self.display = ":" + data.decode().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        if self.proc.stderr:
            self.proc.stderr.close()


# ---------------------------------------------------------------- base prefix

_BASE_MARK = ".tarn-base-complete"


def _wine_version():
    return _run(["wine", "--version"], {**os.environ, **_WINE_ENV}, 30, "wine --version").stdout.decode().strip()


def ensure_base_prefix(timeout=240):
    """Makes <builddir>/wine/base once: a 32-bit prefix with Managed=N.

    Returns its path.  Quick when it exists and is complete (a mark file
    that records the Wine version); a half-made one is made again.  Safe to
    call from several processes at once.
    """
    wine_dir = _wine_dir()
    wine_dir.mkdir(parents=True, exist_ok=True)
    base = wine_dir / "base"
    version = _wine_version()
    with open(wine_dir / "base.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        mark = base / _BASE_MARK
        if mark.exists() and mark.read_text() == version:
            return base
        if base.exists():
            shutil.rmtree(base)
        work = Path(tempfile.mkdtemp(prefix="base-new-", dir=wine_dir))
        shutil.rmtree(work)
        xvfb = _Xvfb("1024x768x24")
        env = {**os.environ, **_WINE_ENV, "WINEPREFIX": str(work), "DISPLAY": xvfb.display}
        try:
            _run(["wineboot", "-i"], env, timeout, "wineboot -i")
            # Without a window manager Wine waits about 2 s for the WM after
            # a message box closes unless its windows are unmanaged.
            _run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver",
                  "/v", "Managed", "/d", "N", "/f"], env, 60, "reg add Managed")
            # The registry reaches the .reg files when the server ends.
            _run(["wineserver", "-w"], env, 60, "wineserver -w")
        except BaseException:
            _run(["wineserver", "-k"], env, 30, "wineserver -k", check=False)
            _remove_server_dir(work)
            shutil.rmtree(work, ignore_errors=True)
            raise
        finally:
            xvfb.close()
        if 'X11 Driver' not in (work / "user.reg").read_text(errors="replace"):
            shutil.rmtree(work, ignore_errors=True)
            raise HarnessError("base prefix: Managed=N did not reach user.reg")
        _remove_server_dir(work)
        (work / _BASE_MARK).write_text(version)
        work.rename(base)
        return base


def _remove_server_dir(prefix):
    # This Wine keeps the name of its socket folder (/tmp/wine-XXXXXX) in
    # <prefix>/wineserver.  Clones must not share the base's, and the folder
    # goes once the prefix's server has ended.
    note = Path(prefix) / "wineserver"
    try:
        name = note.read_text().strip()
    except OSError:
        return
    note.unlink()
    if re.fullmatch(r"wine-[A-Za-z0-9]+", name):
        shutil.rmtree(Path(tempfile.gettempdir()) / name, ignore_errors=True)


# ------------------------------------------------------------------- results

def _unescape(value):
    out = bytearray()
    i = 0
    raw = value.encode("latin-1")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = raw[i + 1]
            if n == ord("x"):
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out.append({ord("t"): 9, ord("r"): 13, ord("n"): 10}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def _parse_record(line):
    kind, *fields = line.split("\t")
    values = {}
    for f in fields:
        name, _, value = f.partition("=")
        values[name] = _unescape(value)
    return kind, values


class Box:
    """A dialog (#32770) of the program, as read before it was answered.

    caption, text: str (the ANSI bytes decoded as Latin-1, so every byte
    maps to one character; caption_bytes/text_bytes hold the bytes).
    has_owner, owner (HWND as int), owner_class, buttons (list of labels),
    clicked (label of the button pressed, "" for none).
    """

    def __init__(self, v):
        self.hwnd = int(v["hwnd"], 16)
        self.pid = int(v["pid"])
        self.caption_bytes = v["caption"]
        self.text_bytes = v["text"]
        self.caption = self.caption_bytes.decode("latin-1")
        self.text = self.text_bytes.decode("latin-1")
        self.owner = int(v["owner"], 16)
        self.has_owner = self.owner != 0
        self.owner_pid = int(v["owner_pid"])
        self.owner_class = v["owner_class"].decode("latin-1")
        self.buttons = v["buttons"].decode("latin-1").split("|") if v["buttons"] else []
        self.clicked = v["clicked"].decode("latin-1")

    def __repr__(self):
        return (f"Box(caption={self.caption!r}, text={self.text!r}, has_owner={self.has_owner}, "
                f"owner_class={self.owner_class!r}, buttons={self.buttons})")


class Window:
    """A visible top-level window of the program, when first seen.

    hwnd, pid, cls (class name), caption, owner, style, exstyle (ints),
    rect (left, top, right, bottom) at that moment.
    """

    def __init__(self, v):
        self.hwnd = int(v["hwnd"], 16)
        self.pid = int(v["pid"])
        self.cls = v["class"].decode("latin-1")
        self.caption = v["caption"].decode("latin-1")
        self.owner = int(v["owner"], 16)
        self.style = int(v["style"], 16)
        self.exstyle = int(v["exstyle"], 16)
        self.rect = tuple(int(x) for x in v["rect"].decode().split(","))

    def __repr__(self):
        return f"Window(cls={self.cls!r}, caption={self.caption!r}, rect={self.rect}, style={self.style:#x})"


class RunResult:
    """What one run showed.

    exit_code   full 32-bit exit code, None when the run timed out
    timed_out   the program was still running at the timeout (then ended)
    boxes       [Box] in the order seen; windows: [Window]
    relay       traced "Call ..." lines of the started process (relay= only),
                without the pid:tid prefix; relay_raw: all its trace lines
    pid, tid    the started process and its first thread
    acp         the ANSI code page the runner saw
    seconds     wall time of the run
    output, stderr   the runner's raw output, for diagnostics
    """

    def __init__(self):
        self.exit_code = None
        self.timed_out = False
        self.boxes = []
        self.windows = []
        self.relay = []
        self.relay_raw = []
        self.pid = self.tid = self.acp = None
        self.seconds = 0.0
        self.output = ""
        self.stderr = ""

    def __repr__(self):
        return (f"RunResult(exit_code={self.exit_code}, timed_out={self.timed_out}, "
                f"boxes={self.boxes}, windows={self.windows}, seconds={self.seconds:.2f})")


# "Call KERNEL32._lopen(...) ret=...": a traced API call, not a window
# procedure, DLL entry or TLS callback.
_RELAY_CALL = re.compile(r"Call [A-Za-z0-9_]+\.[A-Za-z0-9_@?]+\(")


class Run:
    """A program started by WineEnv.start(), watched by tarnrun."""

    def __init__(self, argv, env, cwd, limit, command_line, relay):
        self.command_line = command_line
        self._relay = relay
        self._limit = limit
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self._started = time.monotonic()
        self._result = None
        # Files, not pipes: see _run.
        self._proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                      stdout=self._out, stderr=self._err)

    def _read(self, f):
        f.seek(0)
        return f.read().decode("latin-1")

    def snapshot(self):
        """What the runner has reported so far (a RunResult without an end)."""
        result = RunResult()
        result.output = self._read(self._out)
        _fill_result(result, result.output, self.command_line)
        result.seconds = time.monotonic() - self._started
        return result

    def wait_until(self, predicate, timeout=10, interval=0.02):
        """Waits until predicate(snapshot()) holds; returns that snapshot.

        Raises HarnessError after timeout seconds or when the run ended
        without it holding."""
        deadline = time.monotonic() + timeout
        while True:
            snap = self.snapshot()
            if predicate(snap):
                return snap
            if self._proc.poll() is not None:
                raise HarnessError(f"the run ended before the awaited state: {self.snapshot()!r}")
            if time.monotonic() > deadline:
                raise HarnessError(f"awaited state not reached in {timeout} s: {snap!r}")
            time.sleep(interval)

    def _abandon(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()

    def wait(self):
        """Waits for the end (the timeout given to start() bounds it) and
        returns the RunResult."""
        if self._result is not None:
            return self._result
        try:
            self._proc.wait(self._limit)
        except subprocess.TimeoutExpired as e:
            self._proc.kill()
            self._proc.wait()
            raise HarnessError(f"tarnrun did not end within {self._limit} s") from e
        result = RunResult()
        result.seconds = time.monotonic() - self._started
        result.output = self._read(self._out)
        result.stderr = self._read(self._err)
        self._out.close()
        self._err.close()
        if not _fill_result(result, result.output, self.command_line):
            raise HarnessError(f"tarnrun gave no result (status {self._proc.returncode}):\n"
                               f"{result.output}\n{result.stderr[-4000:]}")
        if self._relay and result.pid is not None:
            # With +pid every trace line starts "PPPP:TTTT:" in hex.
            mine = f"{result.pid:04x}:"
            for line in result.stderr.splitlines():
                if line.lower().startswith(mine) and line.count(":") >= 2:
                    rest = line.split(":", 2)[2]
                    result.relay_raw.append(rest)
                    if _RELAY_CALL.match(rest):
                        result.relay.append(rest)
        self._result = result
        return result


def _fill_result(result, output, command_line):
    """Parses tarnrun's records into result; True when the run's end was seen."""
    saw_end = False
    for line in output.splitlines():
        kind, v = _parse_record(line)
        if kind == "start":
            result.pid, result.tid, result.acp = int(v["pid"]), int(v["tid"]), int(v["acp"])
        elif kind == "box":
            result.boxes.append(Box(v))
        elif kind == "window":
            result.windows.append(Window(v))
        elif kind == "exit":
            result.exit_code = int(v["code"])
            saw_end = True
        elif kind == "timeout":
            result.timed_out = saw_end = True
        elif kind == "error":
            raise HarnessError(f"tarnrun failed: {v['what'].decode()} (error {v['code'].decode()})"
                               f" for {command_line!r}")
    return saw_end


# -------------------------------------------------------------------- WineEnv

_OPEN_ENVS = []


def _close_open_envs(*_):
    for env in list(_OPEN_ENVS):
        env.close()


atexit.register(_close_open_envs)


def _on_sigterm(signum, frame):
    # ctest ends a test that overran its TIMEOUT with SIGTERM first: unwind so
    # that every WineEnv closes what it started.
    raise SystemExit(128 + signum)


try:
    signal.signal(signal.SIGTERM, _on_sigterm)
except ValueError:  # imported outside the main thread
    pass


def _remove_stale_clones(clones):
    # A test killed outright (SIGKILL) leaves its clone behind; its name
    # carries the test's process id.
    for clone in clones.iterdir():
        m = re.fullmatch(r".*-(\d+)-[^-]+", clone.name)
        if m and not Path(f"/proc/{m.group(1)}").exists():
            _remove_server_dir(clone)
            shutil.rmtree(clone, ignore_errors=True)


class WineEnv:
    """A private Wine prefix (hard-link clone of the base), display and server.

    name      a label for the clone's folder (letters, digits, - and _)
    screen    Xvfb screen, "WIDTHxHEIGHTxDEPTH"
    display   an X display to use instead of an own Xvfb (e.g. a person's
              screen for a demo); tests leave it None
    Use as a context manager, or call close() (idempotent).
    """

    def __init__(self, name, screen="1024x768x24", display=None):
        self.name = re.sub(r"[^A-Za-z0-9_-]", "_", name)
        self.screen = screen
        self._xvfb = None
        self._server = False
        self._closed = False
        self._fake_wineboot = False
        self._runs = 0
        self._messages = {}
        self._started_runs = []
        self.prefix = None
        base = ensure_base_prefix()
        clones = _wine_dir() / "clones"
        clones.mkdir(parents=True, exist_ok=True)
        _remove_stale_clones(clones)
        _OPEN_ENVS.append(self)
        try:
            self.prefix = Path(tempfile.mkdtemp(prefix=f"{self.name}-{os.getpid()}-", dir=clones))
            self._clone(base)
            if display:
                self.display = display
            else:
                self._xvfb = _Xvfb(screen)
                self.display = self._xvfb.display
            self._work = self.prefix / "tarn-harness"
            self._work.mkdir()
            self._start_session()
        except BaseException:
            self.close()
            raise

    # -- set-up and tear-down

    def _clone(self, base):
        _run(["cp", "-al", f"{base}/.", f"{self.prefix}/"], os.environ, 120, "clone prefix")
        # Files that Wine rewrites in place must not be links into the base.
        replace = list(base.glob("*.reg")) + list((base / "drive_c" / "windows").glob("*.ini"))
        for src in replace:
            dst = self.prefix / src.relative_to(base)
            _run(["cp", "--remove-destination", str(src), str(dst)], os.environ, 60, "copy " + src.name)
        for leftover in ("wineserver", _BASE_MARK):
            with contextlib.suppress(FileNotFoundError):
                (self.prefix / leftover).unlink()

    def environ(self, extra=None):
        """The environment for a Wine command in this prefix."""
        env = {**os.environ, **_WINE_ENV, "WINEPREFIX": str(self.prefix), "DISPLAY": self.display}
        if self._fake_wineboot:
            env["WINEDLLOVERRIDES"] += ";wineboot.exe=n"
        if extra:
            env.update(extra)
        return env

    def _start_session(self):
        # A persistent server and one trivial run start the prefix's system
        # processes now; later runs then take tens of milliseconds.  The
        # server lingers at most 30 s after its last client, should this
        # process be killed before it can end it.
        self._server = True
        _run(["wineserver", "-p30"], self.environ(), 30, "wineserver -p")
        proc = _run(["wine", str(tool_path("tarnrun.exe")), "--version"], self.environ(), 60,
                    "first run in the prefix")
        if b"tarnrun" not in proc.stdout:
            raise HarnessError("tarnrun --version printed " + repr(proc.stdout))

    def close(self):
        if self._closed:
            return
        self._closed = True
        try:
            if self._server:
                env = self.environ()
                for arg in ("-k", "-w"):
                    with contextlib.suppress(HarnessError):
                        _run(["wineserver", arg], env, 15, "wineserver " + arg, check=False)
            # A run that a failing test never waited for ended with the
            # server; reap its runner, or end it should it still be there.
            for run in self._started_runs:
                run._abandon()
        finally:
            if self._xvfb is not None:
                self._xvfb.close()
            if self.prefix is not None:
                _remove_server_dir(self.prefix)
                shutil.rmtree(self.prefix, ignore_errors=True)
            if self in _OPEN_ENVS:
                _OPEN_ENVS.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- paths

    @property
    def c_drive(self):
        """Unix path of the prefix's C: drive."""
        return self.prefix / "drive_c"

    @property
    def temp_dir(self):
        """Unix path of the folder GetTempPathA gives by default."""
        users = [p for p in (self.c_drive / "users").iterdir() if p.name != "Public"]
        return users[0] / "Temp"

    def win_path(self, path):
        """Unix path -> Windows path: C:\\... inside drive_c, else Z:\\..."""
        p = Path(os.path.abspath(path))
        with contextlib.suppress(ValueError):
            rel = p.relative_to(self.c_drive)
            return "C:\\" + str(rel).replace("/", "\\") if str(rel) != "." else "C:\\"
        return "Z:" + str(p).replace("/", "\\")

    def unix_path(self, win):
        """Windows path (C:\\ or Z:\\) -> unix path."""
        drive, rest = win[:2].upper(), win[2:].replace("\\", "/").lstrip("/")
        if drive == "C:":
            return self.c_drive / rest
        if drive == "Z:":
            return Path("/") / rest
        raise ValueError(f"no unix path for {win!r}")

    # -- running programs

    def wine(self, *args, timeout=60, env=None, check=True):
        """Runs `wine ARGS` in this prefix; returns subprocess.CompletedProcess."""
        return _run(["wine", *map(str, args)], self.environ(env), timeout, "wine " + " ".join(map(str, args)),
                    check=check)

    def run(self, exe, args=b"", timeout=20, boxes="ok", relay=None, env=None, cwd=None,
            command_line=None, any_process=False, box_delay=0):
        """Starts exe with CreateProcessA, waits for its end; returns RunResult.

        exe           unix path (converted with win_path) or a Windows path
        args          bytes (or str, encoded Latin-1) after the program name:
                      the command line is "\"<exe>\"" + (" " + args if args)
        command_line  bytes: the whole command line instead (exe is then
                      lpApplicationName)
        timeout       seconds; then the program is ended and timed_out set
        boxes         how to answer dialogs: "ok", "cancel", "yes", "no",
                      "retry", "abort", "ignore", "first", "none", or a list
                      (one per dialog in order, the last repeating)
        relay         list of "module.Function" to trace with +relay
        env           extra environment variables (reach the program too)
        cwd           unix folder to start in (the program's current dir)
        any_process   also read and answer dialogs of other processes
        box_delay     seconds to leave each dialog on screen before answering
        """
        return self.start(exe, args, timeout, boxes, relay, env, cwd, command_line, any_process,
                          box_delay).wait()

    def start(self, exe, args=b"", timeout=20, boxes="ok", relay=None, env=None, cwd=None,
              command_line=None, any_process=False, box_delay=0):
        """Like run(), but returns at once with a Run; call its wait().

        Meanwhile take screenshots, wait for marker files, or look at what
        the runner has seen so far with Run.snapshot() / Run.wait_until().
        """
        if isinstance(exe, Path) or str(exe).startswith("/"):
            win_exe = self.win_path(exe)
        else:
            win_exe = str(exe)
        # A program path outside Latin-1 (a Japanese or Polish folder)
        # travels as UTF-8 to CreateProcessW; args are then taken as text.
        utf8 = any(ord(ch) > 0xFF for ch in win_exe + (args if isinstance(args, str) else ""))
        if command_line is None:
            if utf8:
                text = args.decode("latin-1") if isinstance(args, bytes) else args
                command_line = ('"' + win_exe + '"' + (" " + text if text else "")).encode("utf-8")
            else:
                if isinstance(args, str):
                    args = args.encode("latin-1")
                command_line = b'"' + win_exe.encode("latin-1") + b'"' + (b" " + args if args else b"")
        elif isinstance(command_line, str):
            command_line = command_line.encode("latin-1")
        self._runs += 1
        cmd_file = self._work / f"cmd{self._runs}.bin"
        cmd_file.write_bytes(command_line)

        clicks = [boxes] if isinstance(boxes, str) else list(boxes)
        argv = ["wine", str(tool_path("tarnrun.exe"))] + (["--utf8"] if utf8 else ["--app", win_exe]) + [
                "--timeout", str(int(timeout * 1000)), "--click", ",".join(clicks) or "ok"]
        if any_process:
            argv.append("--any-process")
        if box_delay:
            argv += ["--click-delay", str(int(box_delay * 1000))]
        if relay:
            argv += ["--relay-include", ";".join(relay), "--relay-env", "-all,+pid,+relay"]
        argv.append(self.win_path(cmd_file))
        run = Run(argv, self.environ(env), cwd, timeout + 30, command_line, bool(relay))
        self._started_runs.append(run)
        return run

    def system_message(self, code):
        """The system's text for an error code as FormatMessageA gives it in
        this prefix (str, Latin-1), or None when it has none."""
        if code not in self._messages:
            proc = self.wine(tool_path("tarnrun.exe"), "--message", int(code), timeout=30)
            kind, v = _parse_record(proc.stdout.decode("latin-1").strip().splitlines()[-1])
            if kind != "message":
                raise HarnessError("tarnrun --message printed " + repr(proc.stdout))
            self._messages[code] = v["text"].decode("latin-1") if v["found"] == b"1" else None
        return self._messages[code]

    # -- prefix settings

    def reg_add(self, key, name, value, kind="REG_SZ"):
        """Sets one registry value in this prefix (wine reg add)."""
        self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f")

    def set_env_var(self, name, value):
        """Sets a variable in HKCU\\Environment; programs started later see it."""
        self.reg_add(r"HKCU\Environment", name, value)

    def install_fake_wineboot(self):
        """Replaces system32\\wineboot.exe by fakewineboot.exe (see its source).

        Later runs choose it (WINEDLLOVERRIDES=wineboot.exe=n); ExitWindowsEx
        then only appends wineboot's command line to the log.  Returns the
        log's unix path (read it with wineboot_calls()).
        """
        target = self.c_drive / "windows" / "system32" / "wineboot.exe"
        _run(["cp", "--remove-destination", str(tool_path("fakewineboot.exe")), str(target)],
             os.environ, 30, "install fakewineboot")
        self._fake_wineboot = True
        return self.c_drive / "wineboot-calls.txt"

    def wineboot_calls(self):
        """Command lines logged by the fake wineboot, oldest first."""
        log = self.c_drive / "wineboot-calls.txt"
        return log.read_text(errors="replace").splitlines() if log.exists() else []

    # -- the screen

    def screenshot(self, png_path):
        """Saves the whole Xvfb screen as a PNG."""
        _run(["import", "-display", self.display, "-window", "root", str(png_path)],
             os.environ, 30, "import")
        return Path(png_path)


def wait_for_file(path, timeout=10, interval=0.02):
    """Waits until a file exists (e.g. a marker a test program writes)."""
    deadline = time.monotonic() + timeout
    while not Path(path).exists():
        if time.monotonic() > deadline:
            raise HarnessError(f"{path} did not appear within {timeout} s")
        time.sleep(interval)
    return Path(path)


def read_pixels(png_path, x, y, w=1, h=1):
    """Pixels of a rectangle of an image: rows of (r, g, b) tuples, 8 bits each."""
    proc = _run(["convert", str(png_path), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                os.environ, 30, "convert")
    rows = [[None] * w for _ in range(h)]
    for line in proc.stdout.decode().splitlines():
        m = re.match(r"(\d+),(\d+):\s*\((\d+),(\d+),(\d+)", line)
        if m:
            px, py, r, g, b = map(int, m.groups())
            rows[py][px] = (r, g, b)
    return rows


# ------------------------------------------------------------------ unittest

class WineTestCase(unittest.TestCase):
    """A TestCase whose class shares one WineEnv as cls.env (self.env)."""

    env = None
    screen = "1024x768x24"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env = WineEnv(cls.__name__, screen=cls.screen)
        cls.addClassCleanup(cls.env.close)


def main():
    """Runs the calling script's tests; prints "N passed, N failed"; exits 1 on failure."""
    program = unittest.main(module="__main__", exit=False, verbosity=2,
                            testRunner=unittest.TextTestRunner(stream=sys.stdout, verbosity=2))
    r = program.result
    # Count tests, not subtests: a table test with two failing rows is one
    # failed test.
    def test_id(t):
        return getattr(t, "test_case", t).id()
    failed = len({test_id(t) for t, _ in r.failures + r.errors}
                 | {test_id(t) for t in r.unexpectedSuccesses})
    passed = max(0, r.testsRun - failed - len(r.skipped))
    line = f"{passed} passed, {failed} failed"
    if r.skipped:
        line += f", {len(r.skipped)} skipped"
    print(line)
    sys.stdout.flush()
    _close_open_envs()
    sys.exit(1 if failed or r.testsRun == 0 else 0)
