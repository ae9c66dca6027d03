#!/usr/bin/env python3
"""Instructions per output byte of the three decoders under callgrind.

Runs the i686 benchmark (tarn_bench32, -m32 -O2) once per input class under
valgrind --tool=callgrind, each stream decoded once by each decoder, and
reads the inclusive instruction counts of DecodeTarn, DecodeZlib and
DecodeLibdeflate (each includes the CRC-32 of the output).

  bench/callgrind.py BUILD_DIR [MB]     inputs of up to MB megabytes (default 2)
"""
import os
import re
import subprocess
import sys
import tempfile

CLASSES = [("text", ["licenses", "doc-text"]), ("x86 code", ["wine-dlls"]),
           ("bitmap", ["bitmap"]), ("random", ["random"])]


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return 2
    bench = os.path.join(sys.argv[1], "bench", "tarn_bench32")
    mb = sys.argv[2] if len(sys.argv) > 2 else "2"
    print(f"{'class':10} {'bytes out':>12} {'tarn':>8} {'zlib':>8} {'ldef':>8}  instructions/byte, i686")
    for name, inputs in CLASSES:
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cg.out")
            run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                  bench, "--once", mb] + inputs,
                                 capture_output=True, text=True)
            if run.returncode:
                sys.exit(f"callgrind.py: {bench} failed:\n{run.stdout}{run.stderr}")
            total = sum(int(m.group(1)) for m in
                        re.finditer(r"^\S+\s+\S+\s+(\d+)\s", run.stdout, re.M))
            ann = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                                 capture_output=True, text=True).stdout
        # Output bytes: each stream's size, four streams per input.
        costs = {}
        for fn in ("DecodeTarn", "DecodeZlib", "DecodeLibdeflate"):
            m = re.search(r"^\s*([\d,]+)\s+\([^)]*\)\s+.*::" + fn + r"\(", ann, re.M)
            costs[fn] = int(m.group(1).replace(",", "")) if m else 0
        if not total or not all(costs.values()):
            sys.exit(f"callgrind.py: no counts for {name}")
        per = {fn: c / total for fn, c in costs.items()}
        print(f"{name:10} {total:12} {per['DecodeTarn']:8.2f} {per['DecodeZlib']:8.2f} "
              f"{per['DecodeLibdeflate']:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
