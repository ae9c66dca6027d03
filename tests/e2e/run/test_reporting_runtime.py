#!/usr/bin/env python3
"""End-to-end tests of the hand-over to a runtime under the real stub,
seen from inside: the reporting runtime (tests/win32/runtimes/reporter.c)
writes down StubContext by offset as it finds it, its five arguments and
every hook call, and does what its script says.  Also the runtimes the stub
cannot start.

Each table is one list of cases; add a row to extend it.
"""

import re
import struct
import zlib

import tarnwine
import tarnpkg
from runkit import FLAG_COUNT_BYTES, RUNTIMES, Layout, stub_bytes
from tarnpkg import DATA_OFFSET, FLAG_NO_GRADIENT, FLAG_SKIP_SPLASH, noise, read_past_end, text_like


# --------------------------------------------------------- reporting runtime

CONTEXT_FIELDS = {
    "hMainWnd": (0x00, "I"), "hSplashWnd": (0x04, "I"), "hInstance": (0x08, "I"), "ReadPos": (0x0C, "I"),
    "VolumeBase": (0x10, "I"), "DataOffset": (0x14, "I"), "CountedBytes": (0x18, "I"),
    "WrittenBytes": (0x1C, "I"), "hDataFile": (0x20, "i"), "Cancel": (0x24, "I"), "ErrorCode": (0x28, "B"),
    "TimerPending": (0x34, "I"), "Silent": (0x38, "I"), "SplashShowing": (0x3C, "I"), "Flags": (0x40, "I"),
    "DisplayFlags": (0x44, "B"), "hRuntimePalette": (0x48, "I"), "hSplashPalette": (0x4C, "I"),
    "Sizes": (0x54, "16I"), "HeaderExtra": (0x94, "8s"), "pGradient": (0x9C, "I"), "hScript": (0xA0, "I"),
    "pScript": (0xA4, "I"), "pMemOut": (0xB0, "I"), "pDataPath": (0xB4, "I"), "InflateMember": (0xB8, "I"),
    "Crc32Update": (0xBC, "I"), "DisplayGraphics": (0xC4, "I"), "UpdateScreen": (0xC8, "I"),
    "SkipSplash": (0xCC, "I"), "FileWrite": (0xD0, "I"), "pTextBlock": (0xD4, "I"), "CharSet": (0xD8, "B"),
    "PointSize": (0xD9, "B"), "TextLength": (0xDA, "B"), "HandleFtp": (0xDC, "I"), "Gradient": (0xE0, "6h"),
    "OrcaMain": (0xEC, "I"),
}


class Report:
    """The reporting runtime's report: key=value facts, hook calls, members."""

    def __init__(self, text):
        self.facts = {}
        self.calls = []
        self.members = []
        for line in text.splitlines():
            if line.startswith("call "):
                self.calls.append(line[5:])
            elif line.startswith("member "):
                self.members.append(dict(kv.split("=", 1) for kv in line.split(" ")[2:]))
            elif "=" in line:
                key, _, value = line.partition("=")
                self.facts[key] = value
        raw = bytes.fromhex(self.facts["context"])
        self.context = {}
        for name, (offset, fmt) in CONTEXT_FIELDS.items():
            value = struct.unpack_from("<" + fmt, raw, offset)
            self.context[name] = value[0] if len(value) == 1 else value

    def number(self, key):
        return int(self.facts[key], 0)

    def hex(self, key):
        return bytes.fromhex(self.facts[key])


