"""runkit - what the run tests share: where a case lies in the prefix, the
runtimes of this build tree, and packages for the sample runtime."""

import shutil
import subprocess

import tarnwine
import tarnpkg
from tarnformat import TARN_FLAG_COUNTED_BYTES as FLAG_COUNT_BYTES
from tarnpkg import FLAG_SKIP_SPLASH, noise, read_past_end, text_like

SAMPLE = tarnwine.win32_dir() / "runtime" / "runtime.dll"
RUNTIMES = tarnwine.win32_dir() / "tests" / "win32" / "runtimes"

# Exit codes of the sample runtime (runtime/README.md).
EXIT_SCRIPT, EXIT_FOLDER, EXIT_CREATE, EXIT_DAMAGED = 2, 3, 4, 5
EXIT_WRITE, EXIT_CANCELLED, EXIT_VOLUME = 6, 7, 8

# Payloads: text compresses into dynamic blocks, noise stays stored blocks
# (over 64 KiB: several blocks, several window flushes).
A = ("a.txt", text_like(5000, 1))
B = ("sub\\b.bin", noise(70000, 2))
C = ("empty.dat", b"")
D = ("deep\\er\\d.txt", text_like(40000, 4))
E = ("e.bin", noise(3000, 5))
# Its decoder reads past its last byte: the stub then asks DiskPrompt (0, 0).
F = ("f.bin", read_past_end(13))


class Layout:
    """Where one case's package, volumes and target lie in the prefix."""

    counter = 0

    def __init__(self, env, package_name=b"setup.exe"):
        Layout.counter += 1
        self.env = env
        self.name = f"case{Layout.counter}"
        self.folder = env.c_drive / self.name
        if self.folder.exists():
            shutil.rmtree(self.folder)
        self.folder.mkdir()
        self.package_name = package_name
        self.package = self.folder / package_name.decode()
        self.target_win = f"C:\\{self.name}\\inst".encode()
        self.target = self.folder / "inst"

    def volume_names(self, n):
        return [tarnpkg.volume_name(self.package_name, k + 2) for k in range(n)]

    def write(self, package, skip_volumes=()):
        self.package.write_bytes(package.volumes[0])
        for k, (name, data) in enumerate(zip(self.volume_names(len(package.volumes) - 1), package.volumes[1:])):
            if k + 2 not in skip_volumes:
                (self.folder / name.decode()).write_bytes(data)

    def installed(self):
        """{relative name with backslashes: bytes} of everything under the target."""
        if not self.target.exists():
            return None
        return {str(p.relative_to(self.target)).replace("/", "\\"): p.read_bytes()
                for p in sorted(self.target.rglob("*")) if p.is_file()}


def stub_bytes():
    return tarnwine.stub_path().read_bytes()


def sample_package(layout, files, *, framed=False, cuts=(), extra_lines=(), names=None, flags=FLAG_SKIP_SPLASH,
                   base_shift=0, damage=None):
    """A package for the sample runtime installing files ((name, data) pairs)
    into the layout's target; names overrides the names the script gives."""
    script_names = [n.encode() for n, _ in files] if names is None else names

    def script(stored, bases):
        volumes = [(b + base_shift, v) for b, v in zip(bases, layout.volume_names(len(bases)))]
        return tarnpkg.sample_script(layout.target_win, script_names, stored, volumes, extra_lines)

    package = tarnpkg.build(SAMPLE.read_bytes(), [d for _, d in files], script, framed=framed, flags=flags,
                             prefix=stub_bytes(), cuts=cuts)
    if damage is not None:
        # Flip the stored CRC of one payload: it decodes, then fails its check.
        member = package.members[2 + damage]
        first = package.volumes[0]
        start = len(first) - sum(len(m.stored) for m in package.members[2 + damage:])
        offset = start + (14 if framed else len(member.stored) - 4)
        package.volumes[0] = first[:offset] + bytes([first[offset] ^ 0xFF]) + first[offset + 1:]
    return package


def tool_command(layout, files, options=()):
    """The `tarn build` command line of tool_package; writes the sources
    (layout.folder/source*) it names."""
    payload_args = []
    for i, (name, data) in enumerate(files):
        source = layout.folder / f"source{i}"
        source.write_bytes(data)
        payload_args.append(f"{source}={name}")
    tool = tarnwine.build_dir() / "tools" / "tarn"
    return [str(tool), "build", "-q", "-o", str(layout.package), "--stub", str(tarnwine.stub_path()),
            "--runtime", str(SAMPLE), "--target", layout.target_win.decode(), "--title", "Tool made",
            *options, "--payload", *payload_args]


def remove_sources(layout):
    for source in layout.folder.glob("source*"):
        source.unlink()


def tool_package(layout, files, options=()):
    """Builds the layout's package with `tarn build` (the sample runtime's
    script written by the tool) from files ((name, data) pairs); the
    sources are gone again before the package runs."""
    try:
        subprocess.run(tool_command(layout, files, options), check=True, timeout=60)
    finally:
        remove_sources(layout)


def split_size(layout, files, options=(), room=0):
    """The --split size at which the first file of tool_package(layout,
    files, options) holds what the stub reads first and `room` bytes of the
    payloads (tarnpkg.first_volume): split tests size their payloads by it,
    to keep their count of volumes as the sample runtime grows."""
    try:
        return tarnpkg.first_volume(tool_command(layout, files, options), room)
    finally:
        remove_sources(layout)
