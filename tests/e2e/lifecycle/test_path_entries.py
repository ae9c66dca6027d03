#!/usr/bin/env python3
"""The Path under Wine: a package's "path" folders are appended to the
scope's Path value when absent and taken back by the uninstaller, and the
value keeps every other byte: its type, its other entries, their order and
separators, %SystemRoot% references, a length of 8,000 characters.  The
value is set with `wine reg add` before the install and read back raw
with `wine reg export` (REG_EXPAND_SZ as hex(2): its UTF-16 bytes with
the NUL)."""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import tarnwine
from lifekit import tarn
from runkit import SAMPLE, Layout

USER_KEY = r"HKCU\Environment"
MACHINE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
# 8,000 characters of entries, none of them the package's.
LONG = ";".join(f"C:\\Tools\\t{i:05}" for i in range(1000))[:7999] + "x"
assert len(LONG) == 8000


def read_value(env, key, name):
    """(type, bytes) of a value as `wine reg export` writes it, or None
    when it is not there.  REG_EXPAND_SZ comes as its raw bytes; REG_SZ
    as its text, returned with the NUL Windows stores after it."""
    out = env.c_drive / "export.reg"
    env.wine("reg", "export", key, "C:\\export.reg", "/y")
    text = re.sub(r"\\\r?\n\s*", "", out.read_bytes().decode("utf-16"))
    out.unlink()
    for line in text.splitlines():
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not m or m.group(1).lower() != name.lower():
            continue
        data = m.group(2)
        if data.startswith("hex(2):"):
            return "REG_EXPAND_SZ", bytes.fromhex(data[7:].replace(",", ""))
        if data.startswith('"'):
            string = re.sub(r"\\(.)", r"\1", data[1:-1])
            return "REG_SZ", (string + "\0").encode("utf-16-le")
        return "other", data.encode()
    return None


def as_bytes(text):
    return (text + "\0").encode("utf-16-le")


def wait_until_gone(path, timeout=60):
    deadline = time.monotonic() + timeout
    while Path(path).exists() and time.monotonic() < deadline:
        time.sleep(0.25)


