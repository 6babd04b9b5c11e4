#!/usr/bin/env python3
"""The fault record of one fault kind, read back through gdb from tt_fault in the emulator.

usage: check_fault.py IMAGE.elf KIND

KIND: divide | undefined | bus_error | corrupt_stack | nmi | software_trap |
software_trap_blx | in_handler | foreign_tcb | nmi_in_store | nmi_at_halt | stack_overflow |
switch_overflow | switch_overflow_fp (the last three need an image built with the stack
guard). The session stops in main to choose the fault (tt_fault_kind), runs
to the point where the record has been stored (App_FaultTrapRecord returns, or
App_FaultStore returns to its fault handler), checks that the handler then halts where it
should, and checks every field of App_FaultRecord and the words of `tezmo fault` and of
the `tezmo` summary. Exit code 0 when every check holds; the output then shows what
`tezmo fault` printed.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tezmo_emu import EmuError, run_gdb  # noqa: E402

EXTENSION = os.path.join(ROOT, "tools", "tezmo-gdb.py")
SOURCE = "tests/target/fault/test_fault.cpp"

FRAME, MMFAR, BFAR, TASK, OVERFLOW = 1, 2, 4, 8, 16
UNDEFINSTR, DIVBYZERO, STKERR, MSTKERR, DACCVIOL = 1 << 16, 1 << 25, 1 << 12, 1 << 4, 1 << 1
FORCED = 1 << 30
TASK_CTX, HANDLER_CTX = 1, 0

# Per kind: the value of tt_fault_kind, and what the record must hold. "pc"/"lr": the
# function the stacked address lies in; "halt": where the processor stays; "cfsr": bits
# that must be set (cfsr_exact: and no other); "line": what `tezmo fault` must start with;
# "call": for the trap, the instruction the recorded pc must hold (a bl to
# CPU_SW_Exception, or a blx through a register); "pre": gdb commands run as the store is
# entered, before it runs; "post": gdb commands run once the record is stored, before the
# halt is checked; "name": None when no task may be recorded.
KINDS = {
    "divide": dict(
        n=1, exception=6, context=TASK_CTX, flags=FRAME | TASK, cfsr=DIVBYZERO, cfsr_exact=True,
        hfsr=0, pc="tt_divide", lr="faulter", halt="App_UsageFault_ISR", prio=15, name="faulter",
        line=r'usage fault: divide by zero at tt_divide\+0x[0-9a-f]+ \(%s:\d+\), task 15 "faulter"'),
    "undefined": dict(
        n=2, exception=3, context=TASK_CTX, flags=FRAME | TASK, cfsr=UNDEFINSTR, cfsr_exact=True,
        hfsr=FORCED, pc="tt_undefined", lr="faulter", halt="App_Fault_ISR", prio=15,
        name="faulter",
        line=r'hard fault \(escalated\): undefined instruction at tt_undefined\+0x0 \(%s:\d+\), '
             r'task 15 "faulter"'),
    "bus_error": dict(
        n=3, exception=5, context=TASK_CTX, flags=TASK, cfsr=STKERR, cfsr_exact=True, hfsr=0,
        halt="App_BusFault_ISR", prio=15, name="faulter", sp=(0x5FFFFF00, 0x60000000),
        line=r'bus fault: bus error while stacking the frame \(no frame to read\), '
             r'task 15 "faulter"'),
    "corrupt_stack": dict(
        n=4, exception=3, context=TASK_CTX, flags=TASK, cfsr=UNDEFINSTR, hfsr=FORCED,
        halt="App_Fault_ISR", prio=15, name="faulter", sp=(0x0, 0x100),
        line=r'hard fault \(escalated\): undefined instruction.* \(no frame to read\), '
             r'task 15 "faulter"'),
    "nmi": dict(
        n=5, exception=2, context=TASK_CTX, flags=FRAME | TASK, cfsr=0, cfsr_exact=True, hfsr=0,
        pc="tt_nmi", lr="faulter", halt="App_NMI_ISR", prio=15, name="faulter",
        line=r'non-maskable interrupt at tt_nmi\+0x[0-9a-f]+ \(%s:\d+\), task 15 "faulter"'),
    "software_trap": dict(
        n=6, exception=0, context=TASK_CTX, flags=TASK, cfsr=0, cfsr_exact=True, hfsr=0,
        pc="Mem_HeapAlloc", halt="CPU_SW_Exception", prio=15, name="faulter", call="bl",
        line=r'software trap: CPU_SW_Exception called at Mem_HeapAlloc\+0x[0-9a-f]+ '
             r'\(lib/lib_mem.cpp:\d+\), task 15 "faulter"'),
    "software_trap_blx": dict(
        n=9, exception=0, context=TASK_CTX, flags=TASK, cfsr=0, cfsr_exact=True, hfsr=0,
        pc="tt_trap_through_pointer", halt="CPU_SW_Exception", prio=15, name="faulter",
        call="blx",
        line=r'software trap: CPU_SW_Exception called at tt_trap_through_pointer\+0x[0-9a-f]+ '
             r'\(%s:\d+\), task 15 "faulter"'),
    # OSTCBCur off the TCB pool's grid when the divide faults: the record names no task.
    "foreign_tcb": dict(
        n=1, exception=6, context=TASK_CTX, flags=FRAME, cfsr=DIVBYZERO, cfsr_exact=True,
        hfsr=0, pc="tt_divide", lr="faulter", halt="App_UsageFault_ISR", prio=0, name=None,
        pre=["set var OSTCBCur = (OS_TCB *)((char *)OSTCBCur + 4)"],
        line=r'usage fault: divide by zero at tt_divide\+0x[0-9a-f]+ \(%s:\d+\)'),
    "in_handler": dict(
        n=7, exception=3, context=HANDLER_CTX, flags=FRAME | TASK, cfsr=UNDEFINSTR, hfsr=FORCED,
        pc="tt_undefined", halt="App_Fault_ISR", prio=15, name="faulter",
        line=r'hard fault \(escalated\): undefined instruction at tt_undefined\+0x0 \(%s:\d+\), '
             r'in a handler \(running task 15 "faulter"\)'),
    # An NMI raised (by the image's own SysTick handler) while the divide's record is being
    # stored: the record stays the divide's, whole, and the system halts in its handler.
    "nmi_in_store": dict(
        n=10, exception=6, context=TASK_CTX, flags=FRAME | TASK, cfsr=DIVBYZERO, cfsr_exact=True,
        hfsr=0, pc="tt_divide", lr="faulter", halt="App_UsageFault_ISR", prio=15, name="faulter",
        var=("tt_nmi_raised", 1),
        line=r'usage fault: divide by zero at tt_divide\+0x[0-9a-f]+ \(%s:\d+\), task 15 "faulter"'),
    # An NMI raised (by the image's SysTick handler) once the divide has halted: it returns
    # to the halt, so the system stays halted in the divide's handler with its record.
    "nmi_at_halt": dict(
        n=13, exception=6, context=TASK_CTX, flags=FRAME | TASK, cfsr=DIVBYZERO, cfsr_exact=True,
        hfsr=0, pc="tt_divide", lr="faulter", halt="App_UsageFault_ISR", prio=15, name="faulter",
        var=("tt_nmi_raised", 1),
        post=["tbreak App_FaultStoreRecord", "continue", "finish",
              "tbreak *((char *)&App_UsageFault_ISR + 2)", "continue"],
        line=r'usage fault: divide by zero at tt_divide\+0x[0-9a-f]+ \(%s:\d+\), task 15 "faulter"'),
    # PendSV's save of the task's registers (interrupts unmasked there: the memory-management
    # fault is taken as such) writes into the guard of task 20, whose stack pointer was just
    # above it: an overflow in a handler.
    "switch_overflow": dict(
        n=11, exception=4, context=HANDLER_CTX, flags=FRAME | TASK | OVERFLOW | MMFAR, prio=20,
        name="deep", halt="App_MemFault_ISR", cfsr=DACCVIOL, hfsr=0, guard_mmfar=True,
        pc="OS_CPU_PendSVHandler",
        line=r'memory-management fault: stack overflow, data access violation at '
             r'OS_CPU_PendSVHandler\+0x[0-9a-f]+ \(port/os_cpu_a.S:\d+\), in a handler, '
             r'overflowing the stack of task 20 "deep"'),
    "switch_overflow_fp": dict(
        n=12, exception=4, context=HANDLER_CTX, flags=FRAME | TASK | OVERFLOW | MMFAR, prio=20,
        name="deep", halt="App_MemFault_ISR", cfsr=DACCVIOL, hfsr=0, guard_mmfar=True,
        pc="OS_CPU_PendSVHandler",
        line=r'memory-management fault: stack overflow, data access violation at '
             r'OS_CPU_PendSVHandler\+0x[0-9a-f]+ \(port/os_cpu_a.S:\d+\), in a handler, '
             r'overflowing the stack of task 20 "deep"'),
    "stack_overflow": dict(
        n=8, exception=4, context=TASK_CTX, flags=TASK | OVERFLOW | MMFAR, prio=20, name="deep",
        halt="App_MemFault_ISR", cfsr=DACCVIOL | MSTKERR, hfsr=0, guard_mmfar=True,
        line=r'memory-management fault: stack overflow, data access violation, memory fault '
             r'while stacking the frame \(no frame to read\), task 20 "deep"'),
}

# From the entry of the trap's record or of the store to the point where the record is
# stored: the trap's record returns to CPU_SW_Exception; the store, entered by a branch
# from a fault handler, returns to that handler's branch to itself (2 bytes into it).
HANDLERS = ("App_NMI_ISR", "App_Fault_ISR", "App_MemFault_ISR", "App_BusFault_ISR",
            "App_UsageFault_ISR")
STORED = ("python gdb.execute('finish') if int(gdb.parse_and_eval('$pc')) == "
          "int(gdb.parse_and_eval('(unsigned)&App_FaultTrapRecord')) & ~1 else "
          "[gdb.execute(c) for c in ['delete'] + ['tbreak *((char *)&%s + 2)' % h for h in " +
          repr(HANDLERS) + "] + ['continue']]")

FIELDS = ("magic", "exception", "context", "flags", "cfsr", "hfsr", "mmfar", "bfar", "pc", "lr",
          "xpsr", "sp", "exc_return", "os_time", "prio", "name", "tcb", "check")
DUMP = ("python r = gdb.parse_and_eval('App_FaultRecord'); "
        "u = gdb.lookup_type('unsigned int'); "
        "print('REC ' + ' '.join('%s=%d' % (f, int(r[f].cast(u))) for f in " + repr(FIELDS) + "))")


def bl_offset(h1, h2):
    """The branch offset of the Thumb-2 BL instruction h1 h2."""
    s = (h1 >> 10) & 1
    i1 = 1 - (((h2 >> 13) & 1) ^ s)
    i2 = 1 - (((h2 >> 11) & 1) ^ s)
    off = (s << 24) | (i1 << 23) | (i2 << 22) | ((h1 & 0x3FF) << 12) | ((h2 & 0x7FF) << 1)
    return off - (1 << 25) if s else off


def main(argv):
    if len(argv) != 2 or argv[1] not in KINDS:
        print(__doc__)
        return 2
    image, kind = argv
    k = KINDS[kind]
    script = [
        "source %s" % EXTENSION,
        "break main", "continue",
        "set var tt_fault_kind = %d" % k["n"],
        "delete",
        "break App_FaultStore", "break App_FaultTrapRecord",
        "continue", *k.get("pre", []), STORED, *k.get("post", []),
        "echo ==halted==\\n",
        "info symbol $pc", "stepi", "stepi", "info symbol $pc",
        DUMP,
        "info symbol App_FaultRecord.pc", "info symbol App_FaultRecord.lr",
        "x/s App_FaultRecord.name",
        "python pc = int(gdb.parse_and_eval('App_FaultRecord.pc')) & ~1; "
        "m = bytes(gdb.selected_inferior().read_memory(pc, 4)); "
        "print('CALL %d %d %d %d' % (pc, m[0] | m[1] << 8, m[2] | m[3] << 8, "
        "int(gdb.parse_and_eval('(unsigned)&CPU_SW_Exception')) & ~1))",
        "p/x OSTCBPrioTbl[%d]" % k["prio"],
        "python print('GUARD %%d' %% int(gdb.parse_and_eval('(unsigned)OSTCBPrioTbl[%d]->OSTCBStkBottom')))"
        % k["prio"],
        "python print('VAR %%d' %% int(gdb.parse_and_eval('%s')))" % k["var"][0] if "var" in k
        else "echo",
        "echo ==fault==\\n", "tezmo fault",
        "echo ==summary==\\n", "tezmo",
        "kill",
    ]
    try:
        out = run_gdb(image, script, semihost=True, timeout=60)
    except EmuError as e:
        print("FAIL:", e)
        return 1
    text = out.stdout + out.stderr
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    check("Python Exception" not in text, "no Python exception")
    _, _, after = text.partition("==halted==")
    check(after != "", "the record was stored (a breakpoint in the store was reached)")
    syms = re.findall(r"^(.+?) (?:\+ \d+ )?in section \.text$", after, re.M)
    halts = syms[:2]
    want_halt = k["halt"] if isinstance(k["halt"], tuple) else (k["halt"],)
    check(len(halts) >= 2 and halts[0] in want_halt and halts[1] == halts[0],
          "halts in %s and stays there (got %s)" % ("/".join(want_halt), halts[:2]))

    m = re.search(r"^REC (.*)$", text, re.M)
    check(m is not None, "the record was read")
    rec = dict((a, int(b)) for a, b in (kv.split("=") for kv in m.group(1).split())) if m else {}
    if rec:
        x = 0
        for f in FIELDS[1:-1]:
            x ^= rec[f]
        check(rec["magic"] == 0x525A7A54, "magic word set")
        check(rec["check"] == (~x & 0xFFFFFFFF), "check word matches the fields")
        check(rec["exception"] == k["exception"], "exception %d (got %d)" % (k["exception"], rec["exception"]))
        check(rec["context"] == k["context"], "context %d (got %d)" % (k["context"], rec["context"]))
        check(rec["flags"] == k["flags"], "flags 0x%x (got 0x%x)" % (k["flags"], rec["flags"]))
        check(rec["cfsr"] & k["cfsr"] == k["cfsr"], "cfsr has 0x%x (got 0x%x)" % (k["cfsr"], rec["cfsr"]))
        if k.get("cfsr_exact"):
            check(rec["cfsr"] == k["cfsr"], "cfsr is 0x%x (got 0x%x)" % (k["cfsr"], rec["cfsr"]))
        if "hfsr" in k:
            check(rec["hfsr"] == k["hfsr"], "hfsr 0x%x (got 0x%x)" % (k["hfsr"], rec["hfsr"]))
        check(rec["mmfar"] == 0 or rec["flags"] & MMFAR, "mmfar only when valid")
        check(rec["bfar"] == 0 or rec["flags"] & BFAR, "bfar only when valid")
        if rec["flags"] & FRAME:
            check(rec["xpsr"] & (1 << 24), "stacked xPSR has the Thumb bit")
        else:
            check(rec["pc"] == 0 or k["exception"] == 0, "no pc without a frame")
        if k.get("guard_mmfar"):
            # The faulting access lies in the task's guard: its stack's lowest 32-byte block.
            m = re.search(r"^GUARD (\d+)$", text, re.M)
            guard = (int(m.group(1)) + 31) & ~31 if m else None
            check(guard is not None and guard <= rec["mmfar"] < guard + 32,
                  "mmfar 0x%x in the guard block at %s" % (rec["mmfar"], guard))
        if "sp" in k:
            lo, hi = k["sp"]
            check(lo <= rec["sp"] <= hi, "sp 0x%x in [0x%x, 0x%x]" % (rec["sp"], lo, hi))
        if rec["exception"] == 0:
            check(rec["exc_return"] == 0 and rec["lr"] == 0, "the trap has no exception return, no lr")
        else:
            check(rec["exc_return"] >> 8 == 0xFFFFFF, "an exception-return value")
            check(bool(rec["exc_return"] & 4) == (k["context"] == TASK_CTX), "exc_return names the stack")
        check(rec["prio"] == k["prio"], "prio %d (got %d)" % (k["prio"], rec["prio"]))
        check(3 <= rec["os_time"] <= 5, "OSTime just after the task's 3-tick delay (got %d)" % rec["os_time"])
        m = re.search(r"^\$\d+ = (0x[0-9a-f]+)$", text, re.M)
        check(m is not None and int(m.group(1), 16) == rec["tcb"], "tcb is the task's TCB")
    if "var" in k:
        m = re.search(r"^VAR (-?\d+)$", text, re.M)
        check(m is not None and int(m.group(1)) == k["var"][1],
              "%s is %d (got %s)" % (k["var"][0], k["var"][1], m.group(1) if m else None))
    if "pc" in k:
        check(len(syms) > 2 and syms[2].split("(")[0] == k["pc"], "stacked pc in %s (got %s)" % (k["pc"], syms[2:3]))
    if "lr" in k:
        check(len(syms) > 3 and k["lr"] in syms[3], "stacked lr in %s (got %s)" % (k["lr"], syms[3:4]))
    if k["name"] is not None:
        check(re.search(r'^0x[0-9a-f]+(?: <\S+>)?:\s+"%s"$' % k["name"], text, re.M) is not None,
              'name "%s"' % k["name"])
    elif rec:
        check(rec["name"] == 0 and rec["tcb"] == 0, "no task named")
    if "call" in k:
        # The trap's pc is its call instruction: a bl whose target is CPU_SW_Exception, or a
        # blx through a register (2 bytes, where a bl is 4).
        m = re.search(r"^CALL (\d+) (\d+) (\d+) (\d+)$", text, re.M)
        pc, h1, h2, target = (int(v) for v in m.groups()) if m else (0, 0, 0, -1)
        if k["call"] == "bl":
            check(pc + 4 + bl_offset(h1, h2) == target if h1 & 0xF800 == 0xF000 and
                  h2 & 0xD000 == 0xD000 else False, "pc 0x%x is a bl to CPU_SW_Exception" % pc)
        else:
            check(h1 & 0xFF87 == 0x4780, "pc 0x%x is a blx through a register (0x%04x)" % (pc, h1))

    _, _, fault = text.partition("==fault==")
    fault, _, summary = fault.partition("==summary==")
    first = fault.strip().splitlines()[0] if fault.strip() else ""
    pattern = k["line"] % SOURCE if "%s" in k["line"] else k["line"]
    check(re.match(pattern, first) is not None, "tezmo fault says: %s (got: %s)" % (pattern, first))
    check(summary.lstrip().startswith("--- fault ---\n" + first),
          "the tezmo summary starts with the fault")

    if failures:
        for f in failures:
            print("FAIL:", f)
        print(text[-4000:])
        return 1
    print("%s: ok; (gdb) tezmo fault" % kind)
    print(fault.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
