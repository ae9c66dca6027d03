#!/usr/bin/env python3
"""tarn build as package authors use it: payload folders and patterns, names
that collide on Windows, texts in any language, splash pictures of every
kind (made with ImageMagick, as authors make them), and the listings of
build -v, inspect and verify.

    python3 test_authoring.py Payloads|Texts|Splash|Listing|Manifests
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

import tarnpkg
from tarnpkg import DATA_OFFSET, read
from test_tool import ToolTest, run

CONVERT = shutil.which("convert")


def script_names(pkg):
    """The payload names of the sample runtime's script, as UTF-8 text."""
    return [n.encode("latin-1").decode("utf-8") for _, n in pkg["script"]["files"]]


class Payloads(ToolTest):
    """Folders, patterns and their order; collisions; the list an option
    replaces; a target that must be absolute; a package without payloads."""

    def tree(self):
        self.fixtures()
        # Written in no particular order: the package's order is the names'.
        for name, data in [("app/zeta.txt", "z"), ("app/bin/tool.exe", "MZ"),
                           ("app/Änderungen – Übersicht.txt", "ä"), ("app/doc/guide.txt", "g"),
                           ("app/doc/notes.md", "n"), ("app/.hidden", "h"), ("app/bin/lib.dll", "L")]:
            self.write(name, data)
        os.makedirs(self.path("app", "empty"))

    def build_names(self, *args, manifest=None):
        # One member per file (no solid groups), so that the script lists
        # the files in their order.
        base = ["-o", self.path("p.exe"), "--stub", self.stub, "--runtime", self.runtime,
                "--target", r"C:\App", "--solid", "0"]
        r = run("build", *([manifest] if manifest else []), *base, *args, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return script_names(tarnpkg.read_package(self.path("p.exe"))), r

    def test_folders_and_patterns(self):
        self.tree()
        cases = [
            # payload arguments, names in the script
            (["app"], [".hidden", "bin\\lib.dll", "bin\\tool.exe", "doc\\guide.txt", "doc\\notes.md",
                       "zeta.txt", "Änderungen – Übersicht.txt"]),
            (["app=My App"], ["My App\\.hidden", "My App\\bin\\lib.dll", "My App\\bin\\tool.exe",
                              "My App\\doc\\guide.txt", "My App\\doc\\notes.md", "My App\\zeta.txt",
                              "My App\\Änderungen – Übersicht.txt"]),
            (["app/*.txt"], ["zeta.txt", "Änderungen – Übersicht.txt"]),
            (["app/**/*.md", "app/bin/*=tools"], ["doc\\notes.md", "tools\\lib.dll", "tools\\tool.exe"]),
            (["app/?nderungen*"], ["Änderungen – Übersicht.txt"]),
            ([os.path.join(self.dir, "app", "doc")], ["guide.txt", "notes.md"]),
        ]
        for payloads, names in cases:
            with self.subTest(payloads):
                args = []
                for p in payloads:
                    args += ["--payload", p]
                got, r = self.build_names(*args)
                self.assertEqual(got, names)
        # An empty folder in the tree, or one given under a name, is a
        # "folder" line of the script; nothing left out.
        for payloads, folders in [(["app"], ["empty"]), (["app=My App"], ["My App\\empty"]),
                                  (["app/doc", "app/empty=var\\log"], ["var\\log"]),
                                  (["app/empty=a", "app/empty=b/c"], ["a", "b\\c"])]:
            with self.subTest(payloads):
                args = [a for p in payloads for a in ("--payload", p)]
                _, r = self.build_names(*args)
                self.assertNotIn("holds no file", r.stderr)
                self.assertEqual(tarnpkg.read_package(self.path("p.exe"))["script"]["folders"], folders)

    def test_manifest_entries_and_the_options_that_replace_them(self):
        self.tree()
        manifest = self.write("m.json", json.dumps({
            "payloads": ["app/doc", {"file": "app/bin/*.exe", "name": "bin"}, "app/zeta.txt"],
            "sizes": {"3": 7, "4": 8}}))
        names, _ = self.build_names(manifest=manifest)
        self.assertEqual(names, ["guide.txt", "notes.md", "bin\\tool.exe", "zeta.txt"])
        # An option given replaces the manifest's list, it does not add to it.
        names, _ = self.build_names("--payload", "app/zeta.txt", "--size", "4=9", manifest=manifest)
        self.assertEqual(names, ["zeta.txt"])
        self.assertEqual(tarnpkg.read_package(self.path("p.exe"))["sizes"][3:5], [0, 9])
        # An explicit empty list is a package without payloads, as is
        # --no-payloads; no payloads at all is refused.
        empty = self.write("e.json", json.dumps({"payloads": []}))
        self.assertEqual(self.build_names(manifest=empty)[0], [])
        self.assertEqual(self.build_names("--no-payloads", manifest=manifest)[0], [])
        r = run("build", "-o", self.path("q.exe"), "--stub", self.stub, "--runtime", self.runtime,
                "--target", r"C:\App")
        self.assertFails(r, 2, "no payloads", "--no-payloads")

    def test_refusals(self):
        self.tree()
        self.write("case/A.TXT", "1")
        self.write("CASE/a.txt", "2")
        self.write("file/doc", "3")
        cases = [
            # name, arguments, message fragments
            ("names differing in case", ["--payload", "case", "--payload", "CASE"],
             ['"A.TXT"', '"a.txt"', "one file on Windows, which ignores case"]),
            ("umlauts differing in case", ["--payload", "app/zeta.txt=x/ä.txt", "--payload",
                                           "app/doc/guide.txt=X\\Ä.TXT"], ["one file on Windows"]),
            ("a file and a folder of one name", ["--payload", "file/doc", "--payload", "app/doc=DOC"],
             ['needs "doc" as a folder', "is a file of that name"]),
            ("the same name twice", ["--payload", "app/zeta.txt", "--payload", "app/zeta.txt"],
             ['"zeta.txt"', "is given again"]),
            ("pattern without a match", ["--payload", "app/*.pdf"], ['"app/*.pdf" matches no file']),
            ("empty folder without a name", ["--payload", "app/empty"], ["holds no file"]),
            ("an empty folder named as a file", ["--payload", "app/zeta.txt=z", "--payload", "app/empty=Z"],
             ['is named "z", the name of an empty folder the package creates']),
            ("an empty folder with a device name", ["--payload", "app/empty=logs/con"],
             ['cannot create the folder "logs\\con"', "device"]),
        ]
        for name, args, fragments in cases:
            with self.subTest(name):
                r = run("build", "-o", self.path("p.exe"), "--stub", self.stub, "--runtime",
                        self.runtime, "--target", r"C:\App", *args, cwd=self.dir)
                self.assertFails(r, 2, *fragments)
                self.assertFalse(os.path.exists(self.path("p.exe")))
        targets = [
            ("relative", "App", True),
            ("dot", ".\\App", True),
            ("drive-relative", "C:App", True),
            ("root of the current drive", "\\App", True),
            ("drive", "D:\\App", False),
            ("forward slash", "C:/App", False),
            ("share", "\\\\server\\share\\App", False),
            ("environment variable", "%ProgramFiles%\\App", False),
            ("environment variable, local", "%LOCALAPPDATA%\\Programs\\App", False),
        ]
        for name, target, refused in targets:
            with self.subTest(name):
                r = run("build", "-o", self.path("t.exe"), "--stub", self.stub, "--runtime",
                        self.runtime, "--target", target, "--payload", self.payloads[0])
                if refused:
                    self.assertFails(r, 2, "is relative", "C:\\App", "%ProgramFiles%\\App")
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)


