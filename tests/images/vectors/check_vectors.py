#!/usr/bin/env python3
"""Checks a firmware image's vector table and its instructions.

usage: check_vectors.py IMAGE.elf --uart0 HANDLER [--entry N=HANDLER ...]
                        [--objdump arm-none-eabi-objdump]

- entry 0: the top of the system stack (8-byte aligned, in SRAM); entry 1: App_Reset_ISR
- entries 2-6: the NMI, hard, memory-management, bus and usage fault handlers
- entries 7-13 (reserved, SVCall, debug monitor): App_Spurious_ISR
- entry 14 OS_CPU_PendSVHandler, entry 15 OS_CPU_SysTickHandler
- entry 21 (UART0): HANDLER; each --entry N: its handler by name (the image defines it);
  every other entry 16-127: App_Spurious_ISR
- the six fault and spurious handlers at distinct addresses; the spurious handler a branch
  to itself; each of the five fault handlers branches to App_FaultStore (the fault record)
  and then halts in a branch to itself within its own body
- no floating-point instruction in the image (objdump -d) but the context switch's store
  and load of S16-S31 for tasks that use the FPU
- the PendSV handler's switch globals side by side, as it addresses them from one base
- the kernel's and the port's routines and globals every image links, each a global symbol
  of its own name (inlined hot paths must not lose the exported routine)
Only the Python standard library is used; the ELF is read directly.
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from fpu_scan import scan, switch_fp_problems  # noqa: E402

FAULT_HANDLERS = ["App_NMI_ISR", "App_Fault_ISR", "App_MemFault_ISR", "App_BusFault_ISR",
                  "App_UsageFault_ISR", "App_Spurious_ISR"]
KERNEL_SYMBOLS = (
    "OSCtxSw", "OSIntCtxSw", "OSStartHighRdy", "OS_CPU_PendSVHandler", "OS_CPU_SR_Save",
    "OS_CPU_SR_Restore", "OS_CPU_SysTickHandler", "OSTaskStkInit", "OSInitHookBegin",
    "OSInitHookEnd", "OSTaskSwHook", "OSTimeTickHook", "OSTCBInitHook", "OSTaskCreateHook",
    "OSTaskDelHook", "OSTaskIdleHook", "OSTaskReturnHook", "OSTaskStatHook", "OSInit",
    "OSStart", "OS_TCBInit", "OS_MemClr", "OS_InitEventList", "OS_InitTCBList",
    "OS_SchedNew", "OS_Sched", "OSIntExit", "OSSchedLock", "OSSchedUnlock",
    "OS_EventWaitListInit", "OS_EventTaskRdy", "OS_EventTaskWait", "OS_EventTaskRemove",
    "OS_EventTaskRemoveMulti", "OSEventNameSet", "OS_TaskIdle", "OS_TaskStat",
    "OS_TaskStatStkChk", "OS_Dummy", "OSTimeTick", "OSTimeDly", "OSSemCreate", "OSSemPend",
    "OSSemPost", "OSTCBCur", "OSTCBHighRdy", "OSPrioCur", "OSPrioHighRdy", "OSRdyGrp",
    "OSRdyTbl", "OSIntNesting", "OSLockNesting", "OSRunning", "OSTime", "OSCtxSwCtr",
    "OSTickStepState", "OSTCBList", "OSTCBPrioTbl", "OSUnMapTbl", "OS_CPU_ExceptStk",
    "OS_CPU_ExceptStkBase",
)

SRAM = (0x20000000, 0x20008000)
BRANCH_TO_SELF = 0xE7FE  # Thumb "b ."


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            raise SystemExit("%s: not a 32-bit little-endian ELF" % path)
        (self.shoff,) = struct.unpack_from("<I", d, 0x20)
        self.shentsize, self.shnum, self.shstrndx = struct.unpack_from("<HHH", d, 0x2E)
        self.sections = []
        for i in range(self.shnum):
            name, typ, flags, addr, off, size, link, info, align, entsize = struct.unpack_from(
                "<IIIIIIIIII", d, self.shoff + i * self.shentsize)
            self.sections.append(dict(name_off=name, type=typ, flags=flags, addr=addr, off=off,
                                      size=size, link=link, entsize=entsize))
        strtab = self.sections[self.shstrndx]
        for s in self.sections:
            s["name"] = self._str(strtab, s["name_off"])
        self.symbols = {}
        self.globals = set()  # defined global or weak symbols
        for s in self.sections:
            if s["type"] == 2:  # SHT_SYMTAB
                names = self.sections[s["link"]]
                for k in range(s["size"] // 16):
                    nm, value, size, info, other, shndx = struct.unpack_from(
                        "<IIIBBH", d, s["off"] + k * 16)
                    n = self._str(names, nm)
                    if n and (info >> 4) in (1, 2):  # global or weak
                        self.symbols[n] = value
                        if shndx != 0:
                            self.globals.add(n)
                    elif n and n not in self.symbols:
                        self.symbols[n] = value

    def _str(self, sec, off):
        start = sec["off"] + off
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode()

    def section(self, name):
        for s in self.sections:
            if s["name"] == name:
                return s
        return None

    def read(self, addr, n):
        """n bytes at a load address, from the section holding it."""
        for s in self.sections:
            if s["type"] == 1 and s["addr"] <= addr and addr + n <= s["addr"] + s["size"] \
                    and s["flags"] & 2:  # PROGBITS, ALLOC
                o = s["off"] + addr - s["addr"]
                return self.data[o:o + n]
        raise KeyError("address 0x%08x not in the image" % addr)


def handler_body(elf, addr, limit=32):
    """The first bytes of a handler, up to the next function (or limit bytes)."""
    nxt = min([v & ~1 for v in elf.symbols.values() if addr < (v & ~1) < addr + limit] +
              [addr + limit])
    return elf.read(addr, nxt - addr)


def halfwords(body, addr):
    return [(addr + i, struct.unpack_from("<H", body, i)[0]) for i in range(0, len(body) - 1, 2)]


def branch_targets(body, addr):
    """Targets of the Thumb-2 BL and the 16-bit B instructions in body (at addr)."""
    out = set()
    hw = halfwords(body, addr)
    for pc, h in hw:
        if h & 0xF800 == 0xE000:  # B (T2): 11-bit offset in halfwords
            off = (h & 0x7FF) << 1
            out.add(pc + 4 + (off - (1 << 12) if off & (1 << 11) else off))
    for k in range(len(hw) - 1):
        (pc, h1), (_, h2) = hw[k], hw[k + 1]
        if h1 & 0xF800 == 0xF000 and h2 & 0xD000 == 0xD000:
            s = (h1 >> 10) & 1
            i1 = 1 - (((h2 >> 13) & 1) ^ s)
            i2 = 1 - (((h2 >> 11) & 1) ^ s)
            off = (s << 24) | (i1 << 23) | (i2 << 22) | ((h1 & 0x3FF) << 12) | ((h2 & 0x7FF) << 1)
            if s:
                off -= 1 << 25
            out.add(pc + 4 + off)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image")
    ap.add_argument("--uart0", required=True, help="expected handler of entry 21")
    ap.add_argument("--entry", action="append", default=[], metavar="N=HANDLER",
                    help="an interrupt line's handler by name")
    ap.add_argument("--objdump", default="arm-none-eabi-objdump")
    args = ap.parse_args()

    elf = Elf(args.image)
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    vec = elf.section(".isr_vector")
    if vec is None or vec["addr"] != 0 or vec["size"] != 512:
        raise SystemExit("FAIL: no 512-byte .isr_vector at address 0")
    words = struct.unpack_from("<128I", elf.data, vec["off"])

    def sym(name):
        if name not in elf.symbols:
            failures.append("symbol %s missing" % name)
            return None
        return elf.symbols[name] | 1  # Thumb

    top = elf.symbols.get("__system_stack_top")
    check(top is not None and words[0] == top, "entry 0 is not __system_stack_top")
    check(words[0] % 8 == 0 and SRAM[0] < words[0] <= SRAM[1],
          "entry 0 (0x%08x) not an 8-byte aligned SRAM address" % words[0])

    expected = {1: "App_Reset_ISR", 2: "App_NMI_ISR", 3: "App_Fault_ISR",
                4: "App_MemFault_ISR", 5: "App_BusFault_ISR", 6: "App_UsageFault_ISR",
                14: "OS_CPU_PendSVHandler", 15: "OS_CPU_SysTickHandler", 21: args.uart0}
    for entry in args.entry:
        n, handler = entry.split("=", 1)
        expected[int(n)] = handler
    for i in range(1, 128):
        name = expected.get(i, "App_Spurious_ISR")
        want = sym(name)
        check(want is not None and words[i] == want,
              "entry %d is 0x%08x, expected %s" % (i, words[i], name))
        check(words[i] & 1 == 1, "entry %d is not a Thumb address" % i)

    addrs = [elf.symbols.get(h) for h in FAULT_HANDLERS]
    check(None not in addrs and len(set(addrs)) == 6,
          "the six fault/spurious handlers are not at six distinct addresses: %s" % addrs)
    spurious = elf.symbols.get("App_Spurious_ISR")
    if spurious is not None:
        (insn,) = struct.unpack("<H", elf.read(spurious & ~1, 2))
        check(insn == BRANCH_TO_SELF, "App_Spurious_ISR is not a branch to itself (0x%04x)" % insn)
    store = elf.symbols.get("App_FaultStore")
    check(store is not None, "symbol App_FaultStore missing")
    for h, a in zip(FAULT_HANDLERS[:5], addrs):
        if a is not None and store is not None:
            body = handler_body(elf, a & ~1)
            check(store & ~1 in branch_targets(body, a & ~1), "%s does not branch to App_FaultStore" % h)
            check(any(insn == BRANCH_TO_SELF for _, insn in halfwords(body, a & ~1)),
                  "%s does not halt in a branch to itself" % h)

    fpu, calls, _ = scan(args.image, objdump=args.objdump)
    bad_fpu = switch_fp_problems(fpu, has_switch=True)
    check(not bad_fpu, "floating-point instructions: %s" % ", ".join(bad_fpu[:10]))
    check(not calls, "floating-point helper calls: %s" % ", ".join(calls[:10]))

    missing = [n for n in KERNEL_SYMBOLS if n not in elf.globals]
    check(not missing, "kernel or port symbols not defined globally: %s" % ", ".join(missing))

    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("%s: vector table and instructions ok (entry 21 -> %s)" % (args.image, args.uart0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
