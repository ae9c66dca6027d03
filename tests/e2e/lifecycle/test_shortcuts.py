#!/usr/bin/env python3
"""Shortcuts: per user and per machine, the install makes each .lnk where
the scope says (two in the Start menu go in a folder named after the
product; one on the desktop), each parsed back here (Shell Link binary
format: target, arguments, working folder, icon and its index,
description); the uninstaller removes them and the product's folder.  A
failed run puts back the .lnk it replaced and leaves none of its own."""

import shutil
import struct
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import tarn
from runkit import SAMPLE, Layout

NAME = "Link Demo"
# Wine's shell runs its menu builder for every link it saves, which would
# write the host's menus: not in tests.
NO_MENUS = {"WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
EXIT_CREATE = 4

# Shell Link header flags (the format's LinkFlags).
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def parse_lnk(data):
    """The fields of a .lnk file: target (LinkInfo's local base path),
    description, working folder, arguments, icon and icon index."""
    size, = struct.unpack_from("<I", data, 0)
    assert size == 0x4C, size
    flags, = struct.unpack_from("<I", data, 20)
    icon_index, = struct.unpack_from("<i", data, 56)
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    out = {"icon_index": icon_index, "target": None}
    if flags & HAS_LINK_INFO:
        info_size, header_size, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, at)
        if info_flags & 1:
            end = data.index(b"\0", at + base_offset)
            out["target"] = data[at + base_offset:end].decode("latin-1")
        at += info_size
    wide = flags & IS_UNICODE
    for flag, key in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative"), (HAS_WORKING_DIR, "folder"),
                      (HAS_ARGUMENTS, "arguments"), (HAS_ICON_LOCATION, "icon")):
        if not flags & flag:
            out[key] = ""
            continue
        count, = struct.unpack_from("<H", data, at)
        at += 2
        n = count * 2 if wide else count
        # Wine 8 counts the string's NUL as well (the format does not).
        out[key] = data[at:at + n].decode("utf-16-le" if wide else "latin-1").rstrip("\0")
        at += n
    return out


