#!/usr/bin/env python3
"""The memory blocks of the splash bitmap and the script under Wine: blocks
that cannot be had (size entries near 2^32, where the +1 wraps or the
system has no such block), a member that decodes to more than its entry
says, and the 0 after each decoded block.  Packages come from `tarn build`
with the reporting runtime; the size entries are then changed in place."""

import struct

import tarnwine
from test_endings import EndingsTest, Case, IN_TMP, DATA_OFFSET, NO_MEMORY, silently

SPLASH_DECODED, SCRIPT_DECODED = 15, 0
OFF_HSPLASHWND, OFF_PSPLASHDIB, OFF_PSCRIPT = 0x04, 0xAC, 0xA4


def set_size(index, value):
    """A change that writes one size entry of the header."""
    def change(package):
        b = bytearray(package)
        struct.pack_into("<I", b, DATA_OFFSET + 25 + 4 * index, value)
        return bytes(b)
    return change


def report_lines(path):
    return dict(line.split("=", 1) for line in path.read_text(errors="replace").splitlines()
                if "=" in line)


def context_u32(report, offset):
    block = bytes.fromhex(report["context"])
    return struct.unpack_from("<I", block, offset)[0]


class MemoryBlocks(EndingsTest):

    def test_splash_that_cannot_be_had_is_skipped(self):
        # The splash member is passed over by its stored length: the script
        # and the runtime are read from where it ends, the runtime runs, and
        # no splash window opens.
        for label, value in (("entry 15 = 0xFFFFFFFF (the +1 wraps)", 0xFFFFFFFF),
                             ("entry 15 = 0xFFFFFFF0 (no such block)", 0xFFFFFFF0)):
            with self.subTest(label):
                case = Case(label, 0x1234, made=IN_TMP, loaded=True, cleanup=True,
                            script=[b"return 0x1234"], build=["--title", "Splash"],
                            change=set_size(SPLASH_DECODED, value))
                r, _ = self.check(case)
                report = report_lines(self.last_report)
                self.assertEqual(context_u32(report, OFF_PSPLASHDIB), 0)
                self.assertEqual(context_u32(report, OFF_HSPLASHWND), 0)
                self.assertFalse([w for w in r.windows if w.caption == "Splash"], r.windows)

    def test_script_that_cannot_be_had_ends_the_run(self):
        # Before the runtime file: the box (none under /S), its code, no clean-up.
        cases = [Case(label, NO_MEMORY, box="(out of memory)", change=set_size(SCRIPT_DECODED, value))
                 for label, value in (("entry 0 = 0xFFFFFFFF (the +1 wraps)", 0xFFFFFFFF),
                                      ("entry 0 = 0xFFFFFFF0 (no such block)", 0xFFFFFFF0))]
        self.run_table(cases + silently(cases[:1]))

    def test_member_longer_than_its_entry_is_damaged(self):
        # The decoder stops at the block's end instead of writing past it;
        # the member is damaged, reported after the runtime file as "(CRC)".
        self.check(Case("splash decodes to more than entry 15", 1, box="(CRC)", made=IN_TMP,
                        cleanup=True, change=set_size(SPLASH_DECODED, 10)))

    def test_byte_after_each_block_is_zero(self):
        self.check(Case("normal run", 0x55, made=IN_TMP, loaded=True, cleanup=True,
                        script=[b"return 0x55"]))
        report = report_lines(self.last_report)
        self.assertEqual(report["pScript.after"], "0")
        self.assertEqual(report["pSplashDib.after"], "0")


if __name__ == "__main__":
    tarnwine.main()
