#!/usr/bin/env python3
"""Checks that the support library uses the FPU in its fixed-point formatter only.

usage: check_fpu.py LIBRARY.a [IMAGE.elf ...]

In the library archive: floating-point instructions (every VFP instruction of the
Cortex-M4F starts with "v") appear in Str_FmtNbr_32 alone, and no function calls a
floating-point helper of the compiler's run-time library (__aeabi_f*, __aeabi_d*, the
integer/float conversions, __*sf*/__*df*), so single precision runs on the FPU. In each
image, which links the library without calling the formatter: no floating-point
instruction at all (the formatter was dropped at link time).
"""

import os
import re
import subprocess
import sys

OBJDUMP = os.environ.get("TEZMO_OBJDUMP", "arm-none-eabi-objdump")
FUNC_RE = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSN_RE = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4}\s?){1,2}\s+(v[a-z0-9.]+)\b")
RELOC_RE = re.compile(r"R_ARM_\w+\s+(\S+)")
HELPER_RE = re.compile(r"^(__aeabi_[fd]\w*|__aeabi_[ul]?[il]2[fd]|__\w*(sf|df)\w*[0-9]|"
                       r"__aeabi_[fd]2\w+)$")
ALLOWED = {"Str_FmtNbr_32"}


def scan(path, allowed):
    out = subprocess.run([OBJDUMP, "-dr", path], capture_output=True, text=True,
                         check=True).stdout
    func, fpu, calls = "?", [], []
    for line in out.splitlines():
        m = FUNC_RE.match(line)
        if m:
            func = m.group(1)
            continue
        m = INSN_RE.match(line)
        if m and func not in allowed:
            fpu.append("%s: %s" % (func, m.group(2)))
        m = RELOC_RE.search(line)
        if m and HELPER_RE.match(m.group(1)):
            calls.append("%s calls %s" % (func, m.group(1)))
    return fpu, calls, out


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    bad = []
    fpu, calls, out = scan(argv[1], ALLOWED)
    bad += ["%s: FP instruction in %s" % (os.path.basename(argv[1]), f) for f in fpu]
    bad += ["%s: %s" % (os.path.basename(argv[1]), c) for c in calls]
    if "<Str_FmtNbr_32>:" not in out:
        bad.append("Str_FmtNbr_32 not found in %s" % argv[1])
    elif not re.search(r"<Str_FmtNbr_32>:(?:\n(?!\n).*)*\n.*\bv(div|mul|cvt)", out):
        bad.append("Str_FmtNbr_32 has no FPU arithmetic: is the FPU enabled in the build?")
    for image in argv[2:]:
        fpu, calls, _ = scan(image, set())
        bad += ["%s: FP instruction in %s" % (os.path.basename(image), f) for f in fpu]
        bad += ["%s: %s" % (os.path.basename(image), c) for c in calls]
    for b in bad:
        print(b)
    if bad:
        sys.exit(1)
    print("FPU used by Str_FmtNbr_32 only; no floating-point helper calls")


if __name__ == "__main__":
    main(sys.argv)
