#!/usr/bin/env python3
"""usage: scripts/demo [--out DIR] [--pause SECONDS]

scripts/demo installs what is missing (scripts/setup) and runs this file.
It builds everything (scripts/build), makes a demo package with `tarn build`
(a splash bitmap of our own, a blue gradient, a few payload files and the
sample runtime), runs it with `tarn try` and lists the files it installed.

The package runs twice: once with its splash (a screenshot of the splash is
saved as OUT/splash.png), once with /M4, which skips the splash and shows
the background window with its gradient (OUT/gradient.png).  `tarn try`
runs each in a fresh Wine prefix (a clone of build/wine/base, made on first
use, about 15 s) on a private Xvfb display, and ends and removes what it
started; every screenshot it took is in OUT/shots-1 and OUT/shots-2.

options:
  --out DIR         where the package and the screenshots go (default: out/demo)
  --pause SECONDS   how long the sample runtime keeps its screens up before it
                    installs (default: 1)
  -h, --help        show this text
"""
import argparse
import json
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
DIST = ROOT / "dist"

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


def try_package(package, switches, shots):
    """Runs `tarn try --json` on the package; returns its report."""
    command = [str(DIST / "tarn"), "try", str(package), "--json", "--screenshots", str(shots),
               "--every", "200", "--base-prefix", str(BUILD / "wine" / "base")]
    if switches:
        command += ["--", *switches]
    say("tarn try " + shown(package) + (" -- " + " ".join(switches) if switches else ""))
    proc = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if not proc.stdout.strip().startswith("{"):
        raise SystemExit(f"demo: tarn try could not run (status {proc.returncode})")
    return json.loads(proc.stdout)


def keep_screenshot(step, shots, wanted, png):
    """Copies the last screenshot on which a window captioned `wanted` was
    up to png."""
    chosen = [s for s in step["screenshots"] if wanted in s["windows"]]
    if not chosen:
        say(f"no screenshot shows a window captioned {wanted!r}")
        return False
    shutil.copy(shots / chosen[-1]["file"], png)
    say(f"screenshot: {shown(png)} (taken {chosen[-1]['seconds']:.2f} s into the run)")
    return True


def list_installed(step):
    files = [f for f in step["files"]["created"] if f["path"].lower().startswith(TARGET.lower() + "\\")]
    say(f"installed into {TARGET}:" if files else f"nothing was installed into {TARGET}")
    for f in files:
        print(f"    {f['path'][len(TARGET) + 1:]:<20} {f['size']:>8} bytes  sha256 {f['sha256'][:16]}...")
    return files


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--out", type=Path, default=ROOT / "out" / "demo")
    parser.add_argument("--pause", type=float)
    # Kept for old command lines: tarn try always uses a private display.
    parser.add_argument("--private-display", action="store_true", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.help:
        print(__doc__.strip())
        return 0

    say("building (scripts/build)")
    subprocess.run([str(ROOT / "scripts" / "build")], check=True, stdout=subprocess.DEVNULL)
    pause = opts.pause if opts.pause is not None else 1.0
    out = opts.out.resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    package = make_package(out, int(pause * 1000))

    report = try_package(package, [], out / "shots-1")
    step = report["steps"][0]
    say(f"the package ended with exit code {step['exit_code']} ({step['meaning']}) after "
        f"{step['seconds']:.2f} s; the whole trial took {report['seconds']:.2f} s")
    ok = step["exit_code"] == 0 and not step["boxes"]
    for box in step["boxes"]:
        say(f"it showed a box: {box['text'].strip()}")
    ok &= keep_screenshot(step, out / "shots-1", TITLE, out / "splash.png")
    ok &= len(list_installed(step)) == 3

    say("running it again with /M4: no splash, the background window with its gradient")
    report = try_package(package, ["/M4"], out / "shots-2")
    step = report["steps"][0]
    say(f"the package ended with exit code {step['exit_code']} after {step['seconds']:.2f} s")
    ok &= step["exit_code"] == 0
    ok &= keep_screenshot(step, out / "shots-2", " ", out / "gradient.png")
    say("done, prefixes and displays cleaned up" if ok else "something went wrong (see above)")
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
