"""The package format's values for the Python tests, read from the headers
that define them once (format/tarn_format.h; the sample runtime's script
words and limits from script/script.h), so that no test spells out
the data offset, a flags bit, a size index or a script keyword on its own.

Each `constexpr uint32_t TARN_NAME = value;` statement becomes the module-level
TARN_NAME (its value may use earlier names, |, +, - and <<), and each
`constexpr char TARN_NAME[] = "text";` line the string.
"""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEADER = ROOT / "format" / "tarn_format.h"
SCRIPT_HEADER = ROOT / "script" / "script.h"

_NUMBER = re.compile(r"^constexpr uint32_t (TARN_\w+) = ([^;]+);")
_TEXT = re.compile(r'^constexpr char (TARN_\w+)\[\] = "([^"\\]*)";')


def _read(path, required="TARN_DATA_OFFSET"):
    values = {}
    lines = path.read_text().splitlines()
    while lines:
        line = lines.pop(0)
        while line.startswith("constexpr") and ";" not in line and lines:
            line += " " + lines.pop(0).strip()  # a value wrapped over lines
        m = _NUMBER.match(line)
        if m:
            expression = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)u\b", r"\1", m.group(2))
            if not re.fullmatch(r"[\w\s|+\-<()]*", expression):
                raise ValueError(f"{path}: cannot read {m.group(1)} = {m.group(2)}")
            values[m.group(1)] = eval(expression, {"__builtins__": {}}, dict(values))
            continue
        m = _TEXT.match(line)
        if m:
            values[m.group(1)] = m.group(2)
    if required not in values:
        raise ValueError(f"{path}: no {required}")
    return values


globals().update(_read(HEADER))
globals().update(_read(SCRIPT_HEADER, "TARN_SCRIPT_MAGIC"))
