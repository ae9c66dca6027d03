#!/usr/bin/env python3
"""The tool's layers, as HACKING.md draws them: only tools/cli/ includes
CLI11, nlohmann/json or toml++, and no part of the tool includes the stub's
private launcher/launcher.h (the format and the runtime interface are in
format/).  Fails naming each file and line that crosses a layer."""
import re
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
COMMAND_LINE_ONLY = ("CLI/", "nlohmann/", "toml++/")


def includes(folder):
    for path in sorted((ROOT / folder).rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m:
                    yield path.relative_to(ROOT), number, m.group(1)


class Layers(unittest.TestCase):
    def test_only_the_command_line_sees_its_parsers(self):
        crossing = [f"{p}:{n}: {h}" for p, n, h in includes("tools")
                    if h.startswith(COMMAND_LINE_ONLY) and p.parts[1] != "cli"]
        self.assertEqual(crossing, [])

    def test_the_tool_does_not_include_the_launchers_own_header(self):
        crossing = [f"{p}:{n}: {h}" for p, n, h in includes("tools") if h == "launcher/launcher.h"]
        self.assertEqual(crossing, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
