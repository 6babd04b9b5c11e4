"""Finds floating-point instructions and floating-point helper calls in firmware objects.

Firmware code is integer-only unless a source is marked to use the FPU: the handlers and
the kernel must never touch an FPU register (a handler that did would pay for the lazy
FP state of the task it interrupted, and the kernel's switch does not save a handler's FP
state). The context switch itself is the exception: it saves and restores the
callee-saved FP registers of a task that uses the FPU, with two block transfers and
nothing else (SWITCH_FP). The single-precision formatter must not fall back on the
compiler's soft-float helpers. Used by the image and library checks under tests/.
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


# The functions that may hold FP instructions in an image, and the only ones they may hold:
# the context switch's store and load of S16-S31.
SWITCH = "OS_CPU_PendSVHandler"
SWITCH_FP = {"vstmdb r0!, {s16-s31}", "vldmia r0!, {s16-s31}"}


def switch_fp_problems(fpu_lines, has_switch):
    """Of scan()'s FPU lines of an image scanned without `allowed`: the problems, i.e.
    every FP instruction outside the switch, any other FP instruction in the switch, and,
    if the image links the switch (has_switch), a switch that lacks either transfer."""
    bad, seen = [], set()
    for line in fpu_lines:
        func, _, rest = line.partition(": ")
        insn = " ".join(rest.split()[1:])
        insn = insn.split(";")[0].strip()
        if func == SWITCH and insn in SWITCH_FP:
            seen.add(insn)
        else:
            bad.append(line)
    if has_switch and seen != SWITCH_FP:
        bad.append("%s: saves or restores S16-S31 incompletely (%s)" % (SWITCH, sorted(seen)))
    return bad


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