class ShortcutsTest(tarnwine.WineTestCase):
    def setUp(self):
        users = [p for p in (self.env.c_drive / "users").iterdir() if p.name != "Public"]
        self.user = users[0]
        # The prefix links the user's desktop to the host's home: a real
        # folder in this clone instead.
        for desktop in (self.user / "Desktop", self.env.c_drive / "users" / "Public" / "Desktop"):
            if desktop.is_symlink():
                desktop.unlink()
            desktop.mkdir(exist_ok=True)

    def places(self, scope):
        menu = Path("Microsoft/Windows/Start Menu/Programs")
        if scope == "user":
            return self.user / "AppData/Roaming" / menu, self.user / "Desktop"
        return self.env.c_drive / "ProgramData" / menu, self.env.c_drive / "users/Public/Desktop"

    def build(self, layout, scope, manifest_shortcuts, product=NAME.replace(" ", ".")):
        app = layout.folder / "src"
        (app / "bin").mkdir(parents=True)
        (app / "bin" / "app.exe").write_bytes(b"MZ not really\n")
        (app / "docs").mkdir()
        (app / "docs" / "readme.txt").write_bytes(b"read me\n")
        (app / "app.ico").write_bytes(b"\0\0\1\0")
        manifest = layout.folder / "m.toml"
        lines = [f'output = "{layout.package.name}"', f'stub = "{tarnwine.stub_path()}"',
                 f'runtime = "{SAMPLE}"', f'target = "C:\\\\{layout.name}\\\\inst"', 'payloads = ["src"]',
                 f'version = {{ product_name = "{NAME}" }}',
                 f'product = {{ id = "{product}", scope = "{scope}" }}', "", manifest_shortcuts]
        manifest.write_text("\n".join(lines) + "\n")
        tarn("build", "-q", manifest)
        return f"C:\\{layout.name}\\inst"

    def test_made_where_the_scope_says_parsed_back_and_removed(self):
        shortcuts = "\n".join([
            '[[shortcuts]]', 'name = "Link Demo"', 'target = "bin/app.exe"',
            'arguments = \'--open "{app}\\docs\\readme.txt"\'', 'icon = "app.ico"', 'icon_index = 2',
            'working_folder = "docs"', 'description = "Runs the demo"',
            '[[shortcuts]]', 'name = "Read me"', 'target = "docs\\\\readme.txt"',
            '[[shortcuts]]', 'name = "Link Demo on the desktop"', 'target = "bin/app.exe"', 'place = "desktop"',
            'working_folder = "."'])
        for scope in ("user", "machine"):
            with self.subTest(scope=scope):
                layout = Layout(self.env)
                target = self.build(layout, scope, shortcuts)
                menu, desktop = self.places(scope)
                r = self.env.run(layout.package, args=b"/S", timeout=60, env=NO_MENUS)
                self.assertEqual(r.exit_code, 0, r)
                folder = menu / NAME
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["Link Demo.lnk", "Read me.lnk"])
                first = parse_lnk((folder / "Link Demo.lnk").read_bytes())
                self.assertEqual(first["target"].lower(), f"{target}\\bin\\app.exe".lower())
                self.assertEqual(first["arguments"], f'--open "{target}\\docs\\readme.txt"')
                self.assertEqual(first["folder"], f"{target}\\docs")
                self.assertEqual(first["icon"], f"{target}\\app.ico")
                self.assertEqual(first["icon_index"], 2)
                self.assertEqual(first["description"], "Runs the demo")
                second = parse_lnk((folder / "Read me.lnk").read_bytes())
                self.assertEqual(second["target"].lower(), f"{target}\\docs\\readme.txt".lower())
                self.assertEqual((second["arguments"], second["folder"]), ("", f"{target}\\docs"))
                self.assertEqual((second["icon"], second["icon_index"]), (f"{target}\\docs\\readme.txt", 0))
                on_desktop = parse_lnk((desktop / "Link Demo on the desktop.lnk").read_bytes())
                self.assertEqual(on_desktop["folder"], target)
                # The record lists each, and the folder it made for them.
                record = (layout.target / "install-record.txt").read_bytes().decode("utf-8").split("\r\n")
                links = [line.split("\t", 1)[1] for line in record if line.startswith("shortcut\t")]
                self.assertEqual(len(links), 3, record)
                self.assertTrue(any(line.startswith("folder\t") and line.endswith(f"\\{NAME}") for line in record))

                # A record is read from a file: a "shortcut" line that names
                # a .lnk elsewhere is passed over.
                victim = layout.folder / "victim.lnk"
                victim.write_bytes(b"not the product's")
                path = layout.target / "install-record.txt"
                path.write_bytes(path.read_bytes().replace(
                    b"done\r\n", f"shortcut\t{self.env.win_path(victim)}\r\ndone\r\n".encode()))
                r = self.env.run(layout.target / "uninstall.exe", args=b"/S", timeout=60, env=NO_MENUS)
                self.assertEqual(r.exit_code, 0, r)
                self.assertTrue(victim.exists(), "a .lnk outside the shell's folders stays")
                self.assertFalse(folder.exists(), "the product's Start-menu folder is gone")
                self.assertFalse((desktop / "Link Demo on the desktop.lnk").exists())
                self.assertTrue(menu.is_dir(), "the Programs folder itself stays")
                deadline = time.monotonic() + 60
                while layout.target.exists() and time.monotonic() < deadline:
                    time.sleep(0.25)
                self.assertFalse(layout.target.exists())

    def test_an_upgrade_drops_the_shortcuts_its_version_has_not(self):
        # Version 1: two in the Start menu (in the product's folder) and one
        # on the desktop; version 2: one in the Start menu, alone.
        first = "\n".join(['[[shortcuts]]', 'name = "Link Demo"', 'target = "bin/app.exe"',
                           '[[shortcuts]]', 'name = "Read me"', 'target = "docs/readme.txt"',
                           '[[shortcuts]]', 'name = "On the desktop"', 'target = "bin/app.exe"', 'place = "desktop"'])
        second = "\n".join(['[[shortcuts]]', 'name = "Link Demo"', 'target = "bin/app.exe"'])
        menu, desktop = self.places("user")
        layout = Layout(self.env)
        self.build(layout, "user", first)
        r = self.env.run(layout.package, args=b"/S", timeout=60, env=NO_MENUS)
        self.assertEqual(r.exit_code, 0, r)
        self.assertTrue((menu / NAME / "Read me.lnk").exists())
        shutil.rmtree(layout.folder / "src")
        self.build(layout, "user", second)
        log = layout.folder / "upgrade.log"
        r = self.env.run(layout.package, args=b"/S /LOG=" + self.env.win_path(log).encode(), timeout=60,
                         env=NO_MENUS)
        self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(parse_lnk((menu / "Link Demo.lnk").read_bytes())["target"].lower(),
                         f"C:\\{layout.name}\\inst\\bin\\app.exe".lower())
        self.assertFalse((menu / NAME).exists(), "the old version's folder, left empty, is gone")
        self.assertFalse((desktop / "On the desktop.lnk").exists())
        lines = log.read_bytes().decode("utf-8").split("\r\n")
        win = lambda p: self.env.win_path(p)  # noqa: E731
        self.assertIn(f"shortcut-created\t{win(menu / 'Link Demo.lnk')}", lines)
        for dropped in (menu / NAME / "Read me.lnk", menu / NAME / "Link Demo.lnk", desktop / "On the desktop.lnk"):
            self.assertIn(f"shortcut-removed\t{win(dropped)}", lines)
        r = self.env.run(layout.target / "uninstall.exe", args=b"/S", timeout=60, env=NO_MENUS)
        self.assertEqual(r.exit_code, 0, r)
        self.assertFalse((menu / "Link Demo.lnk").exists())

    def test_a_failed_run_puts_back_the_link_it_replaced(self):
        # The first shortcut replaces a .lnk that is there; the second
        # cannot be made, which fails the run: its arguments, {app}
        # expanded, pass the room a shortcut's arguments have (1,023
        # characters), or its name (250 characters, as the checker allows)
        # makes a path past 259 in the desktop folder.
        _, desktop = self.places("user")
        for what, second in [("arguments", ['name = "Too long"', f'arguments = "{"{app}" * 150}"']),
                             ("name", [f'name = "{"n" * 250}"'])]:
            with self.subTest(what):
                shortcuts = "\n".join([
                    '[[shortcuts]]', 'name = "Kept"', 'target = "bin/app.exe"', 'place = "desktop"',
                    '[[shortcuts]]', 'target = "bin/app.exe"', 'place = "desktop"', *second])
                layout = Layout(self.env)
                self.build(layout, "user", shortcuts)
                before = b"the user's own link, not a real one"
                (desktop / "Kept.lnk").write_bytes(before)
                r = self.env.run(layout.package, args=b"/S", timeout=60, env=NO_MENUS)
                self.assertEqual(r.exit_code, EXIT_CREATE, r)
                self.assertEqual((desktop / "Kept.lnk").read_bytes(), before)
                self.assertEqual(sorted(p.name for p in desktop.iterdir()), ["Kept.lnk"])
                self.assertFalse(layout.target.exists(), "the failed run's files are gone")


if __name__ == "__main__":
    tarnwine.main()
