"""End-to-end tests of the `tarn` command on the host: builds, reads back by
an independent path (tarnpkg), inspects, verifies, extracts, and feeds it
bad input of every kind.  Run by ctest; TARN names the tool binary.

    python3 test_tool.py [TestCaseName ...]
"""
import json
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import tarnpkg
from tarnpkg import DATA_OFFSET, read

TARN = os.environ.get("TARN", "tarn")
MINGW_GCC = shutil.which("i686-w64-mingw32-gcc")


def run(*args, cwd=None, timeout=60):
    # Arguments may carry bytes that are not UTF-8 (os.fsdecode); so may what
    # the tool prints back of them.
    return subprocess.run([TARN, *map(str, args)], cwd=cwd, capture_output=True, text=True,
                          errors="surrogateescape", timeout=timeout)


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarn-tool-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return p

    def fixtures(self):
        """A stub, a runtime that passes the DLL check, a splash, payloads."""
        self.stub = self.write("stub.exe", b"MZ" + bytes(range(256)) * 20)
        self.runtime = self.write("runtime.dll", tarnpkg.pe_dll())
        self.splash = self.write("logo.bmp", tarnpkg.bmp(width=33, height=7, bpp=4, colours=5))
        self.payloads = [
            self.write("a.txt", b"hello\n"),
            self.write("empty.bin", b""),
            self.write("text.txt", "".join(f"line {i}\n" for i in range(60000))),
            self.write("noise.bin", os.urandom(150000)),
        ]

    def build(self, *extra, expect=0):
        r = run("build", "--stub", self.stub, *extra)
        self.assertEqual(r.returncode, expect, r.stdout + r.stderr)
        return r

    def common_args(self, out="pkg.exe"):
        args = ["-o", self.path(out), "--runtime", self.runtime, "--target", r"C:\Program Files\T"]
        for p in self.payloads:
            args += ["--payload", p]
        return args

    def build_refused_script(self, out, taken, refused, *extra):
        """A package whose sample runtime script is `refused`, which tarn build
        itself refuses: built with the same-length `taken` stored as is, then
        the text and its CRC-32 replaced, as another writer could."""
        self.assertEqual(len(taken), len(refused))
        self.build("-o", out, "--runtime", self.runtime, "--level", "0",
                   "--script", self.write("s.txt", taken), *extra)
        data = read(out)
        at = data.index(taken.encode())
        data = data[:at] + refused.encode() + data[at + len(taken):]
        crc = data.index(struct.pack("<I", zlib.crc32(taken.encode())), at)
        data = data[:crc] + struct.pack("<I", zlib.crc32(refused.encode())) + data[crc + 4:]
        with open(out, "wb") as f:
            f.write(data)

    def assertFails(self, result, status, *fragments):
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        lines = [l for l in result.stderr.splitlines() if l.strip()]
        self.assertTrue(lines, "no message")
        self.assertTrue(lines[0].startswith("tarn: "), lines[0])
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)