class Texts(ToolTest):
    """The title and the message in the font charset's code page."""

    def test_texts_reach_the_package_in_the_code_page(self):
        self.fixtures()
        cases = [
            # charset, title, its bytes in the package
            (0, "Éditeur Exemple 1.0 – Größe", "Éditeur Exemple 1.0 – Größe".encode("cp1252")),
            (238, "Instalátor – Őrző", "Instalátor – Őrző".encode("cp1250")),
            (204, "Установка", "Установка".encode("cp1251")),
            (128, "インストール", "インストール".encode("cp932")),
            (1, "Plain ASCII", b"Plain ASCII"),
        ]
        for charset, title, raw in cases:
            with self.subTest(charset=charset):
                self.build(*self.common_args(), "--charset", str(charset), "--title", title,
                           "--message", title)
                pkg = tarnpkg.read_package(self.path("pkg.exe"))
                self.assertEqual((pkg["title"], pkg["message"]), (raw, raw))
                j = json.loads(run("inspect", "--json", self.path("pkg.exe")).stdout)
                self.assertEqual((j["title"], j["message"]), (title, title))
                self.assertNotIn("title_bytes", j)
                text = run("inspect", self.path("pkg.exe")).stdout
                self.assertIn('title         "%s"' % title, text)
                r = run("verify", self.path("pkg.exe"))
                self.assertIn("charset %d" % charset, r.stdout)
                self.assertEqual(r.returncode, 0, r.stdout)

    def test_what_a_code_page_cannot_hold(self):
        self.fixtures()
        cases = [
            # options, message fragments
            (["--title", "Őrző"], ["U+0150 'Ő'", "code page 1252 of charset 0 (ANSI", "238 (Eastern European)"]),
            (["--charset", "204", "--message", "Größe"], ["the message has U+00F6", "1251"]),
            (["--charset", "1", "--title", "Größe"], ["charset 1 (default)", "must be ASCII",
                                                     "0 (ANSI)"]),
            (["--charset", "255", "--title", "Größe"], ["charset 255 (OEM)", "must be ASCII"]),
            (["--title", "😀"], ["U+1F600", "no charset's code page holds it"]),
            (["--face", "ＭＳ ゴシック"], ["font face", "must be ASCII"]),
        ]
        for options, fragments in cases:
            with self.subTest(options):
                self.assertFails(run("build", "--stub", self.stub, *self.common_args(), *options), 2,
                                 *fragments)
                self.assertFalse(os.path.exists(self.path("pkg.exe")))


