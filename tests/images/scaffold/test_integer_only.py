#!/usr/bin/env python3
"""Fails if a firmware image contains a floating-point instruction.

usage: test_integer_only.py IMAGE.elf [FUNCTION ...]

The context switch keeps no floating-point state, so no code that a task or handler runs
may touch an FPU register. Start-up code that does (before the first task) is tolerated by
the port, but the images are meant to contain no such instruction at all. FUNCTION names
functions allowed to contain them (for an image that links the FPU number formatter).
Every offending instruction is listed with its function.
"""

import os
import re
import subprocess
import sys

OBJDUMP = os.environ.get("TEZMO_OBJDUMP", "arm-none-eabi-objdump")
FUNC_RE = re.compile(r"^[0-9a-f]+ <(.+)>:$")
# Every VFP/Advanced SIMD instruction of the Cortex-M4F starts with "v" (vldr, vstr, vmov,
# vpush, vmrs, vadd, vcvt, ...); no integer instruction does.
INSN_RE = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4}\s?){1,2}\s+(v[a-z0-9.]+)\b(.*)$")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    image, allowed = argv[1], set(argv[2:])
    out = subprocess.run([OBJDUMP, "-d", image], capture_output=True, text=True, check=True).stdout
    func, found = "?", []
    for line in out.splitlines():
        m = FUNC_RE.match(line)
        if m:
            func = m.group(1)
            continue
        m = INSN_RE.match(line)
        if m and func not in allowed:
            found.append("%s: 0x%s %s%s" % (func, m.group(1), m.group(2), m.group(3)))
    for f in found:
        print("FP instruction in " + f)
    print("%s: %s" % (os.path.basename(image),
                      "%d floating-point instructions" % len(found) if found else "integer only"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