class RoundTrip(ToolTest):
    """Build, then read back independently, inspect, verify and extract."""

    def check_package(self, pkg_path, flags, with_splash, volumes=()):
        pkg = tarnpkg.read_package(pkg_path, volumes)
        self.assertEqual(pkg["flags"], flags)
        members = {m.what: m for m in pkg["members"]}
        runtime = read(self.runtime)
        self.assertEqual(members["runtime"].data, runtime)
        if with_splash:
            dib = members["splash"].data
            # 40-byte header, 16 colours (the file had 5), 4-bit rows of 20 bytes.
            self.assertEqual(struct.unpack_from("<IiiHHII", dib), (40, 33, 7, 1, 4, 0, 20 * 7))
            self.assertEqual(struct.unpack_from("<II", dib, 32), (0, 0))
            self.assertEqual(len(dib), 40 + 16 * 4 + 20 * 7)
            self.assertEqual(pkg["sizes"][15], len(dib))
        else:
            self.assertEqual(pkg["sizes"][14:16], [0, 0])
        script = pkg["script"]
        self.assertEqual(script["target"], r"C:\Program Files\T")
        # Small payloads share a solid group; what is installed is each file.
        self.assertEqual(sorted(pkg["installed"]), sorted(os.path.basename(p) for p in self.payloads))
        for p in self.payloads:
            self.assertEqual(pkg["installed"][os.path.basename(p)], read(p))
        self.assertEqual(pkg["sizes"][0], len(members["script"].data))
        self.assertEqual(pkg["sizes"][1], members["script"].stored)
        self.assertEqual(pkg["sizes"][2], members["runtime"].stored)
        self.assertEqual(pkg["sizes"][13], pkg["file_length"])
        self.assertEqual(pkg["bases"], [b for b, _ in script["volumes"]])
        return pkg

    def verify_and_extract(self, pkg_path, with_splash):
        r = run("verify", pkg_path)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("verdict  ok", r.stdout)
        out = self.path("out")
        r = run("extract", pkg_path, "-C", out)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(read(os.path.join(out, "runtime.dll")),
                         read(self.runtime))
        for p in self.payloads:
            self.assertEqual(read(os.path.join(out, "payload", os.path.basename(p))),
                             read(p))
        if with_splash:
            # The extracted .bmp holds the normalised bitmap behind a file header:
            # the same pixels (33 of 0x5 in 4 bits), each row's padding cleared.
            bmp = read(os.path.join(out, "splash.bmp"))
            self.assertEqual(bmp[:2], b"BM")
            self.assertEqual(struct.unpack_from("<I", bmp, 10)[0], 14 + 40 + 64)
            self.assertEqual(bmp[14 + 40 + 64:], (b"\x5A" * 16 + b"\x50" + bytes(3)) * 7)

    def test_plain_and_framed_with_and_without_splash(self):
        self.fixtures()
        for framed in (False, True):
            for with_splash in (False, True):
                with self.subTest(framed=framed, splash=with_splash):
                    args = self.common_args()
                    if framed:
                        args.append("--framed")
                    if with_splash:
                        args += ["--splash", self.splash]
                    self.build(*args, "--title", "T", "--message", "M", "--face", "F")
                    pkg = self.check_package(self.path("pkg.exe"), 0x100 if framed else 0,
                                             with_splash)
                    if framed:
                        names = [m.name for m in pkg["members"]]
                        groups = iter(range(1, 100))
                        self.assertEqual(names[1:], ["script.txt", "runtime.dll"] + [
                            f"tarn-group-{next(groups)}" if key == "group" else name
                            for key, _, name in pkg["script"]["entries"] if key in tarnpkg.MEMBER_LINES])
                    self.verify_and_extract(self.path("pkg.exe"), with_splash)
                    shutil.rmtree(self.path("out"))

    def test_every_header_field_from_a_manifest(self):
        self.fixtures()
        manifest = {
            "output": "setup.exe", "stub": "stub.exe", "runtime": "runtime.dll",
            "splash": "logo.bmp",
            "flags": {"window_mode": 2, "caption": True, "framed": True, "no_gradient": True,
                      "counted_bytes": True, "no_splash": True, "runtime_bits": "0x00200004"},
            "gradient": {"start": [10, 20, 30], "change": [-1, -2, -300]},
            "extra": "0102030405060708",
            "sizes": {"3": 7, "12": "0xFFFFFFFF"},
            "font": {"charset": 204, "points": 14, "face": "Courier New"},
            "title": "Title here", "message": "A message",
            "target": "C:\\T", "payloads": ["a.txt", {"file": "text.txt", "name": "doc\\t.txt"}],
            "restart": "0x42", "command": "notepad.exe readme.txt", "exit": 3,
            "compression": {"method": "zlib", "level": 6},
        }
        self.write("m.json", json.dumps(manifest))
        r = run("build", self.path("m.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        pkg = tarnpkg.read_package(self.path("setup.exe"))
        self.assertEqual(pkg["flags"], 0x40011108 | 2 | 0x00200004)
        self.assertEqual(pkg["gradient"], [10, 20, 30, -1, -2, -300])
        self.assertEqual(pkg["extra"], bytes(range(1, 9)))
        self.assertEqual(pkg["sizes"][3], 7)
        self.assertEqual(pkg["sizes"][12], 0xFFFFFFFF)
        self.assertEqual((pkg["charset"], pkg["points"]), (204, 14))
        self.assertEqual((pkg["face"], pkg["title"], pkg["message"]),
                         (b"Courier New", b"Title here", b"A message"))
        script = pkg["script"]
        self.assertEqual(sorted(pkg["installed"]), ["a.txt", "doc\\t.txt"])
        self.assertEqual((script["restart"], script["command"], script["exit"]),
                         (0x42, "\"notepad.exe\" readme.txt", 3))
        self.assertEqual(pkg["members"][4].name, "doc/t.txt")  # ZIP names use "/"

        r = run("inspect", "--json", self.path("setup.exe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual(j["flags"]["window_mode"], 2)
        for key in ("caption", "framed", "no_gradient", "counted_bytes", "no_splash"):
            self.assertTrue(j["flags"][key], key)
        self.assertEqual(j["flags"]["runtime_bits"], "0x00200004")
        self.assertEqual(j["gradient"], {"start": [10, 20, 30], "change": [-1, -2, -300]})
        self.assertEqual(j["extra"], "0102030405060708")
        self.assertEqual([s["value"] for s in j["sizes"]], pkg["sizes"])
        self.assertEqual(j["font"], {"charset": 204, "charset_meaning": "charset 204 (Russian, code page 1251)",
                                     "code_page": 1251, "points": 14, "face": "Courier New"})
        self.assertEqual((j["title"], j["message"]), ("Title here", "A message"))
        for m, got in zip(pkg["members"][:3], j["members"]):
            self.assertEqual((got["offset"], got["stored"], got["decoded"]),
                             (m.offset, m.stored, len(m.data)))
            self.assertEqual(got["stored_crc"], "0x%08X" % zlib.crc32(m.data))
        self.assertEqual(j["length_check"]["verdict"], "passes")
        self.assertEqual(j["after_runtime"], pkg["file_length"] - pkg["members"][2].offset -
                         pkg["members"][2].stored)
        text = run("inspect", self.path("setup.exe"))
        self.assertEqual(text.returncode, 0)
        self.assertIn('title         "Title here"', text.stdout)
        self.assertIn("window mode   2", text.stdout)

    def test_volumes(self):
        self.fixtures()
        for framed in (False, True):
            with self.subTest(framed=framed):
                shutil.rmtree(self.path("v"), True)
                os.makedirs(self.path("v"))
                out = os.path.join("v", "setup.exe")
                args = self.common_args(out) + ["--splash", self.splash, "--split", "40000"]
                if framed:
                    args.append("--framed")
                r = self.build(*args)
                volumes = sorted(f for f in os.listdir(self.path("v")) if f != "setup.exe")
                self.assertGreaterEqual(len(volumes), 3)
                self.assertEqual(volumes[0], "setup.w02")
                paths = [self.path("v", v) for v in volumes]
                pkg = self.check_package(self.path(out), 0x100 if framed else 0, True, paths)
                self.assertEqual([n for _, n in pkg["script"]["volumes"]], volumes)
                for base in pkg["bases"]:
                    self.assertIn(f"base {base}", r.stdout)
                # Every volume but the last holds at most the split size.
                for p in [self.path(out)] + paths[:-1]:
                    self.assertLessEqual(os.path.getsize(p), 40000)
                self.assertEqual(pkg["sizes"][13], os.path.getsize(self.path(out)))
                self.verify_and_extract(self.path(out), True)
                shutil.rmtree(self.path("out"))
                # Nothing follows the last payload of an untouched build.
                r = run("verify", self.path(out))
                self.assertNotIn("follow the last payload", r.stdout)
                # A set renamed together is found as the sample runtime finds
                # it: by the package's name with the script's extensions.
                renames = [(p, p.replace("setup", "App-1.0")) for p in [self.path(out)] + paths]
                for old, new in renames:
                    os.rename(old, new)
                r = run("verify", renames[0][1])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("App-1.0.w02", r.stdout)
                r = run("extract", renames[0][1], "-C", self.path("out"))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                shutil.rmtree(self.path("out"))
                for old, new in renames:
                    os.rename(new, old)
                # Verify finds a volume missing, and a volume out of order.
                os.rename(paths[1], paths[1] + ".away")
                r = run("verify", self.path(out))
                self.assertEqual(r.returncode, 1, r.stdout)
                os.rename(paths[1] + ".away", paths[1])
                r = run("verify", self.path(out), paths[1], paths[0], *paths[2:])
                self.assertEqual(r.returncode, 1, r.stdout)

    def test_split_sizes(self):
        # (--split, the size of every volume but the last)
        cases = [("100K", 102400), ("0.25M", 262144), ("1.44M", 1474560), ("1.44mb", 1474560),
                 ("300000", 300000)]
        self.fixtures()
        self.payloads.append(self.write("large.bin", os.urandom(3200000)))
        for split, size in cases:
            with self.subTest(split):
                shutil.rmtree(self.path("v"), True)
                os.makedirs(self.path("v"))
                out = os.path.join("v", "setup.exe")
                self.build(*self.common_args(out), "--split", split, "-q", "--level", "0")
                files = sorted(os.listdir(self.path("v")))
                self.assertGreaterEqual(len(files), 3)
                # setup.exe first, then setup.w02, ...: the cut falls inside
                # the large payload's data, so each but the last is full.
                for f in files[:-1]:
                    self.assertEqual(os.path.getsize(self.path("v", f)), size, f)
                self.assertLessEqual(os.path.getsize(self.path("v", files[-1])), size)
        # A manifest takes the same forms.
        self.write("m.json", json.dumps({"split": "1.44M"}))
        shutil.rmtree(self.path("v"), True)
        os.makedirs(self.path("v"))
        self.build(self.path("m.json"), *self.common_args(os.path.join("v", "setup.exe")), "-q")
        self.assertEqual(os.path.getsize(self.path("v", "setup.exe")), 1474560)

    def test_bad_split_sizes(self):
        self.fixtures()
        cases = [
            ("1000", ["a split of 1000 bytes is too small", "the stub, the header, the splash, the script and "
                      "the runtime", "give at least"]),
            ("2K", ["too small"]),
            ("1.5", ["not a size"]),
            ("12X", ["not a size"]),
            ("1..5M", ["not a size"]),
            ("K", ["not a size"]),
            ("5G", ["larger than 4 GiB"]),
        ]
        for split, fragments in cases:
            with self.subTest(split):
                r = run("build", *self.common_args("out.exe"), "--stub", self.stub, "--split", split)
                self.assertFails(r, 2, *fragments)
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("out.")], [])

    def test_rebuild_removes_stale_volumes(self):
        self.fixtures()
        os.makedirs(self.path("v"))
        out = self.path("v", "setup.exe")
        args = self.common_args(os.path.join("v", "setup.exe"))
        self.build(*args, "--split", "40000", "--level", "0")
        before = sorted(os.listdir(self.path("v")))
        self.assertGreaterEqual(len(before), 5, before)
        # Fewer volumes: the ones this build does not write go, named.
        r = self.build(*args, "--split", "100000", "--level", "0")
        after = sorted(os.listdir(self.path("v")))
        self.assertLess(len(after), len(before))
        for gone in sorted(set(before) - set(after)):
            self.assertIn(f"removed {self.path('v', gone)}, a volume of an earlier build", r.stderr)
        self.assertEqual(run("verify", out).returncode, 0)
        # One file: every volume goes; a file after a gap is not ours to judge.
        self.write(os.path.join("v", "setup.w40"), b"someone else's")
        r = self.build(*args, "-q")
        self.assertEqual(sorted(os.listdir(self.path("v"))), ["setup.exe", "setup.w40"])
        self.assertEqual(r.stderr, "")

    def test_no_length_check_and_stored_members(self):
        self.fixtures()
        self.build(*self.common_args(), "--no-length-check", "--level", "0")
        pkg = tarnpkg.read_package(self.path("pkg.exe"))
        self.assertEqual(pkg["sizes"][13], 0)
        group = pkg["members"][3]  # a.txt, empty.bin and noise.bin
        self.assertEqual(group.stored, 150006 + 5 * 3 + 4)  # three stored blocks and a CRC
        r = run("inspect", self.path("pkg.exe"))
        self.assertIn("length check  off", r.stdout)
        self.assertEqual(run("verify", self.path("pkg.exe")).returncode, 0)

    def test_custom_script_with_manifest_payloads(self):
        self.fixtures()
        script = self.write("setup.scr", "my own runtime's script\n")
        manifest = {"stub": "stub.exe", "runtime": "runtime.dll", "script": "setup.scr",
                    "payloads": ["a.txt", "text.txt"], "output": "c.exe"}
        self.write("c.json", json.dumps(manifest))
        self.assertEqual(run("build", self.path("c.json")).returncode, 0)
        r = run("verify", self.path("c.exe"))
        self.assertEqual(r.returncode, 0)
        self.assertIn("payloads not checked", r.stdout)
        r = run("verify", self.path("c.exe"), "--manifest", self.path("c.json"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count("payload  "), 2)
        r = run("extract", self.path("c.exe"), "-C", self.path("x"), "--manifest", self.path("c.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path("x", "script.txt")),
                         read(script))
        self.assertEqual(read(self.path("x", "payload", "text.txt")),
                         read(self.payloads[2]))
        # A manifest whose payload differs from what was packed.
        self.write("text.txt", "changed\n")
        r = run("verify", self.path("c.exe"), "--manifest", self.path("c.json"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("differs from", r.stdout)

    def test_default_stub_and_runtime_from_the_tools_location(self):
        # A tool in bin/ with a stub and a runtime in each place it looks,
        # each different; taken away one place at a time, highest first.
        self.fixtures()
        os.makedirs(self.path("bin"))
        tool = shutil.copy(TARN, self.path("bin", "tarn"))
        places = [("bin", "bin"),
                  ("share/tarn", "share/tarn"),
                  ("win32", "win32/runtime")]  # the build tree: win32/, win32/runtime/
        for n, (stub_dir, runtime_dir) in enumerate(places):
            self.write(f"{stub_dir}/stub.exe", b"MZ" + bytes([n]) * 600)
            self.write(f"{runtime_dir}/runtime.dll", tarnpkg.pe_dll(exports=("OrcaMain", f"V{n}")))
        args = ["-o", self.path("pkg.exe"), "--target", r"C:\T", "--payload", self.payloads[0]]
        for stub_dir, runtime_dir in places:
            stub = self.path(stub_dir, "stub.exe")
            runtime = self.path(runtime_dir, "runtime.dll")
            with self.subTest(stub_dir):
                r = subprocess.run([tool, "build", *args], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"stub file    {stub}\n", r.stdout)
                self.assertIn(f"runtime file {runtime}\n", r.stdout)
                self.assertEqual(read(self.path("pkg.exe"))[:len(read(stub))], read(stub))
                x = self.path("x")
                shutil.rmtree(x, ignore_errors=True)
                r = subprocess.run([tool, "extract", self.path("pkg.exe"), "-C", x],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(read(os.path.join(x, "runtime.dll")), read(runtime))
            os.remove(stub)
            os.remove(runtime)
        r = subprocess.run([tool, "build", *args], capture_output=True, text=True)
        self.assertFails(r, 2, "no stub.exe found", self.path("bin", "stub.exe"),
                         self.path("share", "tarn", "stub.exe"), self.path("win32", "stub.exe"),
                         "--stub")
        r = subprocess.run([tool, "build", "--stub", self.stub, *args], capture_output=True,
                           text=True)
        self.assertFails(r, 2, "no runtime.dll found", self.path("share", "tarn", "runtime.dll"),
                         self.path("win32", "runtime", "runtime.dll"), "--runtime")
        # Given ones are used and named as given.
        r = subprocess.run([tool, "build", "--stub", self.stub, "--runtime", self.runtime, *args],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"stub file    {self.stub}\n", r.stdout)
        self.assertIn(f"runtime file {self.runtime}\n", r.stdout)

    @unittest.skipUnless(MINGW_GCC, "MinGW i686 compiler not installed")
    def test_runtime_built_by_mingw(self):
        self.fixtures()
        source = self.write("rt.c", "__declspec(dllexport) unsigned __stdcall OrcaMain("
                                    "void *c, char *t, unsigned *r, char *b, char *s)"
                                    "{ return 0; }\n"
                                    "int __stdcall DllMain(void *h, unsigned r, void *p)"
                                    "{ return 1; }\n")
        dll = self.path("rt.dll")
        subprocess.run([MINGW_GCC, "-shared", "-nostdlib", "-Wl,--kill-at", "-e", "_DllMain@12",
                        "-o", dll, source], check=True, timeout=60)
        self.runtime = dll
        self.build(*self.common_args())
        self.assertEqual(run("verify", self.path("pkg.exe")).returncode, 0)
        # The same library built as a program is refused.
        exe = self.path("rt.exe")
        subprocess.run([MINGW_GCC, "-nostdlib", "-e", "_DllMain@12", "-o", exe, source],
                       check=True, timeout=60)
        self.runtime = exe
        self.assertFails(self.build(*self.common_args(), expect=1), 1, "rt.exe", "not a DLL")


class Packing(ToolTest):
    """Solid groups, pieces, shared contents and parallel compression."""

    def tree(self):
        """Small text files in two folders (one empty, two copies), a large
        text file and a random one, and their names under the target."""
        self.fixtures()
        files = {}
        for i in range(40):
            files[f"doc\\f{i}.txt"] = "".join(f"{i} line {k} of the text\n" for k in range(40 + 13 * i)).encode()
        files["doc\\empty.txt"] = b""
        files["other\\copy.txt"] = files["doc\\f3.txt"]
        files["other\\f9.md"] = files["doc\\f9.txt"]
        files["big.txt"] = "".join(f"row {k} {k * k % 977}\n" for k in range(90000)).encode()
        files["random.bin"] = os.urandom(300000)
        args = []
        for n, (name, data) in enumerate(files.items()):
            args += ["--payload", self.write(f"tree/{n}", data) + "=" + name]
        return files, args

    def build_tree(self, args, out, *options):
        self.build("-o", self.path(out), "--runtime", self.runtime, "--target", "C:\\T", *args, *options)
        return tarnpkg.read_package(self.path(out))

    def test_round_trip_and_same_bytes_for_every_job_count(self):
        files, args = self.tree()
        one = self.build_tree(args, "j1.exe", "-j", "1", "--piece", "100000")
        self.assertEqual(one["installed"], files)
        keys = [e[0] for e in one["script"]["entries"]]
        self.assertEqual(keys.count("same"), 2)       # copy.txt and f9.md
        large = [len(d) for d in files.values() if len(d) >= (1 << 20) // 4]  # not for groups
        self.assertEqual(keys.count("piece"), sum((n - 1) // 100000 for n in large))
        self.assertIn("group", keys)
        for jobs in ("8", "3"):
            self.build_tree(args, f"j{jobs}.exe", "-j", jobs, "--piece", "100000")
            self.assertEqual(read(self.path(f"j{jobs}.exe")), read(self.path("j1.exe")), jobs)
        # A group holds files of one extension, then folder, in name order.
        names = [n for k, _, n in one["script"]["entries"] if k == "in"]
        self.assertEqual(names, sorted(names, key=lambda n: (n.rsplit(".", 1)[-1], n.rsplit("\\", 1)[0], n)))
        self.assertTrue(all(n.startswith("doc\\") for n in names))

        r = run("verify", self.path("j1.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("group    group 1", r.stdout)
        self.assertRegex(r.stdout, r"  in     doc\\empty.txt +decoded +0 ")
        self.assertRegex(r.stdout, r"same     other\\copy.txt +copy of output \d+ \(doc\\f3.txt\)  ok")
        j = json.loads(run("inspect", "--json", self.path("j1.exe")).stdout)["payloads"]
        self.assertEqual((j["files"], j["shared"]), (len(files) - 2, 2))
        group = j["layout"][0]
        self.assertEqual((group["kind"], group["name"]), ("group", "tarn-group-1"))
        self.assertEqual({f["name"]: f["decoded"] for f in group["files"]},
                         {n: len(files[n]) for n in names if n in {f["name"] for f in group["files"]}})
        self.assertEqual({c["name"]: c["of"] for c in j["copies"]},
                         {"other\\copy.txt": "doc\\f3.txt", "other\\f9.md": "doc\\f9.txt"})
        self.assertIn("payloads      ", run("inspect", self.path("j1.exe")).stdout)
        r = run("extract", self.path("j1.exe"), "-C", self.path("x"))
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in files.items():
            self.assertEqual(read(self.path("x", "payload", *name.split("\\"))), data, name)

        # One member per file, as before: the same files, and larger.
        each = self.build_tree(args, "each.exe", "--solid", "0", "--no-dedup", "--no-similar", "--piece", "0")
        self.assertEqual(each["installed"], files)
        self.assertEqual({e[0] for e in each["script"]["entries"]}, {"file"})
        self.assertLess(os.path.getsize(self.path("j1.exe")), os.path.getsize(self.path("each.exe")))

    def test_a_copy_costs_its_script_line(self):
        files, args = self.tree()
        self.build_tree(args, "base.exe")
        extra = self.write("tree/extra", files["big.txt"])
        line = b"same 99 other\\big copy.txt\n"
        pkg = self.build_tree(args + ["--payload", extra + "=other\\big copy.txt"], "more.exe")
        self.assertEqual(pkg["installed"]["other\\big copy.txt"], files["big.txt"])
        growth = os.path.getsize(self.path("more.exe")) - os.path.getsize(self.path("base.exe"))
        self.assertLessEqual(growth, len(line))

    def test_nearly_equal_payloads_stored_as_their_difference(self):
        self.fixtures()
        rng = random.Random(14)

        def changed(data, share):
            d = bytearray(data)
            for i in rng.sample(range(len(d)), int(len(d) * share)):
                d[i] = (d[i] + rng.randrange(1, 256)) & 255
            return bytes(d)

        small, large = rng.randbytes(60000), rng.randbytes(400000)
        files = {"a\\small.dll": small, "b\\small.dll": changed(small, 0.01),
                 "c\\small.dll": changed(small, 0.3),              # too unlike
                 "large.dll": large, "large2.dll": changed(large, 0.02),
                 "copy.dll": changed(small, 0.01)}
        files["copy.dll"] = files["b\\small.dll"]                  # a copy of a like output
        args = []
        for n, (name, data) in enumerate(files.items()):
            args += ["--payload", self.write(f"near/{n}", data) + "=" + name]
        common = ["--runtime", self.runtime, "--target", "C:\\T", "--piece", "100000", *args]
        self.build("-o", self.path("near.exe"), *common)
        self.build("-o", self.path("whole.exe"), "--no-similar", *common)
        pkg = tarnpkg.read_package(self.path("near.exe"))
        self.assertEqual(pkg["installed"], files)
        self.assertEqual(tarnpkg.read_package(self.path("whole.exe"))["installed"], files)
        # Each like costs a few percent of what it stood for.
        saved = os.path.getsize(self.path("whole.exe")) - os.path.getsize(self.path("near.exe"))
        self.assertGreater(saved, 0.9 * (60000 + 400000))
        j = json.loads(run("inspect", "--json", self.path("near.exe")).stdout)["payloads"]
        likes = {f["name"]: f["like_name"] for m in j["layout"] for f in m.get("files", []) + [m]
                 if "like" in f}
        self.assertEqual(likes, {"b\\small.dll": "a\\small.dll", "large2.dll": "large.dll"})
        self.assertEqual(j["alike"], 2)
        self.assertRegex(run("inspect", self.path("near.exe")).stdout,
                         r"file +large2.dll +stored +\d+ +decoded +100000  like output \d+ \(large.dll\)")
        r = run("verify", self.path("near.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = run("extract", self.path("near.exe"), "-C", self.path("x"))
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in files.items():
            self.assertEqual(read(self.path("x", "payload", *name.split("\\"))), data, name)
        # verify with the manifest's files compares the bytes after the addition.
        manifest = self.write("near.json", json.dumps({"payloads": [
            {"file": self.path("near", str(n)), "name": name} for n, name in enumerate(files)]}))
        r = run("verify", self.path("near.exe"), "--manifest", manifest)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def lzma_runtime(self):
        """A runtime image that says it decodes LZMA payloads, as the sample runtime does."""
        return self.write("lzma-runtime.dll", tarnpkg.pe_dll() + b"tarn-payload-codec lzma 1")

    def test_the_payload_codec_follows_the_runtime(self):
        self.fixtures()
        payload = ["--payload", self.write("t.txt", "text " * 3000) + "=t.txt"]
        # (runtime, options, exit status, codec of the payload member)
        for runtime, options, status, codec in [
                (self.lzma_runtime(), [], 0, "lzma"), (self.lzma_runtime(), ["--codec", "deflate"], 0, "deflate"),
                (self.lzma_runtime(), ["--level", "0"], 0, "deflate"), (self.runtime, [], 0, "deflate"),
                (self.runtime, ["--codec", "lzma"], 2, None),
                (self.lzma_runtime(), ["--codec", "lzma", "--script", self.write("s.scr", "other\n")], 2, None)]:
            with self.subTest(runtime=runtime, options=options):
                target = [] if "--script" in options else ["--target", "C:\\T"]
                r = run("build", "-o", self.path("c.exe"), "--stub", self.stub, "--runtime", runtime,
                        *target, *options, *payload)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                if status:
                    self.assertIn("--codec lzma", r.stderr)
                    continue
                j = json.loads(run("inspect", "--json", self.path("c.exe")).stdout)["payloads"]
                self.assertEqual(j["layout"][0]["codec"], codec)
                self.assertEqual(tarnpkg.read_package(self.path("c.exe"))["installed"],
                                 {"t.txt": b"text " * 3000})

    def test_incompressible_files_are_stored_beside_lzma_groups(self):
        # r.bin (random, 200 KB) gets a member of its own, stored; z.bin is
        # as large but ends in zeros, s.bin (random) is too small to be
        # sampled: both stay in the LZMA group with the text.
        self.fixtures()
        rng = random.Random(5)
        files = {"t.txt": b"some text, " * 4000, "r.bin": rng.randbytes(200000),
                 "z.bin": rng.randbytes(190000) + bytes(10000), "s.bin": rng.randbytes(10000)}
        args = []
        for k, (n, data) in enumerate(files.items()):
            args += ["--payload", self.write(f"d{k}", data) + "=" + n]
        self.build("-o", self.path("d.exe"), "--runtime", self.lzma_runtime(), "--target", "C:\\T", *args)
        j = json.loads(run("inspect", "--json", self.path("d.exe")).stdout)["payloads"]
        self.assertEqual([(m["kind"], m["codec"]) for m in j["layout"]], [("group", "lzma"), ("file", "deflate")])
        self.assertEqual(sorted(f["name"] for f in j["layout"][0]["files"]), ["s.bin", "t.txt", "z.bin"])
        self.assertEqual(j["layout"][1]["name"], "r.bin")
        # Stored blocks: 5 bytes of framing per 65,535.
        self.assertLessEqual(j["layout"][1]["stored"], 200000 + 5 * 4 + 4)
        self.assertEqual(tarnpkg.read_package(self.path("d.exe"))["installed"], files)
        r = run("verify", self.path("d.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = run("extract", self.path("d.exe"), "-C", self.path("dx"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name, data in files.items():
            self.assertEqual(read(self.path("dx", "payload", name)), data, name)

    def test_lzma_groups_hold_windows_images_apart_from_other_files(self):
        # Small files that would fit in one group: with LZMA the text
        # comes first and the images (.dll, .EXE by their names) in a group
        # of their own; Deflate keeps one group in extension order.  Images
        # go by name, then folder (the two builds of a.dll side by side),
        # the other files by folder, then name.
        self.fixtures()
        files = {"a.dll": tarnpkg.pe_dll() * 20, "notes.txt": b"some notes\n" * 300,
                 "b.EXE": tarnpkg.pe_dll() * 10, "README": b"read me\n" * 200,
                 "c.dll": tarnpkg.pe_dll() * 5, "z\\a.dll": tarnpkg.pe_dll() * 21,
                 "old\\a.txt": b"old notes\n" * 100}
        args = []
        for k, (n, data) in enumerate(files.items()):
            args += ["--payload", self.write(f"i{k}", data) + "=" + n]
        for codec, groups in [("lzma", [["README", "notes.txt", "old\\a.txt"],
                                        ["a.dll", "z\\a.dll", "c.dll", "b.EXE"]]),
                              ("deflate", [["README", "a.dll", "z\\a.dll", "c.dll", "b.EXE", "notes.txt",
                                            "old\\a.txt"]])]:
            with self.subTest(codec=codec):
                self.build("-o", self.path("i.exe"), "--runtime", self.lzma_runtime(), "--target", "C:\\T",
                           "--codec", codec, *args)
                j = json.loads(run("inspect", "--json", self.path("i.exe")).stdout)["payloads"]
                self.assertEqual([[f["name"] for f in m["files"]] for m in j["layout"]], groups)
                self.assertEqual(tarnpkg.read_package(self.path("i.exe"))["installed"], files)

    def test_a_difference_is_kept_only_where_it_makes_the_package_smaller(self):
        # b.dll, and two files nearly like it: n.dll holds d.dat's bytes in
        # place of some of b's, n2.dll has 1 % of b's bytes changed.  In an
        # LZMA solid group beside b and d both compress better as they are
        # (3,048 and 360 bytes lost as differences when measured); in Deflate
        # groups, whose 32 KB window does not reach b, the differences win.
        self.fixtures()
        rng = random.Random(23)
        b, d = rng.randbytes(60000), rng.randbytes(3000)
        n2 = bytearray(b)
        for i in rng.sample(range(len(b)), 600):
            n2[i] = (n2[i] + rng.randrange(1, 256)) & 255
        near = {"n.dll": b[:5000] + d + b[8000:], "n2.dll": bytes(n2)}
        for codec, name, like in [("lzma", "n.dll", False), ("lzma", "n2.dll", False),
                                  ("deflate", "n.dll", True), ("deflate", "n2.dll", True)]:
            with self.subTest(codec=codec, name=name):
                files = {"b.dll": b, "d.dat": d, name: near[name]}
                args = []
                for k, (n, data) in enumerate(files.items()):
                    args += ["--payload", self.write(f"n{k}", data) + "=" + n]
                common = ["--runtime", self.lzma_runtime(), "--target", "C:\\T", "--codec", codec, *args]
                self.build("-o", self.path("s.exe"), *common)
                self.build("-o", self.path("w.exe"), "--no-similar", *common)
                similar, whole = os.path.getsize(self.path("s.exe")), os.path.getsize(self.path("w.exe"))
                self.assertLessEqual(similar, whole)
                j = json.loads(run("inspect", "--json", self.path("s.exe")).stdout)["payloads"]
                self.assertEqual(j["alike"], 1 if like else 0)
                if like:
                    self.assertLess(similar, whole)
                self.assertEqual(tarnpkg.read_package(self.path("s.exe"))["installed"], files)

    def test_framed_group_and_volumes_through_a_group(self):
        files, args = self.tree()
        os.makedirs(self.path("v"))
        self.build("-o", self.path("v", "setup.exe"), "--runtime", self.runtime, "--target", "C:\\T", *args,
                   "--framed", "--split", "30000", "--piece", "200000")
        volumes = sorted(self.path("v", f) for f in os.listdir(self.path("v")) if f != "setup.exe")
        pkg = tarnpkg.read_package(self.path("v", "setup.exe"), volumes)
        self.assertEqual(pkg["installed"], files)
        groups = [m for m in pkg["members"] if m.name and m.name.startswith("tarn-group-")]
        self.assertEqual([m.name for m in groups], [f"tarn-group-{n + 1}" for n in range(len(groups))])
        self.assertTrue(any(m.deflate_start < cut < m.deflate_end for m in groups for cut in pkg["cuts"]),
                        "a volume begins inside a group")
        r = run("verify", self.path("v", "setup.exe"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_bad_packing_options(self):
        self.fixtures()
        for option, value in (("-j", "-1"), ("--solid", "x"), ("--piece", str(2 << 30))):
            with self.subTest(option=option):
                r = run("build", "--stub", self.stub, *self.common_args(), option, value)
                self.assertEqual(r.returncode, 2, r.stderr)


class BadInput(ToolTest):
    """Every kind of bad input: one line naming the file and the fault,
    a non-zero status, and no file left behind by a failed build."""

    def test_damaged_packages(self):
        self.fixtures()
        self.build(*self.common_args(), "--splash", self.splash)
        data = read(self.path("pkg.exe"))
        pkg = tarnpkg.read_package(self.path("pkg.exe"))
        runtime = pkg["members"][2]

        def with_sizes(**entries):
            d = bytearray(data)
            for index, value in entries.items():
                struct.pack_into("<I", d, DATA_OFFSET + 25 + 4 * int(index[1:]), value)
            return bytes(d)

        flip = bytearray(data)
        flip[runtime.offset + runtime.stored // 2] ^= 0xFF
        cases = [
            # name, bytes, inspect status, verify status, message fragments
            ("empty", b"", 1, 1, ["truncated or not a package"]),
            ("stub only", data[:DATA_OFFSET + 50], 1, 1, ["truncated or not a package"]),
            ("inside runtime", data[:runtime.offset + 10], 1, 1,
             ["runtime member", "runs past the end"]),
            ("garbage header", data[:DATA_OFFSET] + b"\xFF" * 4096, 1, 1, ["not a package"]),
            ("huge entry 2", with_sizes(s2=0xFFFFFFF0), 1, 1, ["entry 2: 4294967280"]),
            ("huge entry 15", with_sizes(s15=0xFFFFFFFF), 1, 1, ["entry 15 says 4294967295"]),
            ("huge entry 0", with_sizes(s0=0xFFFFFFFE), 1, 1, ["entry 0 says 4294967294"]),
            ("length", data + b"x", 1, 1, ["length check fails"]),
            ("flipped runtime byte", bytes(flip), 1, 1, ["runtime"]),
        ]
        for name, blob, inspect_status, verify_status, fragments in cases:
            with self.subTest(name):
                p = self.write("bad.exe", blob)
                r = run("inspect", p)
                self.assertFails(r, inspect_status, "bad.exe", *fragments)
                r = run("verify", p)
                self.assertEqual(r.returncode, verify_status, r.stdout + r.stderr)
                r = run("extract", p, "-C", self.path("x"))
                self.assertNotEqual(r.returncode, 0)

    def test_bad_build_inputs(self):
        self.fixtures()
        long_stub = self.write("long.exe", bytes(DATA_OFFSET + 1))
        cases = [
            ("stub too long", ["--stub", long_stub], 1, ["long.exe", "14849 bytes", "0x00003A00"]),
            ("missing runtime", ["--runtime", self.path("nope.dll")], 2, ["nope.dll", "not found"]),
            ("missing payload", ["--payload", self.path("nope.txt")], 2, ["nope.txt", "not found"]),
            ("not a dll", ["--runtime", self.payloads[0]], 1, ["a.txt", "not a PE file"]),
            ("64-bit dll", ["--runtime", self.write("x64.dll", tarnpkg.pe_dll(machine=0x8664))], 1,
             ["x64.dll", "not a 32-bit"]),
            ("no OrcaMain", ["--runtime", self.write("n.dll", tarnpkg.pe_dll(exports=("Other",)))],
             1, ["n.dll", "exports no OrcaMain"]),
            ("cut dll", ["--runtime", self.write("c.dll", tarnpkg.pe_dll(cut=0x1F0))], 1,
             ["c.dll", "OrcaMain"]),
            ("long text", ["--message", "x" * 253, "--title", "t"], 1, ["text block", "257 bytes"]),
            ("bit fields without masks", ["--splash", self.write("bf.bmp", tarnpkg.bmp(bpp=16, compression=3))],
             1, ["bf.bmp", "inside its own header"]),
            ("cut splash", ["--splash", self.write("cut.bmp", tarnpkg.bmp(cut=3))], 1,
             ["cut.bmp", "more than the file"]),
            ("GIF frame past its screen", ["--splash", self.write("f.gif", tarnpkg.gif((1, 1), [(16000, 16000)], "short"))],
             1, ["f.gif: the GIF's first frame is 16000 x 16000 pixels; a splash holds at most"]),
            ("not a picture", ["--splash", self.payloads[2]], 1,
             ["text.txt", "give a PNG, JPEG, GIF or BMP file"]),
            ("runtime bits", ["--runtime-flags", "0x100"], 2, ["0x00000100"]),
            ("zlib level", ["--compressor", "zlib", "--level", "11"], 2, ["levels 0 to 9"]),
            ("long command", ["--command", "c" * 128], 2, ["127"]),
            ("bad size index", ["--size", "13=5"], 2, ["--size"]),
            ("climbing name", ["--payload", self.payloads[0] + "=..\\x"], 2, ['".."']),
            ("device name", ["--payload", self.payloads[0] + "=sub\\nul.txt"], 2, ["device"]),
            ("drive name", ["--payload", self.payloads[0] + "=C:x"], 2, ['":"']),
            ("trailing dot", ["--payload", self.payloads[0] + "=x."], 2, ["dot or blank"]),
            ("long target", ["--target", "C:\\" + "t" * 300], 2, ["at most 259"]),
            ("empty command", ["--command", ""], 2, ["empty"]),
            # The checker's verdict on the script to be written, with its
            # line and reason, before anything is compressed; lengths in
            # the unit they are counted in.
            ("tab in the command", ["--command", "notepad\tx.txt"], 2,
             ["the script the build writes: script line 7", "command notepad\tx.txt",
              "without control characters (tab included)"]),
            ("command of 100 two-byte characters", ["--command", "\u00e9" * 100], 2,
             ["has 200 bytes", "1 to 127 bytes"]),
            ("device name with a superscript digit", ["--payload", self.payloads[0] + "=COM\u00b2"], 2,
             ["device"]),
            ("device name with a superscript digit and an extension",
             ["--payload", self.payloads[0] + "=LPT\u00b9.txt"], 2, ["device"]),
        ]
        for name, extra, status, fragments in cases:
            with self.subTest(name):
                r = run("build", *self.common_args("out.exe"), "--stub", self.stub, *extra)
                self.assertFails(r, status, *fragments)
                left = [f for f in os.listdir(self.dir) if f.startswith("out.")]
                for f in left:
                    os.remove(self.path(f))
                self.assertEqual(left, [])

    def test_follow_up_command_program_quoted_or_refused(self):
        # The program is quoted in the script (no part of a path with blanks
        # can be run instead); {app} names a file the package installs; a
        # program whose place is unknown is refused with what to write.
        self.fixtures()
        cases = [
            (r"C:\Program Files\My App\app.exe /first-run", r'"C:\Program Files\My App\app.exe" /first-run'),
            (r"C:\My Tools\run.CMD", r'"C:\My Tools\run.CMD"'),
            (r"{app}\a.txt.exe /D={app}", None),  # names what the package does not install
            (r'"{app}/Text.TXT" /D={app}', r'"{app}/Text.TXT" /D={app}'),
            (r"{app}\text.txt /D={app}", None),  # unquoted, and no program's extension
            (r'"C:\My Tools\run" /x', r'"C:\My Tools\run" /x'),
            (r"notepad.exe readme.txt", r'"notepad.exe" readme.txt'),
            (r"cmd /c echo", r'"cmd" /c echo'),
            (r"%SystemRoot%\notepad.exe", r'"%SystemRoot%\notepad.exe"'),
            ("x" * 126 + ".exe", None),
        ]
        for command, written in cases:
            with self.subTest(command):
                if os.path.exists(self.path("out.exe")):
                    os.remove(self.path("out.exe"))
                r = run("build", *self.common_args("out.exe"), "--stub", self.stub, "--command", command)
                if written is None:
                    self.assertEqual(r.returncode, 2, r.stderr)
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                script = tarnpkg.read_package(self.path("out.exe"))["script"]
                self.assertEqual(script["command"], written)
                # The quoted form is final: building it again keeps it.
                r = run("build", *self.common_args("out.exe"), "--stub", self.stub, "--command", written)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(tarnpkg.read_package(self.path("out.exe"))["script"]["command"], written)
                os.remove(self.path("out.exe"))
        refused = [
            (r"C:\My Tools\run /x", ["cannot tell where the program ends", "put it in quotes"]),
            (r"bin\app.exe", ["neither a full path", "{app}\\NAME", "system folder"]),
            (r"..\app.exe", ["neither a full path"]),
            (r"{app}\bin\app.exe", ["installs no bin\\app.exe"]),
            (r"C:\x{app}\a.txt", ["may begin the program's path only"]),
            (r'"C:\My Tools\run /x', ["quotes are not closed"]),
            (r'"" /x', ["quotes are not closed, or hold nothing"]),
            (r'"C:\a.exe"/x', ["put a blank between"]),
            ("C:\\" + "x" * 120 + ".exe", ["with its program quoted it has 129 bytes", "1 to 127 bytes"]),
        ]
        for command, fragments in refused:
            with self.subTest(command):
                r = run("build", *self.common_args("out.exe"), "--stub", self.stub, "--command", command)
                self.assertFails(r, 2, "the follow-up command", *fragments)
                self.assertFalse(os.path.exists(self.path("out.exe")))

    def test_bad_manifests(self):
        self.fixtures()
        base = {"stub": "stub.exe", "runtime": "runtime.dll", "target": "C:\\T",
                "output": "out.exe", "payloads": ["a.txt"]}
        cases = [
            # name, change, status (2: a file it names cannot be read), message fragments
            ("missing splash", {"splash": "gone.bmp"}, 2, ['"splash"', "gone.bmp", "not found"]),
            ("wrong type", {"flags": {"window_mode": "two"}}, 1,
             ['"flags.window_mode"', "0 to 3"]),
            ("bool type", {"flags": {"framed": 1}}, 1, ['"flags.framed"', "true or false"]),
            ("unknown key", {"titel": "x"}, 1, ['unknown key "titel"']),
            ("payload type", {"payloads": [7]}, 1, ['"payloads[0]"', "string"]),
            ("missing payload", {"payloads": ["a.txt", "b.txt"]}, 2, ['"payloads[1]"', "b.txt"]),
            ("splash is a folder", {"splash": "."}, 2, ['"splash"', "not a file"]),
            ("size entry", {"sizes": {"13": 1}}, 1, ['"sizes.13"']),
            ("gradient", {"gradient": {"start": [1, 2]}}, 1, ['"gradient.start"']),
            ("extra", {"extra": "0102"}, 1, ['"extra"', "16 hex digits"]),
        ]
        for name, change, status, fragments in cases:
            with self.subTest(name):
                p = self.write("m.json", json.dumps({**base, **change}))
                self.assertFails(run("build", p), status, "m.json", *fragments)
                self.assertFalse(os.path.exists(self.path("out.exe")))
        p = self.write("m.json", "{ not json")
        self.assertFails(run("build", p), 1, "m.json", "not valid JSON")
        self.assertFails(run("build", self.path("none.json")), 2, "none.json", "not found")
        # Options override the manifest, the last repeated option winning.
        p = self.write("m.json", json.dumps(base))
        r = run("build", p, "--title", "first", "--title", "second", "-o", self.path("o.exe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tarnpkg.read_package(self.path("o.exe"))["title"], b"second")

    def test_extract_writes_through_no_link_inside_the_folder(self):
        """Links already inside -C DIR (planted, or left by an earlier
        package) are never followed out of it: a link where a file goes is
        replaced by the file; a link where a folder goes is refused."""
        self.fixtures()
        copy = self.write("copy.txt", b"hello\n")  # a copy of a.txt: written by copying
        self.build("-o", self.path("p.exe"), "--runtime", self.runtime, "--target", "C:\\T",
                   "--payload", self.payloads[0] + "=sub\\a.txt", "--payload", copy,
                   "--payload", self.payloads[2])
        outside = self.path("outside")
        cases = [
            # where the link is (under DIR), whether it points at a folder, exit status
            ("script.txt", False, 0),
            ("runtime.dll", False, 0),
            (os.path.join("payload", "text.txt"), False, 0),
            (os.path.join("payload", "copy.txt"), False, 0),
            ("payload", True, 2),
            (os.path.join("payload", "sub"), True, 2),
        ]
        for where, folder, status in cases:
            with self.subTest(where):
                x = self.path("x")
                shutil.rmtree(x, True)
                shutil.rmtree(outside, True)
                os.makedirs(outside)
                target = outside if folder else self.write(os.path.join("outside", "keep"), b"keep")
                os.makedirs(os.path.dirname(os.path.join(x, where)), exist_ok=True)
                os.symlink(target, os.path.join(x, where))
                r = run("extract", self.path("p.exe"), "-C", x)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertEqual(os.listdir(outside), [] if folder else ["keep"])
                if folder:
                    self.assertIn("is a link", r.stderr)
                else:
                    self.assertEqual(read(target), b"keep")
                    self.assertFalse(os.path.islink(os.path.join(x, where)))
                    self.assertEqual(run("verify", self.path("p.exe")).returncode, 0)
                    self.assertEqual(read(self.path("x", "payload", "copy.txt")), b"hello\n")

    def test_manifest_faults_at_their_places(self):
        """Each fault a value of the manifest can have is the reader's, in its
        words, at its key's place (TOML gives places; JSON only the file, but
        the place of a number too large for its parser), all of them at once."""
        self.fixtures()
        head = 'stub = "stub.exe"\nruntime = "runtime.dll"\ntarget = "C:\\\\T"\n'
        huge = "1" + "0" * 400
        cases = [
            # name, file, text, status, the message's lines in order (fragments of each)
            ("version", "m.toml", head + 'output = "o.exe"\npayloads = ["a.txt"]\n[version]\n'
             'product_version = "1.4.0-beta"\nfile_version = "1.2.3.4.5"\n', 1,
             [['m.toml:7:1: "version.product_version" is "1.4.0-beta", which is not a version'],
              ['m.toml:8:1: "version.file_version" is "1.2.3.4.5"']]),
            ("stub bits", "m.toml", head + 'output = "o.exe"\npayloads = ["a.txt"]\n'
             "[flags]\nruntime_bits = 0x40000000\n", 1,
             [['m.toml:7:1: "flags.runtime_bits" is 0x40000000', "bits the stub acts on"]]),
            ("NUL everywhere", "m.toml", head + 'output = "o\\u0000.exe"\n'
             'payloads = ["a.txt", {file = "a.txt", name = "b\\u0000.txt"}]\n'
             'title = "T\\u0000"\n"x\\u0000" = 1\n', 1,
             [['m.toml:4:1: "output" holds a NUL character (U+0000): "o\\u0000.exe"'],
              ['m.toml:5:39: "payloads[1].name" holds a NUL', '"b\\u0000.txt"'],
              ['m.toml:6:1: "title" holds a NUL', '"T\\u0000"'],
              ['m.toml:7:1: unknown key "x\\u0000"']]),
            ("NUL in a command", "m.json", json.dumps({
                "stub": "stub.exe", "runtime": "runtime.dll", "target": "C:\\T", "output": "o.exe",
                "payloads": ["a.txt"], "command": "notepad\0x.txt"}), 1,
             [['m.json:1:109: "command" holds a NUL', '"notepad\\u0000x.txt"']]),
            ("missing payloads", "m.toml", head + 'output = "o.exe"\n'
             'payloads = ["a.txt", "gone1.txt",\n  "gone2.txt", {file = "gone3.txt"}]\n', 2,
             [['m.toml:5:22: "payloads[1]"', "gone1.txt", "not found"],
              ['m.toml:6:3: "payloads[2]"', "gone2.txt"],
              ['m.toml:6:16: "payloads[3]"', "gone3.txt"]]),
            ("huge integer", "m.json", '{"output": "o.exe",\n  "jobs": ' + huge + "}", 1,
             [["m.json:2:11: the number 1000000000...000000 (401 characters) is too large"]]),
            ("huge float", "m.json", '{"output": "o.exe", "jobs": 1e999}', 1,
             [["m.json:1:29: the number 1e999 is too large"]]),
            ("huge TOML integer", "m.toml", head + "jobs = " + huge + "\n", 1,
             [["m.toml:4:8: the number is too long for any setting"]]),
            ("TOML integer past 64 bits", "m.toml", head + "jobs = 0x1FFFFFFFFFFFFFFFF\n", 1,
             [["m.toml:4:8: the number 0x1FFFFFFFFFFFFFFFF is out of range for any setting"]]),
            ("huge TOML float", "m.toml", head + "[compression]\nlevel = 1e999\n", 1,
             [["m.toml:5:9: the number 1e999 is out of range for any setting"]]),
        ]
        for name, file, text, status, lines in cases:
            with self.subTest(name):
                p = self.write(file, text)
                r = run("build", p)
                self.assertFails(r, status)
                got = r.stderr.splitlines()
                self.assertEqual(len(got), len(lines), r.stderr)
                for line, fragments in zip(got, lines):
                    self.assertTrue(line.startswith("tarn: " + self.dir), line)
                    for fragment in fragments:
                        self.assertIn(fragment, line)
                self.assertNotIn("json.exception", r.stderr)
                self.assertFalse(os.path.exists(self.path("o.exe")))
                self.assertFalse(os.path.exists(self.path("o")))

    def test_extract_refuses_escaping_names(self):
        self.fixtures()
        for name in ("../evil.txt", "..\\evil.txt", "/etc/evil", "\\evil", "C:evil",
                     "C:\\evil", "a\\..\\..\\evil"):
            with self.subTest(name):
                # tarn build refuses such a script (the sample runtime would).
                script = f"tarn-script 1\ntarget C:\\T\nfile 11 {name}\n"
                self.assertFails(run("build", "--stub", self.stub, "-o", self.path("e.exe"),
                                     "--runtime", self.runtime, "--script", self.write("s.txt", script),
                                     "--payload", self.payloads[0]), 1, "refusing payload name")
                self.build_refused_script(self.path("e.exe"), script.replace(name, "x" * len(name)),
                                          script, "--payload", self.payloads[0])
                r = run("extract", self.path("e.exe"), "-C", self.path("x"))
                self.assertFails(r, 1, "refusing payload name")
                self.assertFalse(os.path.exists(self.path("evil.txt")))
                self.assertFalse(os.path.exists(self.path("x", "payload")))
                self.assertFalse(os.path.exists(self.path("x", "runtime.dll")))
        # A volume name from the script is a file next to the package, not a path.
        script = "tarn-script 1\ntarget C:\\T\nvolume 20000 ../../x.w02\n"
        self.build_refused_script(self.path("e.exe"), script.replace("../../", "xxxxxx"), script)
        self.assertFails(run("verify", self.path("e.exe")), 1, "refusing volume name", "..")
        self.assertFails(run("extract", self.path("e.exe"), "-C", self.path("x")), 1,
                         "refusing volume name")

    def test_extract_writes_nothing_through_links(self):
        # Links already inside the folder (a folder, a subfolder, a payload
        # file, a launcher member's file): a link where a folder goes is
        # refused (exit 2), one where a file goes is replaced by the file,
        # and nothing lands outside; the folder given with a trailing "/"
        # and as ".": the same.
        self.fixtures()
        os.makedirs(self.path("src", "sub"))
        shutil.copy(self.payloads[0], self.path("src", "sub", "a.txt"))
        self.build("-o", self.path("l.exe"), "--runtime", self.runtime, "--target", "C:\\T",
                   "--payload", self.path("src") + "/", "-q")
        cases = [("payload", True), ("payload/sub", True), ("payload/sub/a.txt", False), ("script.txt", False)]
        for link, is_folder in cases:
            for spelling in ("x", "x/"):
                with self.subTest(link=link, folder=spelling):
                    shutil.rmtree(self.path("x"), True)
                    shutil.rmtree(self.path("outside"), True)
                    os.makedirs(self.path("outside"))
                    target = self.path("outside") if is_folder else self.path("outside", "file")
                    os.makedirs(os.path.dirname(self.path("x", link)), exist_ok=True)
                    os.symlink(target, self.path("x", link))
                    r = run("extract", self.path("l.exe"), "-C", self.path(spelling))
                    if is_folder:
                        self.assertFails(r, 2, "is a link")
                    else:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertFalse(os.path.islink(self.path("x", link)))
                    self.assertEqual(os.listdir(self.path("outside")), [])
        shutil.rmtree(self.path("x"), True)
        r = run("extract", self.path("l.exe"), "-C", ".", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(self.path("payload", "sub", "a.txt")))

    def test_script_faults_the_sample_runtime_refuses(self):
        # build refuses them; verify and inspect report them (the e2e test
        # e2e_run_sample checks the same scripts against the runtime itself).
        # (case, script, its same-length stand-in the tool takes, reason)
        cases = [
            ("second target", "tarn-script 1\ntarget C:\\T\ntarget C:\\U\n",
             "tarn-script 1\ntarget C:\\T\nxarget C:\\U\n", 'line 3 ("target C:\\U"): a second "target"'),
            ("missing target", "tarn-script 1\nfile 5 a.txt\n", "tarn-script 1\ntarget C:\\ab\n",
             "no target line"),
            ("falling volume bases", "tarn-script 1\ntarget C:\\T\nvolume 900 a.w02\nvolume 800 a.w03\n",
             "tarn-script 1\ntarget C:\\T\nvolume 900 a.w02\nvolume 901 a.w03\n",
             'line 4 ("volume 800 a.w03"): the volume\'s base is not above'),
            ("volume-id out of order", "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume-id 3 10 0x1\n",
             "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume-id 2 10 0x1\n",
             'line 4 ("volume-id 3 10 0x1"): the volume-id lines must number the volumes 2, 3, ...'),
            ("volume-id for one volume of two",
             "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume 10 a.w03\nvolume-id 2 10 0x1\n",
             "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume 10 a.w03\nxolume-id 2 10 0x1\n",
             "the script: the volume-id lines must number"),
            ("volume-id of length 0", "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume-id 2 0 0x1\n",
             "tarn-script 1\ntarget C:\\T\nvolume 9 a.w02\nvolume-id 2 1 0x1\n", "the volume-id lines"),
            ("command-when-silent with a value", "tarn-script 1\ntarget C:\\T\ncommand-when-silent 1\n",
             "tarn-script 1\ntarget C:\\T\nxommand-when-silent 1\n", '"command-when-silent" takes no value'),
        ]
        self.fixtures()
        for case, script, taken, reason in cases:
            with self.subTest(case):
                if os.path.exists(self.path("r.exe")):
                    os.remove(self.path("r.exe"))
                r = run("build", "--stub", self.stub, "-o", self.path("r.exe"), "--runtime", self.runtime,
                        "--script", self.write("s.txt", script))
                self.assertFails(r, 1, reason, "the sample runtime refuses the script")
                self.assertFalse(os.path.exists(self.path("r.exe")))
                self.build_refused_script(self.path("r.exe"), taken, script)
                self.assertFails(run("verify", self.path("r.exe")), 1, reason)
                self.assertFails(run("inspect", self.path("r.exe")), 1, reason)
                j = json.loads(run("inspect", "--json", self.path("r.exe")).stdout)
                self.assertEqual(j["script"]["verdict"], "refused")
                self.assertIn(reason, j["script"]["problem"])

    def test_path_limits_count_utf16_units(self):
        # 200 two-byte characters are 400 bytes of UTF-8 and 200 units of
        # UTF-16, which the sample runtime counts; 130 four-byte ones are 260.
        self.fixtures()
        self.build("-o", self.path("ok.exe"), "--runtime", self.runtime, "--target", "C:\\" + "é" * 200,
                   "--payload", self.payloads[0] + "=" + "ü" * 50 + ".txt", "-q")
        r = run("build", "--stub", self.stub, "-o", self.path("no.exe"), "--runtime", self.runtime,
                "--target", "C:\\" + "\U0001F600" * 130, "--payload", self.payloads[0])
        self.assertFails(r, 2, "the target folder has 263 characters")
        r = run("build", "--stub", self.stub, "-o", self.path("no.exe"), "--runtime", self.runtime,
                "--target", "C:\\T", "--payload", os.fsdecode(self.payloads[0].encode() + b"=a\xff.txt"))
        self.assertFails(r, 2, "not UTF-8")

    def test_usage_errors(self):
        self.assertFails(run("inspect"), 2, "PKG")
        self.assertFails(run("build", "--level", "13"), 2, "--level")
        self.assertFails(run("frobnicate"), 2)
        for command in ("build", "inspect", "verify", "extract", "inflate"):
            r = run(command, "--help")
            self.assertEqual(r.returncode, 0)
            self.assertIn("Usage", r.stdout)


class HostilePackages(ToolTest):
    """Packages that `tarn build` accepts but that once made the reading
    commands stumble: texts and file names that are not UTF-8, names at the
    length limit, a payload named as another one's folder."""

    def test_texts_and_file_names_that_are_not_utf8(self):
        self.fixtures()
        # The build reads options as UTF-8: other bytes are refused, named.
        e_acute = os.fsdecode(b"caf\xe9")  # Windows-1252, not UTF-8
        for option, fragments in (("--title", ["the title is not UTF-8", "0xE9"]),
                                  ("--message", ["the message is not UTF-8", "0xE9"]),
                                  ("--face", ["must be ASCII"])):
            self.assertFails(run("build", "--stub", self.stub, *self.common_args(), option, e_acute),
                             2, *fragments)
        # A package made elsewhere may hold any bytes: put in place of a
        # title or message of the same length.
        cases = [
            # name, charset, JSON path of the text, bytes, as shown
            ("a byte code page 1252 leaves out", 0, ("title",), b"caf\x81", "caf\\x81"),
            ("non-ASCII under the default charset", 1, ("title",), b"caf\xe9", "caf\\xE9"),
            ("a cut double-byte character", 128, ("message",), b"OK \x93", "OK \\x93"),
            ("the face", 0, ("font", "face"), b"Ari\xffl", "Ari\u00ffl"),
            ("file name", 0, ("file",), None, None),
        ]
        for name, charset, key, raw, shown in cases:
            with self.subTest(name):
                out = os.fsdecode(b"\xff.exe") if raw is None else "pkg.exe"
                pkg = self.path(out)
                self.build(*self.common_args(out), "--charset", str(charset), "--face", "Arial",
                           "--title", "cafe", "--message", "OK !")
                if raw is not None:
                    data = bytearray(read(pkg))
                    old = {"title": b"\0cafe\0", "message": b"\0OK !\0", "face": b"Arial\0"}[key[-1]]
                    at = data.index(old, DATA_OFFSET + 92 - 1)
                    start = at + (0 if key[-1] == "face" else 1)
                    data[start:start + len(raw)] = raw
                    with open(pkg, "wb") as f:
                        f.write(data)
                r = run("inspect", "--json", pkg)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                j = json.loads(r.stdout)
                *parent, leaf = key
                for k in parent:
                    j = j[k]
                if raw is None:
                    self.assertTrue(j[leaf].endswith("\\xFF.exe"), j[leaf])
                else:
                    self.assertEqual(j[leaf], shown)
                    if "\\x" in shown:
                        self.assertEqual(bytes.fromhex(j[leaf + "_bytes"]), raw)
                    else:
                        self.assertNotIn(leaf + "_bytes", j)
                r = run("inspect", pkg)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if raw is not None:
                    self.assertIn('"%s"' % shown, r.stdout)
                r = run("verify", pkg)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if raw is not None and "\\x" in shown and leaf != "face":
                    self.assertIn("note: bytes its code page does not define", r.stdout)
                os.remove(pkg)
        # A text that is valid UTF-8 is shown as it is, with no bytes beside it.
        self.build(*self.common_args(), "--title", "Größe – 1.0")
        j = json.loads(run("inspect", "--json", self.path("pkg.exe")).stdout)
        self.assertEqual(j["title"], "Größe – 1.0")
        self.assertNotIn("title_bytes", j)
        # Every error names the file, also when its name is not UTF-8.
        bad = self.write(os.fsdecode(b"\xfe.exe"), b"MZ" + bytes(100))
        for args in (["inspect"], ["inspect", "--json"], ["verify"]):
            r = run(*args, bad)
            self.assertFails(r, 1, os.fsdecode(b"\xfe.exe"), "truncated or not a package")
            self.assertEqual(r.stdout, "")

    def test_names_up_to_the_length_limit(self):
        self.fixtures()
        cases = [
            # names whose last part (246 to 254 bytes) once passed 255 with the
            # suffix of extract's temporary name; C:\T and the name fill 259
            "n" * 246,
            "n" * 250 + ".txt",
            "d\\" + "n" * 252,
        ]
        for name in cases:
            with self.subTest(len(name.split("\\")[-1])):
                self.build("-o", self.path("long.exe"), "--runtime", self.runtime,
                           "--target", "C:\\T", "--payload", f"{self.payloads[2]}={name}")
                self.assertEqual(run("verify", self.path("long.exe")).returncode, 0)
                out = self.path("x")
                r = run("extract", self.path("long.exe"), "-C", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                written = os.path.join(out, "payload", *name.split("\\"))
                self.assertEqual(read(written), read(self.payloads[2]))
                self.assertEqual(os.listdir(os.path.dirname(written)), [os.path.basename(written)])
                shutil.rmtree(out)
        # One byte more cannot be a file name: refused before anything is
        # written (the sample runtime's path limit refuses it first, and so
        # does tarn build; the package comes with a stand-in line).
        script = "tarn-script 1\ntarget C:\\T\nfile 15 %s\n" % ("n" * 256)
        self.build_refused_script(self.path("e.exe"), script.replace("file", "xxxx"), script,
                                  "--payload", self.payloads[0])
        self.assertFails(run("extract", self.path("e.exe"), "-C", self.path("x")), 1,
                         "e.exe", "256 characters", "259")
        self.assertFalse(os.path.exists(self.path("x", "runtime.dll")))

    def test_a_payload_named_as_another_ones_folder(self):
        self.fixtures()
        hello = self.payloads[0]  # 6 bytes: one stored block of 5 + 6 bytes and a CRC
        cases = [
            # names, whether one is the other's folder
            (["a", "a\\b"], True),
            (["a\\b\\c", "x", "a\\b"], True),
            (["Docs", "docs\\read.me"], True),
            (["a", "ab\\c", "a.txt"], False),
            (["a\\b", "a\\c"], False),
        ]
        for names, clash in cases:
            with self.subTest(names):
                payloads = [a for n in names for a in ("--payload", f"{hello}={n}")]
                r = run("build", "--stub", self.stub, "-o", self.path("t.exe"), "--runtime",
                        self.runtime, "--target", "C:\\T", *payloads)
                if clash:
                    self.assertFails(r, 2, "needs", "as a folder")
                    self.assertFalse(os.path.exists(self.path("t.exe")))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                # The same names in a script given as is: verify reports them,
                # extract refuses them before it writes anything.
                script = self.write("s.txt", "tarn-script 1\ntarget C:\\T\n" +
                                    "".join(f"file 15 {n}\n" for n in names))
                self.build("-o", self.path("s.exe"), "--runtime", self.runtime, "--script",
                           script, "--level", "0", *payloads)
                r = run("verify", self.path("s.exe"))
                out = self.path("x")
                x = run("extract", self.path("s.exe"), "-C", out)
                if clash:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertRegex(r.stdout, r"names .*FAILED \(payload \d .* as a folder")
                    self.assertFails(x, 1, "s.exe", "refusing the payload names")
                    self.assertEqual(os.listdir(out) if os.path.exists(out) else [], [])
                else:
                    self.assertEqual(r.returncode, 0, r.stdout)
                    self.assertEqual(x.returncode, 0, x.stderr)
                shutil.rmtree(out, True)


class ExitStatus(ToolTest):
    """Every command keeps to one rule: 0 success, 1 a fault in the package
    (or the member, manifest or other input it reads), 2 bad arguments or a
    file that cannot be read or written."""

    def test_every_command(self):
        self.fixtures()
        self.build(*self.common_args("good.exe"), "--splash", self.splash)
        good = self.path("good.exe")
        data = read(good)
        runtime = tarnpkg.read_package(good)["members"][2]
        flipped = bytearray(data)
        flipped[runtime.offset + runtime.stored // 2] ^= 0xFF
        damaged = self.write("damaged.exe", bytes(flipped))
        truncated = self.write("truncated.exe", data[:runtime.offset + 10])
        script = self.write("s.txt", "tarn-script 1\ntarget C:\\T\nfile 15 a\nfile 15 a\\b\n")
        self.build("-o", self.path("clash.exe"), "--runtime", self.runtime, "--script", script,
                   "--level", "0", "--payload", self.payloads[0], "--payload", self.payloads[0])
        clash = self.path("clash.exe")
        member = self.write("m.bin", zlib.compress(b"abc")[2:-4] + struct.pack("<I", zlib.crc32(b"abc")))
        bad_member = self.write("bad.bin", b"\xff" * 20)
        missing = self.path("missing.exe")
        folder = self.path("folder")
        os.makedirs(folder)
        x = self.path("x")
        build = ["build", "--stub", self.stub, *self.common_args("out.exe")]
        cases = [
            # command line, expected status
            (build, 0),
            (build + ["--level", "99"], 2),
            (build + ["--runtime", missing], 2),
            (build + ["--runtime", folder], 2),
            (build + ["--runtime", self.payloads[0]], 1),  # not a DLL
            (build + ["--splash", self.payloads[2]], 1),   # not a .bmp
            (["build", self.write("bad.json", "{")], 1),
            (["build", missing + ".json"], 2),
            (["build", "--stub", self.stub, *self.common_args("o/out.exe")], 2),  # no such folder
            (build + ["-o", self.path("out.w02")], 2),  # its own second volume's name
        ]
        for inspect in (["inspect"], ["inspect", "--json"]):
            cases += [
                (inspect + [good], 0),
                (inspect + [good, "--frobnicate"], 2),
                (inspect + [missing], 2),
                (inspect + [folder], 2),
                (inspect + [damaged], 1),
                (inspect + [truncated], 1),
            ]
        for command, extra in (("verify", []), ("extract", ["-C", x])):
            cases += [
                ([command, good, *extra], 0),
                ([command, good, *extra, "--frobnicate"], 2),
                ([command, missing, *extra], 2),
                ([command, folder, *extra], 2),
                ([command, good, missing, *extra], 2),  # a volume named that is not there
                ([command, good, *extra, "--manifest", missing], 2),
                ([command, damaged, *extra], 1),
                ([command, truncated, *extra], 1),
                ([command, clash, *extra], 1),
            ]
        cases += [
            (["extract", good, "-C", self.payloads[0]], 2),  # the folder is a file
            (["inflate", member], 0),
            (["inflate", member, "--raw", "--framed"], 2),
            (["inflate", missing], 2),
            (["inflate", folder], 2),
            (["inflate", bad_member], 1),
        ]
        for args, status in cases:
            with self.subTest(" ".join(os.path.basename(a) for a in args)):
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                if status == 2 or status and args[0] != "inflate":  # inflate's verdict: stdout
                    self.assertTrue(r.stderr.startswith("tarn: "), r.stderr)
                shutil.rmtree(x, True)

    def test_outputs_that_cannot_be_written(self):
        """A write that fails (here: past the process's file size limit,
        RLIMIT_FSIZE, with SIGXFSZ ignored) exits 2 and leaves no file."""
        self.fixtures()
        self.build(*self.common_args("good.exe"), "--level", "0")
        x = self.path("x")
        data = read(self.payloads[2])
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        member = self.write("m.bin", c.compress(data) + c.flush() + struct.pack("<I", zlib.crc32(data)))
        # Two nearly equal payloads: verify keeps the first one's bytes in a
        # temporary file to add the second's difference to.
        base = os.urandom(100000)
        near = bytearray(base)
        near[5000] ^= 1
        self.build("-o", self.path("like.exe"), "--runtime", self.runtime, "--target", "C:\\T",
                   "--payload", self.write("v1.dll", base), "--payload", self.write("v2.dll", bytes(near)))
        entries = tarnpkg.read_package(self.path("like.exe"))["script"]["entries"]
        self.assertIn("like", [key for key, _, _ in entries])

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (60000, 60000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        cases = [
            ["build", "--stub", self.stub, *self.common_args("out.exe"), "--level", "0"],
            ["build", "--stub", self.stub, *self.common_args("out.exe"), "--level", "0",
             "--split", "40000"],
            ["extract", self.path("good.exe"), "-C", x],
            ["inflate", member, "-o", self.path("out.bin")],
            ["verify", self.path("like.exe")],
        ]
        for args in cases:
            with self.subTest(" ".join([args[0]] + [os.path.basename(a) for a in args[1:]][-3:])):
                r = subprocess.run([TARN, *args], capture_output=True, text=True, timeout=60,
                                   preexec_fn=limited)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertRegex(r.stderr, r"^tarn: .*(cannot write|File too large)")
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith(("out.", ".tarn-"))], [])
                if os.path.isdir(x):
                    self.assertEqual([f for _, _, fs in os.walk(x) for f in fs if f.startswith(".tarn-")], [])
                shutil.rmtree(x, True)


class Inflate(ToolTest):
    """tarn inflate on single members through the stub's decoder."""

    def member(self, data, framed=False, damage=None):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        deflate = c.compress(data) + c.flush()
        crc = zlib.crc32(data)
        if framed:
            blob = tarnpkg.framed_member(b"dir/file.txt", data, deflate, date=0x21)
        else:
            blob = deflate + struct.pack("<I", crc)
        if damage == "crc":
            blob = blob[:-4] + struct.pack("<I", crc ^ 0x80) if not framed else \
                blob[:14] + struct.pack("<I", crc ^ 0x80) + blob[18:]
        elif damage == "truncated":
            blob = blob[:len(blob) // 2]
        return blob, deflate, crc

    def parse(self, line):
        return dict(f.split("=") for f in line.split())

    def test_members(self):
        data = b"".join(b"%d\n" % i for i in range(30000))
        crc = "%08x" % zlib.crc32(data)
        cases = [
            # name, framed, damage, status, fields
            ("plain", False, None, 0, dict(result="0", errorcode="0", bytes=str(len(data)),
                                          crc=crc, stored=crc)),
            ("framed", True, None, 0, dict(errorcode="0", crc=crc, stored=crc)),
            ("crc mismatch", False, "crc", 1,
             dict(result="0", errorcode="2", crc=crc, stored="%08x" % (zlib.crc32(data) ^ 0x80))),
            ("framed crc mismatch", True, "crc", 1, dict(errorcode="2", crc=crc)),
            ("truncated", False, "truncated", 1, dict(errorcode="2", stored="none")),
        ]
        for name, framed, damage, status, fields in cases:
            with self.subTest(name):
                blob, _, _ = self.member(data, framed, damage)
                p = self.write("m.bin", blob)
                r = run("inflate", p, *(["--framed"] if framed else []))
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                got = self.parse(r.stdout)
                self.assertEqual(list(got), ["result", "errorcode", "cancel", "bytes", "crc",
                                             "stored"])
                for key, value in fields.items():
                    self.assertEqual(got[key], value, key)

    def test_raw_and_output_file(self):
        data = os.urandom(70000) + bytes(70000)
        _, deflate, crc = self.member(data)
        p = self.write("raw.bin", deflate)
        out = self.path("out.bin")
        r = run("inflate", "--raw", p, "-o", out)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.parse(r.stdout)["stored"], "none")
        self.assertEqual(self.parse(r.stdout)["crc"], "%08x" % crc)
        self.assertEqual(read(out), data)
        r = run("inflate", "--raw", self.write("cut.bin", deflate[:1000]))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.parse(r.stdout)["stored"], "none")

    def test_raw_is_judged_on_the_deflate_data_alone(self):
        # Whatever follows the final block, however long, is never read as
        # data; 40,000 bytes take the decoder's last refill into them.
        small = b"a short stream"
        large = os.urandom(50000) + bytes(60000)
        for data in (small, large):
            _, deflate, crc = self.member(data)
            for n in (1, 7, 40000):
                with self.subTest(decoded=len(data), after=n):
                    after = bytes((i * 37 + 11) & 0xFF for i in range(n))
                    p = self.write("raw.bin", deflate + after)
                    out = self.path("out.bin")
                    r = run("inflate", "--raw", p, "-o", out)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    got = self.parse(r.stdout)
                    self.assertEqual((got["result"], got["errorcode"], got["crc"]),
                                     ("0", "0", "%08x" % crc))
                    self.assertEqual(read(out), data)

    def test_counted_bytes_flag_and_bad_arguments(self):
        blob, _, _ = self.member(b"abc")
        p = self.write("m.bin", blob)
        self.assertEqual(run("inflate", p, "--flags", "0x10000").returncode, 0)
        self.assertFails(run("inflate", self.path("none.bin")), 2, "none.bin", "not found")
        self.assertFails(run("inflate", p, "--raw", "--framed"), 2, "exclude")
        self.assertFails(run("inflate", p, "--raw", "--flags", "0x100"), 2, "exclude")
        framed, _, _ = self.member(b"abc", framed=True)
        f = self.write("f.bin", framed)
        self.assertEqual(run("inflate", f, "--flags", "0x100").returncode, 0)  # bit 8: framed
        self.assertEqual(run("inflate", f).returncode, 1)  # read as plain, it is garbage
        self.assertFails(run("inflate", p, "-o", self.path("no", "such", "dir")), 2, "cannot create")
        self.assertFails(run("inflate"), 2)


if __name__ == "__main__":
    unittest.main(verbosity=1)
