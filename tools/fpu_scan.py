"""Finds floating-point instructions and floating-point helper calls in firmware objects.

The context switch saves no FPU state, so images must contain no FPU instruction, and the
one source allowed to use the FPU (the single-precision formatter) must not fall back on
the compiler's soft-float helpers. Used by the image and library checks under tests/.
"""

import os
import re
import subprocess

OBJDUMP = os.environ.get("TEZMO_OBJDUMP", "arm-none-eabi-objdump")
FUNC_RE = re.compile(r"^[0-9a-f]+ <(.+)>:$")
# Every VFP instruction of the Cortex-M4F starts with "v" (vldr, vstr, vmov, vpush, vmrs,
# vadd, vcvt, ...); no integer instruction does.
INSN_RE = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4}\s?){1,2}\s+(v[a-z0-9.]+)\b(.*)$")
RELOC_RE = re.compile(r"R_ARM_\w+\s+(\S+)")
HELPER_RE = re.compile(r"^(__aeabi_[fd]\w*|__aeabi_[ul]?[il]2[fd]|__\w*(sf|df)\w*[0-9]|"
                       r"__aeabi_[fd]2\w+)$")


def scan(path, allowed=(), objdump=OBJDUMP):
    """Disassembles `path` (an image, object or archive).

    Returns (fpu, calls, disassembly): "function: address instruction" for each FPU
    instruction outside the functions in `allowed`, "function calls helper" for each
    relocation to a floating-point helper, and objdump's text.
    """
    out = subprocess.run([objdump, "-dr", path], capture_output=True, text=True,
                         check=True).stdout
    func, fpu, calls = "?", [], []
    for line in out.splitlines():
        m = FUNC_RE.match(line)
        if m:
            func = m.group(1)
            continue
        m = INSN_RE.match(line)
        if m and func not in allowed:
            fpu.append("%s: 0x%s %s%s" % (func, m.group(1), m.group(2), m.group(3).rstrip()))
        m = RELOC_RE.search(line)
        if m and HELPER_RE.match(m.group(1)):
            calls.append("%s calls %s" % (func, m.group(1)))
    return fpu, calls, out
