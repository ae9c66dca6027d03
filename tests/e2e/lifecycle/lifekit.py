"""lifekit - what the lifecycle tests share: packages built by `tarn build`
with a product id, and the registry read back with `wine reg query`."""

import re
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "run"))

import tarnpkg
import tarnwine
from runkit import SAMPLE  # noqa: E402

TARN = tarnwine.build_dir() / "tools" / "tarn"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
EXIT_REGISTER = 10


def tarn(*args, check=True):
    """Runs the tool; returns subprocess.CompletedProcess (text)."""
    r = subprocess.run([str(TARN), *map(str, args)], capture_output=True, text=True, timeout=120)
    if check and r.returncode != 0:
        raise AssertionError(f"tarn {' '.join(map(str, args))} exited {r.returncode}: {r.stderr}")
    return r


def small_icon():
    """A .ico of one 16 x 16 32-bit image, a flat square: small enough to
    leave the stub's resource room to a version block."""
    pixels = b"\x30\x40\xc0\xff" * 256
    mask = bytes(4 * 16)
    image = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image


def product_args(folder, package, files, options=()):
    """The arguments of build_product's `tarn build`; writes the icon and
    the sources (folder/source*) they name."""
    icon = Path(folder) / "app.ico"
    icon.write_bytes(small_icon())
    payload_args = []
    for i, (name, data) in enumerate(files):
        source = Path(folder) / f"source{i}"
        source.write_bytes(data)
        payload_args.append(f"{source}={name}")
    return ["build", "-q", "-o", package, "--stub", tarnwine.stub_path(), "--runtime", SAMPLE,
            "--title", "Lifecycle", "--icon", icon, *options, "--payload", *payload_args]


def build_product(folder, package, files, options=()):
    """Builds `package` (unix path) from files ((name, bytes) pairs) with
    the given options (a product id among them, as the case needs) and a
    small icon; the sources are written to and removed from `folder`."""
    try:
        tarn(*product_args(folder, package, files, options))
    finally:
        for source in Path(folder).glob("source*"):
            source.unlink()


def product_split(folder, package, files, options=(), room=4096):
    """The --split size at which the first file of build_product(folder,
    package, files, options) holds what the stub reads first and `room`
    bytes of the payloads (tarnpkg.first_volume)."""
    try:
        return tarnpkg.first_volume([TARN, *product_args(folder, package, files, options)], room)
    finally:
        for source in Path(folder).glob("source*"):
            source.unlink()


def reg_values(env, key):
    """{name: (type, value)} of one registry key in the prefix, or None
    when the key is not there.  REG_DWORD values come back as ints."""
    r = env.wine("reg", "query", key, check=False)
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"^\s{4}(\S+)\s{4}(REG_\w+)\s{4}(.*?)\r?$", line)
        if m:
            name, kind, value = m.groups()
            values[name] = (kind, int(value, 16) if kind == "REG_DWORD" else value)
    return values
