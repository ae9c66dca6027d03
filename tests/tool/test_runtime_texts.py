#!/usr/bin/env python3
"""tarn build and the author's wording of the sample runtime's texts: the
manifest's texts table (TOML and JSON) written as the script's text lines,
and every entry the runtime could not use refused at its place."""
import json
import re
import sys
import unittest
from pathlib import Path

import tarnpkg
from test_tool import ToolTest, run


def text_lines(package):
    script = tarnpkg.read_package(package)["members"][1].data.decode("utf-8")
    return [line for line in script.split("\n") if line.startswith("text ")]


class AuthorTexts(ToolTest):
    def setUp(self):
        super().setUp()
        self.fixtures()
        self.payloads = self.payloads[:1]

    def test_each_wording_becomes_a_text_line(self):
        # TOML and JSON say the same; line breaks, tabs, backslashes and
        # "%%" are kept as the line's escapes.
        toml = "\n".join([
            "[texts.de]",
            'cancel_question = "Wirklich abbrechen?\\n\\nC:\\\\Daten bleibt.\\tEnde"',
            'failed_folder = "Ordner %s: 100 %% kaputt"',
            "[texts.ja]",
            'title = "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"',
        ])
        document = {"texts": {"de": {"cancel_question": "Wirklich abbrechen?\n\nC:\\Daten bleibt.\tEnde",
                                     "failed_folder": "Ordner %s: 100 %% kaputt"},
                              "ja": {"title": "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"}}}
        wanted = ["text de cancel_question Wirklich abbrechen?\\n\\nC:\\\\Daten bleibt.\\tEnde",
                  "text de failed_folder Ordner %s: 100 %% kaputt",
                  "text ja title \u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"]
        for name, text in [("m.toml", toml), ("m.json", json.dumps(document))]:
            with self.subTest(name):
                manifest = self.write(name, text)
                self.build(manifest, *self.common_args())
                self.assertEqual(sorted(text_lines(self.path("pkg.exe"))), wanted)
                # verify judges the script by the runtime's checker.
                r = run("verify", self.path("pkg.exe"))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                # inspect lists them, as the lines have them.
                r = run("inspect", self.path("pkg.exe"))
                for line in wanted:
                    _, language, name, value = line.split(" ", 3)
                    self.assertIn(f"  text {language} {name}: {value}\n", r.stdout)

    def test_every_entry_the_runtime_cannot_use_is_refused_at_its_place(self):
        entries = [
            ("[texts.de]", None),
            ('cancel_questoin = "x"', 'm.toml:2:1: "texts.de.cancel_questoin" names none of the runtime\'s texts '
                                      '(tools/README.md lists them); did you mean "cancel_question"?'),
            ('failed_folder = "kein Pfad"', 'm.toml:3:1: "texts.de.failed_folder" the text "failed_folder" must '
                                           'hold the placeholder %s'),
            ('failed_end = "Code %s"', 'm.toml:4:1: "texts.de.failed_end" the text "failed_end" must hold the '
                                       'placeholder %u'),
            ('volume_other_number = "%u"', "must hold the placeholders %u %u in that order"),
            ('title = "50%"', 'm.toml:6:1: "texts.de.title" the text "title" must hold no placeholder'),
            ('ok = ""', 'm.toml:7:1: "texts.de.ok" is empty'),
            ('cancel = "a\\u0007b"', 'm.toml:8:1: "texts.de.cancel" the wording of "cancel" holds a control '
                                     'character'),
            ('help = "' + "x" * 1030 + ' %s"', 'm.toml:9:1: "texts.de.help" the wording of "help" must be UTF-8 '
                                              'of at most 1024 characters'),
            ("installed = 3", 'm.toml:10:1: "texts.de.installed" must be a string'),
            ("[texts.xx]", 'm.toml:11:8: "texts.xx" names no language of the runtime\'s texts (en, de, fr, es, it, '
                           'pt, nl, pl, cs, ru, el, tr, ja, zh, ko)'),
            ('title = "X"', None),
        ]
        manifest = self.write("m.toml", "\n".join(line for line, _ in entries) + "\n")
        r = self.build(manifest, *self.common_args(), expect=1)
        for _, fragment in entries:
            if fragment:
                self.assertIn(fragment, r.stderr)
        # One line per fault, each found at once.
        self.assertEqual(len([l for l in r.stderr.splitlines() if l.startswith("tarn: ")]),
                         sum(1 for _, f in entries if f), r.stderr)
        # Not a table of languages at all.
        manifest = self.write("n.toml", 'texts = "de"\n')
        r = self.build(manifest, *self.common_args(), expect=1)
        self.assertIn('n.toml:1:1: "texts" must be a table of languages', r.stderr)


class TextNames(unittest.TestCase):
    def test_tools_readme_lists_every_text(self):
        # An author names a text as the table does: each row's name is in
        # the list of tools/README.md.
        root = Path(__file__).resolve().parent.parent.parent
        names = re.findall(r"^T\(\w+, (\w+),", (root / "runtime" / "texts.h").read_text(encoding="utf-8"), re.M)
        self.assertGreater(len(names), 40)
        readme = (root / "tools" / "README.md").read_text(encoding="utf-8")
        self.assertEqual([n for n in names if f"| `{n}` |" not in readme], [])


if __name__ == "__main__":
    sys.exit(unittest.main())