class ReportingRuntimeTest(tarnwine.WineTestCase):
    def reporter_run(self, script_lines, payloads=(), runtime="reporter.dll", args=b"", data_location=None,
                     flags=FLAG_SKIP_SPLASH, **build):
        """Runs a package carrying a reporting runtime; returns (run, report,
        layout, package).  data_location: the number for a data-location
        argument, the data then lying in a separate file at 0x3A00 + it."""
        layout = Layout(self.env)
        report_win = self.env.win_path(layout.folder / "report.txt").encode()

        def script(stored, bases):
            return b"\n".join([b"reporter", b"report " + report_win] + list(script_lines(layout, stored))) + b"\n"

        runtime_bytes = (RUNTIMES / runtime).read_bytes()
        if data_location is None:
            package = tarnpkg.build(runtime_bytes, list(payloads), script, flags=flags, prefix=stub_bytes(),
                                     **build)
            layout.write(package)
            r = self.env.run(layout.package, args=args, timeout=30)
        else:
            package = tarnpkg.build(runtime_bytes, list(payloads), script, flags=flags, prefix=b"data file",
                                     data_offset=DATA_OFFSET + data_location, **build)
            layout.write(package)
            tail = args + b"\x7f%d " % data_location + self.env.win_path(layout.package).encode()
            r = self.env.run(tarnwine.stub_path(), args=tail, timeout=30)
        path = layout.folder / "report.txt"
        self.assertTrue(path.exists(), f"no report: {r}")
        return r, Report(path.read_text(errors="replace")), layout, package

    def test_context_fields(self):
        flags = FLAG_SKIP_SPLASH | FLAG_NO_GRADIENT | FLAG_COUNT_BYTES | 0x8
        text = b"Courier New\0Fields\0Seen by the runtime\0"
        gradient = (10, -20, 300, -5, 6, -7)
        r, rep, layout, package = self.reporter_run(
            lambda layout, stored: [], args=b"/S ", data_location=2048, flags=flags, text=text, gradient=gradient,
            extra=b"\x01\x02\x03\x04\x05\x06\x07\x08", font=(238, 14), sizes_extra={3: 33, 12: 0xFFFFFFFF})
        self.assertEqual(r.exit_code, 0, r)
        c = rep.context
        data_offset = DATA_OFFSET + 2048
        script_member, runtime_member = package.members[:2]
        runtime_bytes = (RUNTIMES / "reporter.dll").read_bytes()
        expected = {
            "hSplashWnd": 0, "hInstance": rep.number("stub.module"),
            "ReadPos": data_offset + script_member.deflate_len + runtime_member.deflate_len,
            "VolumeBase": 0, "DataOffset": data_offset,
            "CountedBytes": len(runtime_bytes), "WrittenBytes": len(runtime_bytes),
            "Cancel": 0, "ErrorCode": 0, "Silent": 1, "SplashShowing": 0, "Flags": flags, "DisplayFlags": 1,
            "hSplashPalette": 0, "Sizes": tuple(package.sizes), "HeaderExtra": b"\x01\x02\x03\x04\x05\x06\x07\x08",
            "pGradient": rep.number("context.address") + 0xE0, "pMemOut": 0,
            "DisplayGraphics": rep.number("self.DisplayGraphics"), "UpdateScreen": rep.number("self.UpdateScreen"),
            "SkipSplash": 1, "FileWrite": rep.number("self.FileWrite"), "CharSet": 238, "PointSize": 14,
            "TextLength": len(text), "HandleFtp": rep.number("self.HandleFtp"), "Gradient": gradient,
            "OrcaMain": rep.number("self.OrcaMain"),
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(c[name], value)
        with self.subTest("pointers"):
            self.assertEqual(rep.facts["hMainWnd.class"], "TARNInstall")
            self.assertGreaterEqual(c["hDataFile"], 0)
            self.assertEqual(rep.number("hDataFile.position"),
                             data_offset + tarnpkg.HEADER_FIXED + len(text) + len(script_member.stored)
                             + len(runtime_member.stored))
            self.assertEqual(rep.facts["pDataPath.text"], self.env.win_path(layout.package))
            self.assertEqual(rep.hex("pTextBlock.bytes"), text.ljust(256, b"\0"))
            self.assertEqual(rep.hex("pScript.bytes"), package.script)
            self.assertNotEqual(c["hScript"], 0)
            stub = rep.number("stub.module")
            image = tarnwine.stub_path().read_bytes()
            pe = struct.unpack_from("<I", image, 0x3C)[0]
            size_of_image = struct.unpack_from("<I", image, pe + 24 + 56)[0]
            for name in ("InflateMember", "Crc32Update"):
                self.assertTrue(stub < c[name] < stub + size_of_image, name)
        with self.subTest("arguments"):
            self.assertEqual(rep.number("arg.context"), rep.number("context.address"))
            self.assertEqual(rep.hex("arg.tail"), b"/S ")
            self.assertEqual(rep.number("arg.restart"), 1)
            self.assertEqual(rep.facts["arg.command.first"], "0")
            self.assertEqual(rep.facts["arg.second.null"], "0")
            self.assertEqual(rep.facts["arg.second.distinct"], "1")

    def test_argument_tail(self):
        # tail after the program name, data-location number or None,
        # expected tail, Silent, SkipSplash.
        cases = [
            (b"", None, b"", 0, 0),
            (b"/S", None, b"/S", 1, 0),
            (b"/m4 and more", None, b"/m4 and more", 0, 1),
            (b"/S /M4", None, b"/S /M4", 1, 0),
            (b"-S", None, b"-S", 0, 0),
            (b"/S ", 0, b"/S ", 1, 0),
            (b"/M4 x ", 77, b"/M4 x ", 0, 1),
            (b"", 5, b"", 0, 0),
        ]
        for tail, location, expected, silent, skip in cases:
            with self.subTest(tail=tail, location=location):
                r, rep, _, _ = self.reporter_run(lambda layout, stored: [], args=tail, data_location=location,
                                                 flags=0)
                self.assertEqual(r.exit_code, 0, r)
                self.assertEqual(rep.hex("arg.tail"), expected)
                self.assertEqual((rep.context["Silent"], rep.context["SkipSplash"]), (silent, skip))

    def test_exit_code_is_the_low_16_bits(self):
        for value, code in [(0, 0), (3, 3), (0x00010003, 3), (0xFFFFFFFF, 65535), (0x12345678, 0x5678),
                            (0x10000, 0)]:
            with self.subTest(hex(value)):
                r, rep, _, _ = self.reporter_run(lambda layout, stored, v=value: [b"return 0x%x" % v], args=b"/S")
                self.assertEqual(r.exit_code, code, r)
                self.assertEqual(rep.facts["end result"], "0x%08x" % value)

    def members_script(self, names):
        def lines(layout, stored):
            return [b"file %d " % n + self.env.win_path(layout.folder / name).encode()
                    for n, name in zip(stored, names)]
        return lines

    def test_members_in_a_row_with_hooks(self):
        # The second member's decoder reads past its last byte.
        payloads = [text_like(30000, 7), read_past_end(21), noise(40000, 8), b"", text_like(100, 9)]
        names = ["m1", "m2", "m3", "m4", "m5"]
        for framed in (False, True):
            with self.subTest(framed=framed):
                r, rep, layout, package = self.reporter_run(self.members_script(names), payloads, args=b"/S",
                                                            framed=framed)
                self.assertEqual(r.exit_code, 0, r)
                for name, data in zip(names, payloads):
                    self.assertEqual((layout.folder / name).read_bytes(), data, name)
                self.assertEqual([(m["result"], m["cancel"], m["error"]) for m in rep.members],
                                 [("0", "0", "0")] * len(payloads))
                self.assertEqual([int(m["crc"], 0) for m in rep.members], [zlib.crc32(p) for p in payloads])
                writes = [int(re.search(r"count=(\d+)", c).group(1)) for c in rep.calls if c.startswith("FileWrite")]
                self.assertEqual(sum(writes), sum(map(len, payloads)))
                self.assertTrue(all(n <= 32768 for n in writes))
                self.assertIn("UpdateScreen value=1", rep.calls)
                # The look-ahead past a member's data, answered 0 so that
                # the stub goes on reading where the file stands.
                prompts = [c for c in rep.calls if c.startswith("DiskPrompt")]
                self.assertTrue(prompts, rep.calls)
                for c in prompts:
                    self.assertIn("remaining=0 wanted=0", c)
                    self.assertIn("answer=0", c)

    def test_runtime_with_only_orcamain(self):
        # The last member reads past its end, where the stub would call
        # DiskPrompt if it had one.
        payloads = [text_like(20000, 10), noise(35000, 11), read_past_end(17)]
        r, rep, layout, _ = self.reporter_run(self.members_script(["x1", "x2", "x3"]), payloads,
                                              runtime="reporter_main_only.dll", args=b"/S")
        self.assertEqual(r.exit_code, 0, r)
        c = rep.context
        self.assertEqual(c["FileWrite"], rep.number("stub.StubFileWrite"))
        self.assertNotEqual(c["FileWrite"], 0)
        self.assertEqual((c["UpdateScreen"], c["DisplayGraphics"], c["HandleFtp"]), (0, 0, 0))
        self.assertEqual(c["OrcaMain"], rep.number("self.OrcaMain"))
        self.assertEqual(rep.calls, [])
        for name, data in zip(["x1", "x2", "x3"], payloads):
            self.assertEqual((layout.folder / name).read_bytes(), data)
        self.assertEqual([(m["result"], m["error"]) for m in rep.members], [("0", "0")] * 3)

    def test_close_command_sets_cancel(self):
        payloads = [noise(50000, 12)]

        def lines(layout, stored):
            return [b"close", b"pump", b"file %d " % stored[0] + self.env.win_path(layout.folder / "late").encode(),
                    b"return 7"]

        r, rep, layout, _ = self.reporter_run(lines, payloads, args=b"/S")
        self.assertEqual(r.exit_code, 7, r)
        self.assertEqual(rep.facts["pumped cancel"], "1")
        self.assertEqual(len(rep.members), 1)
        member = rep.members[0]
        self.assertNotEqual(member["result"], "0")
        self.assertEqual(member["cancel"], "1")
        self.assertEqual((layout.folder / "late").read_bytes(), b"")

    def test_runtimes_that_cannot_start(self):
        for label, runtime in [("no OrcaMain", (RUNTIMES / "noorca.dll").read_bytes()),
                               ("not a library", b"MZ but nothing more " * 50)]:
            with self.subTest(label):
                layout = Layout(self.env)
                package = tarnpkg.build(runtime, [], lambda stored, bases: b"unused\n", prefix=stub_bytes())
                layout.write(package)
                temp_before = set(self.env.temp_dir.glob("*"))
                r = self.env.run(layout.package, timeout=30)
                self.assertEqual(r.exit_code, 1, r)
                self.assertEqual(len(r.boxes), 1, r.boxes)
                self.assertTrue(r.boxes[0].text.startswith(
                    "Could not initialize installation. System DLLs corrupt or missing."), r.boxes[0])
                self.assertEqual(set(self.env.temp_dir.glob("*")), temp_before, "the runtime file is deleted")


if __name__ == "__main__":
    tarnwine.main()
