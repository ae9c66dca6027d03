#!/usr/bin/env python3
"""usage: scripts/demo [--out DIR] [--pause SECONDS] [--private-display]

scripts/demo installs what is missing (scripts/setup) and runs this file.
It builds everything (scripts/build), makes a demo package with `tarn build`
(a splash bitmap of our own, a blue gradient, a few payload files and the
sample runtime), runs it under Wine and lists the files it installed.

The package runs twice: once with its splash (a screenshot of the splash is
saved as OUT/splash.png), once with /M4, which skips the splash and shows
the background window with its gradient (OUT/gradient.png).  On a machine
without a display the runs happen on a private Xvfb.  Uses a private Wine
prefix (a clone of build/wine/base, made on first use, about 20 s) and ends
and removes what it started, also on failure or Ctrl-C.

options:
  --out DIR         where the package and the screenshots go (default: out/demo)
  --pause SECONDS   how long the sample runtime keeps its screens up before it
                    installs (default: 3 on your own display, 1 on Xvfb)
  --private-display use a private Xvfb even when DISPLAY is set
  -h, --help        show this text
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
DIST = ROOT / "dist"
os.environ.setdefault("TARN_SOURCE_DIR", str(ROOT))
os.environ.setdefault("TARN_BUILD_DIR", str(BUILD))
os.environ.setdefault("TARN_WIN32_DIR", str(BUILD / "win32"))
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "harness"))
import tarnwine  # noqa: E402

TITLE = "tarn demo"
MESSAGE = "Installing a few files from one self-extracting package."
TARGET = "C:\\tarn-demo"


def say(text):
    print("demo: " + text, flush=True)


def shown(path):
    """The path relative to the repository when it lies inside it."""
    return str(path.relative_to(ROOT) if path.is_relative_to(ROOT) else path)


def make_package(out, pause_ms):
    """Builds OUT/tarn-demo.exe from the demo folder; returns its path."""
    payload = out / "payload"
    shutil.copytree(ROOT / "demo" / "payload", payload)
    # A larger, compressible file, so that there is something to decode.
    (payload / "stones.txt").write_text("".join(
        f"{i:5d}  the mountain stream runs cold and clear past stone {i * 7 % 1000}\n"
        for i in range(4000)))
    splash = out / "splash.bmp"
    subprocess.run([sys.executable, str(ROOT / "demo" / "make_splash.py"), str(splash)], check=True)
    package = out / "tarn-demo.exe"
    command = [
        str(DIST / "tarn"), "build", "-o", str(package),
        "--stub", str(DIST / "stub.exe"), "--runtime", str(DIST / "runtime.dll"),
        "--splash", str(splash), "--gradient", "0,0,255,0,0,-255",
        "--face", "Arial", "--point-size", "14", "--title", TITLE, "--message", MESSAGE,
        "--target", TARGET, "--pause", str(pause_ms),
        "--payload", f"{payload / 'README.txt'}=README.txt",
        "--payload", f"{payload / 'notes.txt'}=notes.txt",
        "--payload", f"{payload / 'stones.txt'}=docs\\stones.txt",
    ]
    say("tarn build -o " + shown(package) + " ...")
    subprocess.run(command, check=True)
    subprocess.run([str(DIST / "tarn"), "inspect", str(package)], check=True)
    return package


def run_and_shoot(env, package, args, wanted, png, timeout=60):
    """Runs the package, takes a screenshot once a window captioned `wanted`
    is up, and returns the run's result."""
    run = env.start(package, args=args, timeout=timeout)
    seen = run.wait_until(
        lambda r: any(w.caption == wanted for w in r.windows), timeout=timeout)
    if seen:
        time.sleep(0.3)  # the first paint
        env.screenshot(png)
        say(f"screenshot: {shown(png)}")
    else:
        say(f"no window captioned {wanted!r} appeared; no screenshot")
    return run.wait()


def list_installed(env):
    target = env.c_drive / "tarn-demo"
    files = sorted(p for p in target.rglob("*") if p.is_file()) if target.exists() else []
    say(f"installed into {TARGET}:" if files else f"nothing was installed into {TARGET}")
    for p in files:
        print(f"    {str(p.relative_to(target)):<20} {p.stat().st_size:>8} bytes")
    return files


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--out", type=Path, default=ROOT / "out" / "demo")
    parser.add_argument("--pause", type=float)
    parser.add_argument("--private-display", action="store_true")
    opts = parser.parse_args()
    if opts.help:
        print(__doc__.strip())
        return 0

    say("building (scripts/build)")
    subprocess.run([str(ROOT / "scripts" / "build")], check=True, stdout=subprocess.DEVNULL)
    display = None if opts.private_display else os.environ.get("DISPLAY") or None
    pause = opts.pause if opts.pause is not None else (3.0 if display else 1.0)
    out = opts.out.resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    package = make_package(out, int(pause * 1000))

    say("preparing a Wine prefix" + ("" if display else " and a private Xvfb display"))
    ok = True
    with tarnwine.WineEnv("demo", display=display) as env:
        folder = env.c_drive / "downloads"
        folder.mkdir(exist_ok=True)
        local = folder / package.name
        shutil.copy(package, local)
        say(f"running {env.win_path(local)} (display {env.display})")
        r = run_and_shoot(env, local, b"", TITLE, out / "splash.png")
        say(f"the package ended with exit code {r.exit_code}")
        ok &= r.exit_code == 0 and not r.boxes
        for box in r.boxes:
            say(f"it showed a box: {box.text.strip()}")
        files = list_installed(env)
        ok &= len(files) == 3

        say(f"running it again with /M4: no splash, the background window with its gradient")
        r = run_and_shoot(env, local, b"/M4", " ", out / "gradient.png")
        say(f"the package ended with exit code {r.exit_code}")
        ok &= r.exit_code == 0
    say("done, prefix and display cleaned up" if ok else "something went wrong (see above)")
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
