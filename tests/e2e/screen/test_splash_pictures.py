#!/usr/bin/env python3
"""Splash pictures and texts through the whole chain: `tarn build` converts
a PNG or a JPEG and the texts, the real stub shows them under Wine, and the
screenshots are compared with the expected layout: the picture at the
splash window's origin as ImageMagick renders the file, the title and the
message as the same texts look when painted through the wide-character
calls (textref.exe) in the same font.  The packages run the reporting
runtime, which holds the screens while the shot is taken."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

import tarnpkg
import tarnwine

SHOTS = Path.cwd()  # ctest runs the script in its build folder
CONVERT = shutil.which("convert")


def win32_file(*parts):
    path = tarnwine.win32_dir().joinpath("tests", "win32", *parts)
    if not path.exists():
        raise tarnwine.HarnessError(f"{path} is missing: build the Win32 side first")
    return path


def magick(*args):
    subprocess.run([CONVERT, *map(str, args)], check=True, timeout=60)


def magick_rgb(path):
    """The picture as ImageMagick shows it over black: rows of (r, g, b)."""
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                                   capture_output=True, text=True).stdout.split())
    raw = subprocess.run([CONVERT, str(path), "-background", "black", "-flatten", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True).stdout
    return [[tuple(raw[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]


def whites(rows, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if rows[y][x] == (255, 255, 255))


class SplashPictures(tarnwine.WineTestCase):
    count = 0

    def setUp(self):
        tarnpkg.require_convert(self, CONVERT)
        super().setUp()

    def hold(self, name):
        """Marker and go files for one held run."""
        SplashPictures.count += 1
        work = self.env.c_drive / f"{name}{SplashPictures.count}"
        work.mkdir()
        return work, work / "painted", work / "go"

    def show_package(self, picture, title="", message="", charset=0, points=12, face="Tahoma"):
        """Builds a package of the picture and texts, runs it, takes a shot
        while the splash is up; returns (shot, (x, y, w, h) of the splash)."""
        work, painted, go = self.hold("pkg")
        script = work / "script.txt"
        script.write_text(f"reporter\nreport {self.env.win_path(work / 'report.txt')}\n"
                          f"hold {self.env.win_path(painted)} {self.env.win_path(go)} 20000\n")
        package = work / "setup.exe"
        subprocess.run([str(tarnwine.build_dir() / "tools" / "tarn"), "build", "-q",
                        "--stub", str(tarnwine.stub_path()),
                        "--runtime", str(win32_file("runtimes", "reporter.dll")),
                        "--script", str(script), "--splash", str(picture), "--no-gradient",
                        "--charset", str(charset), "--point-size", str(points), "--face", face,
                        "--title", title, "--message", message, "-o", str(package)],
                       check=True, timeout=60)
        shot = SHOTS / f"splash-{Path(picture).stem}-{SplashPictures.count}.png"
        run = self.env.start(package, timeout=40)
        tarnwine.wait_for_file(painted, timeout=30)
        self.env.screenshot(shot)
        rect = tuple(int(v) for v in painted.read_text().split())
        go.write_text("")
        r = run.wait()
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(r.boxes, [])
        return shot, rect

    def show_reference(self, rect, title, message, charset, points, face):
        """The same texts through textref.exe in a black window at rect."""
        work, painted, go = self.hold("ref")
        case = work / "case.txt"
        case.write_text(f"rect {' '.join(map(str, rect))}\nfont {points} {charset} {face}\n"
                        f"title {title}\nmessage {message}\n"
                        f"hold {self.env.win_path(painted)} {self.env.win_path(go)} 20000\n",
                        encoding="utf-8")
        shot = SHOTS / f"reference-{SplashPictures.count}.png"
        run = self.env.start(win32_file("screen", "textref.exe"), args=self.env.win_path(case),
                             timeout=40)
        tarnwine.wait_for_file(painted, timeout=30)
        self.env.screenshot(shot)
        go.write_text("")
        self.assertEqual(run.wait().exit_code, 0)
        return shot

    def test_png_and_jpeg_at_the_splash_origin(self):
        work = Path(self.env.c_drive) / "pictures"
        work.mkdir(exist_ok=True)
        # A picture with a corner of its own in every quadrant, so that a
        # flipped, mirrored or shifted drawing shows; the PNG's top-left
        # corner is transparent (drawn over black).
        png = work / "logo.png"
        magick("-size", "240x120", "gradient:#3060c0-#c08030", "-fill", "#ff0000", "-draw",
               "rectangle 220,0 239,19", "-fill", "#00ff00", "-draw", "rectangle 0,100 19,119",
               "-alpha", "set", "-channel", "A", "-fx", "i<20&&j<20 ? 0 : 1", "+channel", png)
        jpeg = work / "photo.jpg"
        magick(png, "-background", "black", "-flatten", "-quality", "95", jpeg)
        for picture, tolerance in ((png, 1), (jpeg, 4)):
            with self.subTest(picture.name):
                expected = magick_rgb(picture)
                h, w = len(expected), len(expected[0])
                shot, (x, y, sw, sh) = self.show_package(picture)
                self.assertEqual((sw, sh), (w, h), "the splash window has the picture's size")
                # Centred on the screen (1024 x 768, no background window shown).
                self.assertLessEqual(abs(x - (1024 - w) // 2), 8)
                self.assertLessEqual(abs(y - (768 - h) // 2), 8)
                seen = tarnwine.read_pixels(shot, x, y, w, h)
                worst = max(abs(a - b) for er, sr in zip(expected, seen) for e, s in zip(er, sr)
                            for a, b in zip(e, s))
                self.assertLessEqual(worst, tolerance, f"{picture.name}: off by {worst}")
                self.assertEqual(seen[5][5], (0, 0, 0), "the transparent corner, over black")
                if picture is png:
                    self.assertEqual((seen[5][w - 5], seen[h - 5][5]), ((255, 0, 0), (0, 255, 0)))

    def test_texts_in_any_language_painted_as_written(self):
        work = Path(self.env.c_drive) / "pictures"
        work.mkdir(exist_ok=True)
        black = work / "black.png"
        magick("-size", "360x140", "xc:black", black)
        cases = [
            # charset, title, message
            (0, "Éditeur Exemple 1.0 – Größe", "Änderungen – Übersicht: naïve café"),
            (238, "Instalátor – Őrző", "Příliš žluťoučký kůň úpěl ďábelské ódy"),
            (204, "Установка программы", "Подождите, идёт подготовка"),
        ]
        for charset, title, message in cases:
            with self.subTest(charset=charset):
                shot, rect = self.show_package(black, title, message, charset=charset, points=12)
                x, y, w, h = rect
                painted = tarnwine.read_pixels(shot, x, y, w, h)
                reference = tarnwine.read_pixels(
                    self.show_reference(rect, title, message, charset, 12, "Tahoma"), x, y, w, h)
                self.assertGreater(whites(painted, 0, 0, w, h // 2), 50, "the title is painted")
                self.assertGreater(whites(painted, 0, h // 2, w, h), 50, "the message is painted")
                differ = sum(1 for pr, rr in zip(painted, reference) for p, q in zip(pr, rr) if p != q)
                self.assertEqual(differ, 0, f"{differ} pixels differ from the texts as written")


if __name__ == "__main__":
    tarnwine.main()
