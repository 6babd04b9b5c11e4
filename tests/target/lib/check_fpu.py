#!/usr/bin/env python3
"""Checks that the support library uses the FPU in its fixed-point formatter only.

usage: check_fpu.py LIBRARY.a [IMAGE.elf ...]

In the library archive: floating-point instructions (every VFP instruction of the
Cortex-M4F starts with "v") appear in Str_FmtNbr_32 alone, and no function calls a
floating-point helper of the compiler's run-time library (__aeabi_f*, __aeabi_d*, the
integer/float conversions, __*sf*/__*df*), so single precision runs on the FPU. In each
image, which links the library without calling the formatter: no floating-point
instruction (the formatter was dropped at link time) but the context switch's save and
restore of S16-S31, if the image links the kernel's port.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from fpu_scan import SWITCH, scan, switch_fp_problems  # noqa: E402

ALLOWED = {"Str_FmtNbr_32"}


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
        fpu, calls, out = scan(image, set())
        # A test image without the port has only a weak stand-in under the switch's name.
        has_switch = "<%s>:" % SWITCH in out and "<OSTaskSwHook>:" in out
        bad += ["%s: FP instruction in %s" % (os.path.basename(image), f)
                for f in switch_fp_problems(fpu, has_switch)]
        bad += ["%s: %s" % (os.path.basename(image), c) for c in calls]
    for b in bad:
        print(b)
    if bad:
        sys.exit(1)
    print("FPU used by Str_FmtNbr_32 and the switch's S16-S31 transfers only; "
          "no floating-point helper calls")


if __name__ == "__main__":
    main(sys.argv)
