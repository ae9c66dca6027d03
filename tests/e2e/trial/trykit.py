"""trykit - what the `tarn try` tests share: the tool of this build tree,
packages made with `tarn build`, and a run of `tarn try --json`."""

import json
import os
import random
import struct
import subprocess
import tempfile
from pathlib import Path

import tarnpkg
import tarnwine

RUNTIMES = tarnwine.win32_dir() / "tests" / "win32" / "runtimes"


def tool():
    return tarnwine.build_dir() / "tools" / "tarn"


def base_prefix():
    # The harness's base prefix: made once per build tree, shared.
    return tarnwine.ensure_base_prefix()


def work_dir(name):
    root = tarnwine.build_dir() / "try-tests"
    root.mkdir(exist_ok=True)
    return Path(tempfile.mkdtemp(prefix=name + "-", dir=root))


def build_command(output, *options):
    """tarn build -o OUTPUT OPTIONS... with this tree's stub and runtime."""
    win32 = tarnwine.win32_dir()
    command = [str(tool()), "build", "-o", str(output), "--stub", str(win32 / "stub.exe")]
    if "--runtime" not in options:
        command += ["--runtime", str(win32 / "runtime" / "runtime.dll")]
    return command + [str(o) for o in options]


def split_size(output, *options, room=4096):
    """The --split size at which the first file of build(output, *options)
    holds what the stub reads first and `room` bytes of the payloads
    (tarnpkg.first_volume)."""
    return tarnpkg.first_volume(build_command(output, *options), room)


def build(output, *options):
    """tarn build -o OUTPUT OPTIONS... with this tree's stub and runtime."""
    proc = subprocess.run(build_command(output, *options), capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError(f"tarn build failed: {proc.stderr}")
    return Path(output)


def script_package(output, lines):
    """A package of the test runtime trialrt with these script lines."""
    script = Path(str(output) + ".script")
    script.write_text("trialrt\n" + "".join(line + "\n" for line in lines))
    return build(output, "--runtime", RUNTIMES / "trialrt.dll", "--script", script, "--no-splash")


class Outcome:
    def __init__(self, proc, report):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.report = report

    @property
    def step(self):
        return self.report["steps"][0]

    def __repr__(self):
        return f"status {self.status}\n{self.stdout}\n{self.stderr}"


def try_args(package, *options, switches=(), base=None):
    args = [str(tool()), "try", str(package), "--json", "--base-prefix", str(base or base_prefix())]
    args += [str(o) for o in options]
    if switches:
        args += ["--", *switches]
    return args


def run_try(package, *options, switches=(), timeout=180, env=None, base=None):
    """Runs `tarn try --json` (with the harness's base prefix unless base is
    given); returns an Outcome (report None without JSON)."""
    proc = subprocess.run(try_args(package, *options, switches=switches, base=base), capture_output=True, text=True,
                          timeout=timeout, env=env)
    report = json.loads(proc.stdout) if proc.stdout.strip().startswith("{") else None
    return Outcome(proc, report)


def bmp24(width, height, colour_at):
    """A bottom-up 24-bit BMP file; colour_at(x, y) -> (r, g, b), y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = b"".join(bytes((b, g, r)) for r, g, b in (colour_at(x, y) for x in range(width)))
        rows.append(row + b"\0" * (stride - width * 3))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def noise(n, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(n))


def processes_with(text):
    """Process ids whose environment or command line holds text."""
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if text.encode() in (proc / "environ").read_bytes() or text.encode() in (proc / "cmdline").read_bytes():
                found.append(int(proc.name))
        except OSError:
            pass
    return found