def draw_dib(dib):
    """(width, height, bits, rows of (r, g, b), top row first) of a packed
    bitmap as the stub draws it: 40-byte header, full colour table, bottom-up."""
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", dib)
    assert (size, planes, compression) == (40, 1, 0) and height > 0, (size, height, compression)
    colours = 1 << bits if bits <= 8 else 0
    table = [tuple(dib[40 + 4 * i:40 + 4 * i + 3][::-1]) for i in range(colours)]
    stride = (width * bits + 31) // 32 * 4
    bits_at = 40 + 4 * colours
    assert len(dib) == bits_at + stride * height, "exactly the header, table and rows"
    rows = []
    for y in range(height):
        row = dib[bits_at + stride * (height - 1 - y):][:stride]
        if bits == 24:
            rows.append([tuple(row[3 * x:3 * x + 3][::-1]) for x in range(width)])
        else:
            rows.append([table[(row[x * bits // 8] >> (8 - bits - x * bits % 8)) & ((1 << bits) - 1)]
                         for x in range(width)])
    return width, height, bits, table, rows


def magick(*args):
    subprocess.run([CONVERT, *args], check=True, timeout=60)


def magick_rgb(path, background="black"):
    """The picture as ImageMagick shows it over `background`: rows of (r, g, b)."""
    size = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.run([CONVERT, path + "[0]", "-background", background, "-flatten",
                          "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return [[tuple(raw[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]


class Splash(ToolTest):
    """Pictures as authors make them, each drawn as the file shows."""

    def setUp(self):
        tarnpkg.require_convert(self, CONVERT)
        super().setUp()

    def splash_of(self, picture, *options):
        r = self.build(*self.common_args(), "--splash", picture, *options)
        return draw_dib(tarnpkg.read_package(self.path("pkg.exe"))["members"][0].data), r

    def test_every_kind_of_picture(self):
        self.fixtures()
        # A logo with a transparent corner, a soft gradient and hard edges.
        logo = self.path("logo.png")
        magick("-size", "120x48", "gradient:#204080-#f0c020", "-fill", "white", "-draw",
               "rectangle 10,10 50,30", "-alpha", "set", "-channel", "A", "-fx",
               "i<16&&j<16 ? 0 : (i<32&&j<16 ? 0.5 : 1)", "+channel", logo)
        few = self.path("few.png")
        magick("-size", "64x40", "xc:#102030", "-fill", "#c0ffee", "-draw", "rectangle 4,4 30,20",
               "-fill", "red", "-draw", "circle 48,20 56,20", "+antialias", few)
        made = {
            "PNG with alpha": logo,
            "BMP with bit fields and alpha (convert logo.png logo.bmp)": ("logo.bmp", [logo]),
            "BMP RLE8 (-colors 256 -compress RLE)": ("rle.bmp", [few, "-colors", "256", "-compress",
                                                                  "RLE", "BMP3:"]),
            "BMP of 4 bits with a version-5 header": ("few.bmp", [few]),
            "BMP of 24 bits (BMP3)": ("logo24.bmp", [logo, "-alpha", "off", "BMP3:"]),
            "BMP with the OS/2 core header (BMP2)": ("core.bmp", [few, "BMP2:"]),
            "GIF": ("logo.gif", [logo]),
            "GIF interlaced": ("lace.gif", [few, "-interlace", "GIF"]),
            "JPEG": ("photo.jpg", [logo, "-quality", "92"]),
            "JPEG progressive, grey": ("grey.jpg", [logo, "-colorspace", "Gray", "-interlace", "JPEG"]),
        }
        for name, how in made.items():
            with self.subTest(name):
                if isinstance(how, tuple):
                    out, args = how
                    target = self.path(out)
                    if args[-1].endswith(":"):
                        magick(*args[:-1], args[-1] + target)
                    else:
                        magick(*args, target)
                else:
                    target = how
                (w, h, bits, table, rows), _ = self.splash_of(target, "--splash-background", "0,0,0")
                expected = magick_rgb(target)
                self.assertEqual((w, h), (len(expected[0]), len(expected)))
                # ImageMagick composes alpha at 16 bits, the build at 8.
                tolerance = 3 if "JPEG" in name else 1
                worst = max(abs(a - b) for er, gr in zip(expected, rows) for e, g in zip(er, gr)
                            for a, b in zip(e, g))
                self.assertLessEqual(worst, tolerance, f"{name}: off by {worst}")

    def test_palette_or_true_colour_and_the_gradient(self):
        self.fixtures()
        few = self.path("few.png")
        magick("-size", "64x40", "xc:#102030", "-fill", "#c0ffee", "-draw", "rectangle 4,4 30,20", few)
        many = self.path("many.png")
        magick("-size", "256x64", "gradient:red-blue", "-attenuate", "0.3", "+noise", "Uniform", many)
        gradient = ["--gradient", "0,0,255,0,0,-255"]
        # Few colours: 8 bits, and the background bands take the first 96
        # entries, which the stub paints them with while the splash's
        # palette is selected.
        (w, h, bits, table, rows), _ = self.splash_of(few, *gradient)
        self.assertEqual(bits, 8)
        self.assertEqual(table[:96], [(0, 0, 255 - 255 * i // 95) for i in range(96)])
        self.assertEqual({c for row in rows for c in row}, {(0x10, 0x20, 0x30), (0xc0, 0xff, 0xee)})
        # Many colours: 24 bits, unless reduced.
        self.assertEqual(self.splash_of(many)[0][2], 24)
        (w, h, bits, table, rows), _ = self.splash_of(many, "--splash-colors", "64", *gradient)
        self.assertEqual(bits, 8)
        self.assertLessEqual(len({c for row in rows for c in row}), 64)
        self.assertFails(run("build", "--stub", self.stub, *self.common_args(), "--splash", many,
                             "--splash-colors", "200"), 2, "at most 160")
        # A larger picture is warned about, naming the screens it misses.
        big = self.path("big.png")
        magick("-size", "1920x1080", "xc:navy", big)
        _, r = self.splash_of(big)
        self.assertIn("does not fit on screens of 640x480, 800x600, 1024x768", r.stderr)


class Listing(ToolTest):
    """What is inside: build -v, inspect (text and JSON), verify's columns."""

    def test_every_payload_is_listed(self):
        self.fixtures()
        long_name = "documentation\\" + "a rather long file name, longer than any column" + ".txt"
        other = self.write("other.txt", "".join(f"other line {i}\n" for i in range(30000)))
        args = self.common_args() + ["--payload", f"{other}={long_name}"]
        r = self.build(*args, "-v", "--split", "200000", "--solid", "0")
        lines = r.stdout.splitlines()
        written = [l for l in lines if l.startswith("  payload ")]
        self.assertEqual(len(written), 5 + 5, "each payload as written, then in the summary")
        self.assertIn(f'"{long_name}" from {other}', r.stdout)
        self.assertIn("continues in pkg.w02", r.stdout)
        self.assertTrue(lines[0].startswith("writing "), lines[0])

        j = json.loads(run("inspect", "--json", self.path("pkg.exe")).stdout)
        listed = j["payloads"]["layout"]
        self.assertEqual([p["name"] for p in listed],
                         [os.path.basename(p) for p in self.payloads] + [long_name])
        pkg = tarnpkg.read_package(self.path("pkg.exe"), [self.path("pkg.w02")])
        for entry, member in zip(listed, pkg["members"][3:]):
            self.assertEqual((entry["stored"], entry["decoded"]), (member.stored, len(member.data)))
        text = run("inspect", self.path("pkg.exe")).stdout
        self.assertIn(long_name, text)
        row = [l for l in text.splitlines() if long_name in l][0]
        self.assertIn(f"decoded {len(read(other)):10d}", row)

        out = run("verify", self.path("pkg.exe")).stdout.splitlines()
        rows = [l for l in out if l.startswith(("payload ", "script ", "runtime ", "volume "))]
        # One column for every name: "stored" stands at the same place in each.
        at = {l.index("stored") for l in rows if "stored" in l}
        self.assertEqual(len(at), 1, "\n".join(rows))
        self.assertGreater(at.pop(), len(long_name))


    def test_verbose_listing_names_what_each_member_holds(self):
        """build -v names, member by member, the payloads each holds (the
        files of a group, the file a piece continues) and then each copy,
        as the package's own script says, for every way of packing."""
        self.fixtures()
        copy = self.write("copy.txt", b"hello\n")
        for packing in ([], ["--piece", "40000"], ["--solid", "0"], ["--solid", "0", "--piece", "70000"]):
            with self.subTest(packing=packing):
                args = self.common_args() + ["--payload", copy] + packing
                lines = self.build(*args, "-v").stdout.splitlines()
                listing = lines[1:lines.index(next(l for l in lines if l.startswith(self.path("pkg.exe"))))]
                listed, copies = [], []
                for line in listing:
                    names = re.findall(r'"([^"]*)" from ', line)
                    if line.startswith("  copy "):
                        copies += names
                    elif "@" in line:
                        listed.append(names)
                    elif names:  # a file of the group above
                        listed[-1] += names
                script = tarnpkg.read_package(self.path("pkg.exe"))["script"]["entries"]
                expected, last = [], None
                for key, _, name in script:
                    if key == "file":
                        expected.append([name])
                        last = name
                    elif key == "piece":
                        expected.append([last])
                    elif key == "group":
                        expected.append([])
                    elif key == "in":
                        expected[-1].append(name)
                self.assertEqual(listed[3:], expected, "\n".join(listing))
                self.assertEqual(copies, [n for k, _, n in script if k == "same"])
                self.assertEqual(copies, ["copy.txt"])
                if "--piece" in packing:
                    self.assertGreater(sum(1 for k, _, _ in script if k == "piece"), 0)


class Manifests(ToolTest):
    """TOML beside JSON with the same keys; every fault at once, with its
    line and column where the format tells them, and the nearest key for a
    misspelt one."""

    def manifest(self, name, text):
        return self.write(name, text)

    def test_toml_and_json_make_the_same_package(self):
        self.fixtures()
        settings = {
            "output": "same.exe", "stub": "stub.exe", "runtime": "runtime.dll",
            "flags": {"window_mode": 1, "caption": True},
            "gradient": {"start": [0, 0, 255], "change": [0, 0, -255]},
            "font": {"charset": 238, "points": 12, "face": "Tahoma"},
            "title": "Instalátor – Őrző", "target": "C:\\Program Files\\Példa",
            "payloads": ["a.txt", {"file": "text.txt", "name": "doc\\t.txt"}],
            "sizes": {"3": 7}, "extra": "0102030405060708", "exit": 3,
        }
        self.write("m.json", json.dumps(settings))
        toml = self.manifest("m.toml", """\
# The same settings as m.json; single quotes keep backslashes as they are.
output = "same.exe"
stub = "stub.exe"
runtime = "runtime.dll"
title = "Instalátor – Őrző"
target = 'C:\\Program Files\\Példa'
payloads = ["a.txt", { file = "text.txt", name = 'doc\\t.txt' }]
extra = "0102030405060708"
exit = 3

[flags]
window_mode = 1
caption = true

[gradient]
start = [0, 0, 255]
change = [0, 0, -255]

[font]
charset = 238
points = 12
face = "Tahoma"

[sizes]
3 = 7
""")
        r = run("build", self.path("m.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        from_json = read(self.path("same.exe"))
        r = run("build", toml)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path("same.exe")), from_json)
        pkg = tarnpkg.read_package(self.path("same.exe"))
        self.assertEqual(pkg["script"]["target"].encode("latin-1").decode(), "C:\\Program Files\\Példa")

    def test_every_fault_with_its_place(self):
        self.fixtures()
        cases = [
            # name, file, text, status, the lines expected (each a fragment of one line)
            ("TOML faults", "bad.toml", """\
output = "out.exe"
titel = "Setup"
target = 'C:\\App'
payloads = ["a.txt", "missing.txt"]
charset = 204

[flags]
window_mode = 7
caption = "yes"

[font]
charst = 204
""", 1, ['bad.toml:2:1: unknown key "titel"; did you mean "title"?',
         'bad.toml:5:1: unknown key "charset"; did you mean "font.charset"?',
         'bad.toml:12:1: unknown key "font.charst"; did you mean "font.charset"?',
         'bad.toml:8:1: "flags.window_mode" must be an integer from 0 to 3',
         'bad.toml:9:1: "flags.caption" must be true or false',
         'bad.toml:4:22: "payloads[1]": ', 'missing.txt not found']),
            ("TOML syntax", "syntax.toml", 'output = "out.exe"\ntitle = "unterminated\n', 1,
             ["syntax.toml:2:", "not valid TOML"]),
            ("TOML date", "date.toml", 'output = "out.exe"\ntitle = 1979-05-27\n', 1,
             ['date.toml:2:1: "title" must be a string']),
            # Each at its key's line and column, as in TOML.
            ("JSON faults", "bad.json",
             '{"output": "out.exe", "titel": "x",\n "flags": {"window_mode": 9, "framd": true},\n "pause": -1}', 1,
             ['bad.json:1:23: unknown key "titel"; did you mean "title"?',
              'bad.json:2:30: unknown key "flags.framd"; did you mean "flags.framed"?',
              'bad.json:2:12: "flags.window_mode" must be an integer from 0 to 3',
              'bad.json:3:2: "pause" must be an integer from 0 to']),
            # A Windows path in a JSON string: the parser's words, with the place.
            ("JSON syntax", "syntax.json", '{\n  "target": "C:\\Program Files"\n}\n', 1,
             ["syntax.json:2:", "not valid JSON"]),
        ]
        for name, file, text, status, lines in cases:
            with self.subTest(name):
                path = self.manifest(file, text)
                r = run("build", path, "--stub", self.stub, "--runtime", self.runtime)
                self.assertEqual(r.returncode, status, r.stderr)
                got = [l for l in r.stderr.splitlines() if l]
                self.assertTrue(all(l.startswith("tarn: ") for l in got), got)
                for fragment in lines:
                    self.assertTrue(any(fragment in l for l in got), f"{fragment!r} not in {got}")
                if name.endswith("faults"):
                    self.assertEqual(len(got), len([f for f in lines if not f.endswith("not found")]),
                                     "one line per fault")
                self.assertFalse(os.path.exists(self.path("out.exe")))


if __name__ == "__main__":
    unittest.main(verbosity=1)
