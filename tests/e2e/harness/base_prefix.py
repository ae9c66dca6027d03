#!/usr/bin/env python3
"""Makes the build tree's base Wine prefix (<builddir>/wine/base) if it is
missing or incomplete; the ctest fixture wine_base runs this once before the
end-to-end tests."""
import sys
import time

import tarnwine

if __name__ == "__main__":
    if "--help" in sys.argv or "-h" in sys.argv:
        print(__doc__)
        sys.exit(0)
    started = time.monotonic()
    base = tarnwine.ensure_base_prefix()
    print(f"base prefix {base} ready in {time.monotonic() - started:.1f} s")