class PathEntriesTest(tarnwine.WineTestCase):
    def install(self, scope, folders, before=False, layout=None, exit_code=0):
        """Sets the user's Path (None: no value, False: as it is), installs
        a package adding `folders` (into `layout`'s folder again for an
        upgrade); returns the layout, the target, the install's log and its
        run."""
        if before is None:
            self.env.wine("reg", "delete", USER_KEY, "/v", "Path", "/f", check=False)
        elif before:
            self.env.reg_add(USER_KEY, "Path", before[1], before[0])
        layout = layout or Layout(self.env)
        (layout.folder / "bin").mkdir(exist_ok=True)
        (layout.folder / "bin" / "tool.exe").write_bytes(b"MZ a tool\n")
        target = f"C:\\{layout.name}\\app"
        args = [a for f in folders for a in ("--path-entry", f)]
        tarn("build", "-q", "-o", layout.package, "--stub", tarnwine.stub_path(), "--runtime", SAMPLE,
             "--product-id", f"Demo.Path.{layout.name}", "--scope", scope, "--target", target,
             "--payload", f"{layout.folder / 'bin'}=bin", *args)
        r = self.env.run(layout.package, args=b"/S /LOG=C:\\" + layout.name.encode() + b"\\install.log",
                         timeout=60, relay=["user32.SendMessageTimeoutW"])
        self.assertEqual(r.exit_code, exit_code, r)
        log = (layout.folder / "install.log").read_text("utf-8")
        return layout, target, log, r

    def set_raw(self, text):
        """Sets the user's Path (REG_EXPAND_SZ; text, or the value's bytes)
        through a .reg file: a command line holds no value this long, nor
        one without its NUL."""
        data = ",".join(f"{b:02x}" for b in (text if isinstance(text, bytes) else as_bytes(text)))
        reg = f'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"Path"=hex(2):{data}\r\n'
        (self.env.c_drive / "set.reg").write_bytes(b"\xff\xfe" + reg.encode("utf-16-le"))
        self.env.wine("regedit", "/s", "C:\\set.reg")

    def uninstall(self, layout):
        app = layout.folder / "app"
        r = self.env.run(app / "uninstall.exe", args=b"/S /LOG=C:\\" + layout.name.encode() + b"\\uninstall.log",
                         timeout=60, relay=["user32.SendMessageTimeoutW"])
        self.assertEqual(r.exit_code, 0, r)
        wait_until_gone(app / "uninstall.exe")
        return (layout.folder / "uninstall.log").read_text("utf-8"), r

    def test_entries_added_and_taken_back_leaving_every_other_byte(self):
        # before: the value set first (type, text), or None for no value;
        # after: the value the install leaves, "{t}" the install folder;
        # later: an edit of the value between install and uninstall (the
        # user's entries, which stay); added: the entries the install adds.
        cases = [
            ("8,000 characters", "user", ("REG_EXPAND_SZ", LONG), ["bin"], LONG + ";{t}\\bin", None, 1),
            ("variable references, a trailing separator", "user",
             ("REG_EXPAND_SZ", "%SystemRoot%\\system32;%USERPROFILE%\\tools;;%SystemRoot%;"), ["bin", "."],
             "%SystemRoot%\\system32;%USERPROFILE%\\tools;;%SystemRoot%;{t}\\bin;{t};", None, 2),
            ("no value: made, and gone again", "user", None, ["bin"], "{t}\\bin", None, 1),
            ("entries the user adds before and after", "user", ("REG_SZ", "C:\\a;C:\\b"), ["bin"],
             "C:\\a;C:\\b;{t}\\bin", lambda v: "C:\\first;" + v + ";C:\\later", 1),
            ("present already, in other case and with a trailing backslash", "user",
             ("REG_SZ", "C:\\x;{T}\\BIN\\;C:\\y"), ["bin"], "C:\\x;{T}\\BIN\\;C:\\y", None, 0),
            ("present already through a variable", "user",
             ("REG_EXPAND_SZ", "%SystemDrive%\\{n}\\app\\bin;C:\\y"), ["bin", "."],
             "%SystemDrive%\\{n}\\app\\bin;C:\\y;{t}", None, 1),
        ]
        for name, scope, before, folders, after, later, added in cases:
            with self.subTest(name):
                n = f"case{Layout.counter + 1}"
                t = f"C:\\{n}\\app"
                fill = lambda text: text.replace("{t}", t).replace("{T}", t.upper()).replace("{n}", n)
                if before:
                    before = (before[0], fill(before[1]))
                layout, target, log, run = self.install(scope, folders, before)
                self.assertEqual(target, t)
                kind = before[0] if before else "REG_EXPAND_SZ"
                self.assertEqual(read_value(self.env, USER_KEY, "Path"), (kind, as_bytes(fill(after))))
                record = (layout.folder / "app" / "install-record.txt").read_bytes().decode("utf-8").split("\r\n")
                recorded = [line for line in record if line.startswith("path")]
                self.assertEqual(len(recorded), added, record)
                self.assertEqual(log.count("path-added\t"), added, log)
                self.assertEqual(log.count("path-present\t"), len(folders) - added, log)
                broadcasts = [c for c in run.relay if "SendMessageTimeoutW" in c]
                self.assertEqual(len(broadcasts), 1 if added else 0, run.relay)
                if broadcasts:  # HWND_BROADCAST, WM_SETTINGCHANGE
                    self.assertRegex(broadcasts[0], r"SendMessageTimeoutW\(0000ffff,0000001a,")
                if later:
                    edited = later(fill(after))
                    self.env.reg_add(USER_KEY, "Path", edited, kind)
                log, run = self.uninstall(layout)
                self.assertEqual(log.count("path-removed\t"), added, log)
                expected = (kind, as_bytes(later(before[1]) if later else before[1])) if before else None
                self.assertEqual(read_value(self.env, USER_KEY, "Path"), expected)

    def test_bytes_past_the_list_are_kept(self):
        # Only the text before the first NUL is the list: bytes after it
        # (an odd one among them) stay.  (regedit gives a value without a
        # NUL one of its own.)
        for before in [as_bytes("C:\\a") + "junk".encode("utf-16-le") + b"\0\0\x07",
                       as_bytes("C:\\a;") + b"\0\0"]:
            with self.subTest(before):
                self.set_raw(before)
                self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_EXPAND_SZ", before))
                layout, t, _, _ = self.install("user", ["bin"])
                head = before[:next(i for i in range(0, len(before), 2) if before[i:i + 2] == b"\0\0")]
                entry = ((t + "\\bin;") if head.endswith(b";\0") else (";" + t + "\\bin")).encode("utf-16-le")
                self.assertEqual(read_value(self.env, USER_KEY, "Path"),
                                 ("REG_EXPAND_SZ", head + entry + before[len(head):]))
                self.uninstall(layout)
                self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_EXPAND_SZ", before))

    def test_a_failed_run_takes_its_entries_back(self):
        # The first entry takes the value to 32,767 characters exactly, the
        # most a variable holds; the second would pass it, so the run fails
        # (exit 10) and takes the first back.
        t = f"C:\\case{Layout.counter + 1}\\app"
        before = ("C:\\Tools\\x;" * 3000)[:32767 - 1 - len(t + "\\bin")]
        self.set_raw(before)
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_EXPAND_SZ", as_bytes(before)))
        layout, target, log, _ = self.install("user", ["bin", "."], exit_code=10)
        self.assertEqual(log.count("path-added\t"), 1, log)
        self.assertEqual(log.count("path-removed\t" + target + "\\bin\t"), 1, log)
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_EXPAND_SZ", as_bytes(before)))
        self.assertFalse((layout.folder / "app").exists())

    def test_a_folder_the_path_cannot_hold_is_refused_before_anything_is_made(self):
        # ";" ends a Path entry: /D= naming such a folder ends the run with
        # exit 3 before the folder is made, and the Path stays as it was.
        self.env.reg_add(USER_KEY, "Path", "C:\\keep", "REG_EXPAND_SZ")
        layout = Layout(self.env)
        tarn("build", "-q", "-o", layout.package, "--stub", tarnwine.stub_path(), "--runtime", SAMPLE,
             "--product-id", "Demo.Path.Semicolon", "--scope", "user", "--path-entry", ".",
             "--payload", f"{Path(__file__)}=a.py")
        r = self.env.run(layout.package, args=b"/S /D=C:\\" + layout.name.encode() + b"\\a;b", timeout=60)
        self.assertEqual(r.exit_code, 3, r)
        self.assertEqual(list(layout.folder.iterdir()), [layout.package])
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_EXPAND_SZ", as_bytes("C:\\keep")))

    def test_an_upgrade_keeps_its_entries_and_drops_those_it_no_longer_has(self):
        layout, t, _, _ = self.install("user", ["bin", "old"], ("REG_SZ", "C:\\keep"))
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_SZ", as_bytes(f"C:\\keep;{t}\\bin;{t}\\old")))
        # Version 2 has bin (there already: its own) and the install folder.
        _, _, log, _ = self.install("user", ["bin", "."], layout=layout)
        self.assertIn("path-present\t" + t + "\\bin", log)
        self.assertIn("path-removed\t" + t + "\\old", log)
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_SZ", as_bytes(f"C:\\keep;{t}\\bin;{t}")))
        record = (layout.folder / "app" / "install-record.txt").read_bytes().decode("utf-8").split("\r\n")
        self.assertEqual([line for line in record if line.startswith("path")], [f"path\t{t}\\bin", f"path\t{t}"])
        self.uninstall(layout)
        self.assertEqual(read_value(self.env, USER_KEY, "Path"), ("REG_SZ", as_bytes("C:\\keep")))

    def test_per_machine_path(self):
        before = read_value(self.env, MACHINE_KEY, "PATH")
        self.assertEqual(before[0], "REG_EXPAND_SZ")
        layout, target, log, _ = self.install("machine", ["bin"])
        text = before[1].decode("utf-16-le").rstrip("\0")
        self.assertEqual(read_value(self.env, MACHINE_KEY, "PATH"),
                         ("REG_EXPAND_SZ", as_bytes(text + ";" + target + "\\bin")))
        self.assertIn("path-added\t" + target + "\\bin\tHKLM\\SYSTEM", log)
        self.uninstall(layout)
        self.assertEqual(read_value(self.env, MACHINE_KEY, "PATH"), before)


if __name__ == "__main__":
    tarnwine.main()
