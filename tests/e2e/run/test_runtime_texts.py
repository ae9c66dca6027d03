#!/usr/bin/env python3
"""The runtime speaks the user's language: its boxes (the /? list, a
failure, the uninstaller's question and its last word) in German and
Japanese when Wine's interface language is one of those, set through the
locale of the Wine process (LC_ALL, a locale generated under the build
tree); and an author's wording, per language, in place of the runtime's."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import tarnwine
from runkit import (A, B, E, EXIT_CANCELLED, EXIT_FOLDER, SAMPLE, Layout, sample_package, split_size,
                    tool_package)
from tarnpkg import noise

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "lifecycle"))
from lifekit import build_product  # noqa: E402

TARN = tarnwine.build_dir() / "tools" / "tarn"
LOCALES = {"de": "de_DE", "ja": "ja_JP"}
# The ANSI code page Wine takes for each locale: the harness reads box
# texts in it.
CODE_PAGES = {"en": "latin-1", "de": "cp1252", "ja": "cp932"}


def locale_env(language):
    """The environment of a Wine process whose interface language is
    `language`: LC_ALL naming a UTF-8 locale, made once under the build tree
    with localedef (the sources come with Debian's "locales" package)."""
    if language == "en":
        return {}
    folder = tarnwine.build_dir() / "wine" / "locales"
    name = LOCALES[language] + ".UTF-8"
    if not (folder / name).exists():
        folder.mkdir(parents=True, exist_ok=True)
        # Made beside its place and moved there: tests may run side by side.
        part = folder / f"{name}.{os.getpid()}"
        r = subprocess.run(["localedef", "-i", LOCALES[language], "-f", "UTF-8", str(part)],
                           capture_output=True, text=True, timeout=120)
        if not (part / "LC_CTYPE").exists():
            raise tarnwine.HarnessError(f"localedef made no {name} (is the locales package installed?): "
                                        f"{r.stdout}{r.stderr}")
        try:
            part.rename(folder / name)
        except OSError:
            shutil.rmtree(part)  # another test made it first
    return {"LC_ALL": name, "LOCPATH": str(folder)}


def text_of(box, language):
    return box.text_bytes.decode(CODE_PAGES[language])


def build_with_texts(layout, files, manifest_lines, options=()):
    """The layout's package from files, by `tarn build` with a TOML
    manifest of these lines (the author's texts)."""
    manifest = layout.folder / "texts.toml"
    manifest.write_text("\n".join(manifest_lines) + "\n", encoding="utf-8")
    payload_args = []
    for i, (name, data) in enumerate(files):
        source = layout.folder / f"source{i}"
        source.write_bytes(data)
        payload_args.append(f"{source}={name}")
    subprocess.run([str(TARN), "build", "-q", str(manifest), "-o", str(layout.package), "--stub",
                    str(tarnwine.stub_path()), "--runtime", str(SAMPLE), "--target", layout.target_win.decode(),
                    *options, "--payload", *payload_args], check=True, timeout=60)
    for source in layout.folder.glob("source*"):
        source.unlink()
    manifest.unlink()


class RuntimeTexts(tarnwine.WineTestCase):
    def test_help_and_failure_in_the_users_language(self):
        # (language, texts of the /? box, texts of the box of a file where
        #  the target folder should be)
        cases = [
            ("en", ["This installer takes these switches:", "/D=FOLDER\tinstall into FOLDER",
                    "Without /D= it installs into\n{t}"],
             ["The folder\n\n{t}\n\ncould not be created. A file of that name is in the way.",
              "(Exit code 3.)"]),
            ("de", ["Dieses Installationsprogramm kennt diese Schalter:", "/D=ORDNER\tin ORDNER installieren",
                    "/NORESTART\tWindows nie neu starten", "Ohne /D= wird installiert in\n{t}"],
             ["Der Ordner\n\n{t}\n\nkonnte nicht erstellt werden. Eine Datei dieses Namens ist im Weg.",
              "Es wurde nichts installiert", "(Exitcode 3.)"]),
            ("ja", ["このインストーラーでは次のスイッチを使用できます", "/D=フォルダー\tフォルダーにインストールします",
                    "/D= を指定しない場合のインストール先:\n{t}"],
             ["フォルダー\n\n{t}\n\nを作成できませんでした。", "(終了コード 3)"]),
        ]
        for language, help_texts, failure_texts in cases:
            with self.subTest(language):
                env = locale_env(language)
                layout = Layout(self.env)
                layout.write(sample_package(layout, [A, E]))
                target = layout.target_win.decode()
                r = self.env.run(layout.package, args=b"/?", env=env, timeout=30)
                self.assertEqual((r.exit_code, len(r.boxes)), (0, 1), r)
                for text in help_texts:
                    self.assertIn(text.format(t=target), text_of(r.boxes[0], language))
                self.assertIsNone(layout.installed())

                layout.target.write_bytes(b"in the way")
                r = self.env.run(layout.package, env=env, timeout=30)
                self.assertEqual((r.exit_code, len(r.boxes)), (EXIT_FOLDER, 1), r)
                for text in failure_texts:
                    self.assertIn(text.format(t=target), text_of(r.boxes[0], language))

    def test_the_authors_wording_in_place_of_the_runtimes(self):
        # German and the long help text are the author's; Japanese keeps the
        # runtime's own failure text, English all of its own.  The longest
        # wordings a text may have (1,024 characters: the help, the reason
        # of a failure) are shown whole, the path and the runtime's own end
        # after them.
        long_help = "Hilfe " + "x" * 1015 + " %s"
        long_reason = "Weg" * 341 + "!"
        layout = Layout(self.env)
        build_with_texts(layout, [A, B], [
            "[texts.de]",
            'failed_folder = "Kein Ordner unter\\n%s \u2013 100 %% schade."',
            f'help = "{long_help}"',
            f'file_in_the_way = "{long_reason}"',
            "[texts.ja]",
            'cancel_question = "\u3084\u3081\u307e\u3059\u304b?"',
        ])
        target = layout.target_win.decode()
        r = self.env.run(layout.package, args=b"/?", env=locale_env("de"), timeout=30)
        self.assertEqual((r.exit_code, len(r.boxes)), (0, 1), r)
        self.assertEqual(text_of(r.boxes[0], "de"), long_help.replace("%s", target))

        layout.target.write_bytes(b"in the way")
        cases = [
            ("de", ["Kein Ordner unter\n" + target + " \u2013 100 % schade. " + long_reason +
                    "\n\nEs wurde nichts installiert: Was geschrieben wurde, ist wieder entfernt. (Exitcode 3.)"]),
            ("ja", ["フォルダー\n\n" + target + "\n\nを作成できませんでした。"]),
            ("en", ["The folder\n\n" + target + "\n\ncould not be created."]),
        ]
        for language, texts in cases:
            with self.subTest(language):
                r = self.env.run(layout.package, env=locale_env(language), timeout=30)
                self.assertEqual((r.exit_code, len(r.boxes)), (EXIT_FOLDER, 1), r)
                for text in texts:
                    self.assertIn(text, text_of(r.boxes[0], language))

    def test_the_disk_prompt_and_the_cancel_in_german(self):
        # Swapped volumes: the prompt (its caption, note, request and
        # buttons), the question a Cancel asks, and the box that ends it;
        # without a splash title the boxes take the runtime's own caption.
        # Three files: one.bin fills the first's 4K of room, the second and
        # most of the third.
        layout = Layout(self.env)
        options = ["--title", ""]
        split = split_size(layout, [("one.bin", noise(140000, 21)), A], options, room=4096)
        tool_package(layout, [("one.bin", noise(2 * split, 21)), A], [*options, "--split", str(split)])
        (layout.folder / "setup.w02").rename(layout.folder / "swap")
        (layout.folder / "setup.w03").rename(layout.folder / "setup.w02")
        (layout.folder / "swap").rename(layout.folder / "setup.w03")
        r = self.env.run(layout.package, boxes=["cancel", "yes", "ok"], env=locale_env("de"), timeout=40)
        self.assertEqual((r.exit_code, len(r.boxes)), (EXIT_CANCELLED, 3), r)
        prompt, question, end = r.boxes
        self.assertEqual(prompt.caption, "Nächster Datenträger")
        self.assertEqual(text_of(prompt, "de"),
                         f"C:\\{layout.name}\\setup.w02\nFalscher Datenträger: Dies ist Teil 3 dieses Pakets, "
                         "nicht Teil 2.\n\nLegen Sie den Datenträger mit setup.w02 ein oder geben Sie den Ordner an, "
                         "in dem die Datei liegt, und wählen Sie OK.")
        self.assertEqual(prompt.buttons, ["OK", "Abbrechen"])
        self.assertEqual((question.caption, end.caption), ("Installation", "Installation"))
        self.assertEqual(text_of(question, "de"), "Möchten Sie die Installation abbrechen?\n\n"
                                                  "Was bisher installiert wurde, wird wieder entfernt.")
        self.assertIn("Die Installation wurde abgebrochen.", text_of(end, "de"))
        self.assertIn("(Exitcode 7.)", text_of(end, "de"))
        self.assertIsNone(layout.installed())

    def test_the_restart_and_log_off_questions(self):
        # Answered No: Windows is left alone and the run ends with 3010.
        cases = [("de", "0", "Die Installation ist abgeschlossen. Windows muss vor der Verwendung neu gestartet "
                             "werden.\n\nJetzt neu starten?"),
                 ("ja", "0x42", "インストールが完了しました。使用する前にいったんサインアウトして、もう一度サインインする"
                                "必要があります。\n\n今すぐサインアウトしますか?")]
        for language, code, question in cases:
            with self.subTest(language):
                layout = Layout(self.env)
                tool_package(layout, [A], ["--restart", code])
                r = self.env.run(layout.package, boxes="no", env=locale_env(language), timeout=30)
                self.assertEqual((r.exit_code, len(r.boxes)), (3010, 1), r)
                self.assertEqual(text_of(r.boxes[0], language), question)

    def test_the_uninstaller_speaks_german_with_the_authors_wording(self):
        layout = Layout(self.env)
        manifest = layout.folder / "texts.toml"
        manifest.write_text('[texts.de]\nuninstalled = "%s ist weg."\n', encoding="utf-8")
        target = f"{layout.target_win.decode()[:-len('inst')]}app"
        build_product(layout.folder, layout.package, [A],
                      [str(manifest), "--product-id", "Demo.Texts", "--scope", "user", "--product-name", "Demo App",
                       "--target", target])
        r = self.env.run(layout.package, args=b"/S", timeout=30)
        self.assertEqual(r.exit_code, 0, r)
        r = self.env.run(layout.folder / "app" / "uninstall.exe", boxes=["yes", "ok"], env=locale_env("de"),
                         timeout=30)
        self.assertEqual((r.exit_code, len(r.boxes)), (0, 2), r)
        self.assertEqual(text_of(r.boxes[0], "de"), "Demo App und alle zugehörigen Komponenten entfernen?")
        self.assertEqual(text_of(r.boxes[1], "de"), "Demo App ist weg.")


if __name__ == "__main__":
    tarnwine.main()
