"""The fault record the fault handlers and the software trap leave before they halt
(board/fault_record.h): read and checked, put in words (`tezmo fault`)."""

import os
import re

import gdb

from .target import addr_of, cstr, opt_val, symbol_of

# The fault record (board/fault_record.h)

_FAULT_MAGIC = 0x525A7A54
_FAULT_KINDS = {0: "software trap", 2: "non-maskable interrupt", 3: "hard fault",
                4: "memory-management fault", 5: "bus fault", 6: "usage fault"}
_FAULT_FRAME, _FAULT_MMFAR, _FAULT_BFAR, _FAULT_TASK, _FAULT_OVERFLOW = 1, 2, 4, 8, 16
_FAULT_WORDS = ("exception", "context", "flags", "cfsr", "hfsr", "mmfar", "bfar", "pc", "lr",
                "xpsr", "sp", "exc_return", "os_time", "prio", "name", "tcb")
# Configurable fault status bits, most telling first: (bit, words).
_CFSR_CAUSES = [
    (25, "divide by zero"), (24, "unaligned access"), (16, "undefined instruction"),
    (17, "invalid state (no Thumb bit)"), (18, "invalid exception return"),
    (19, "no coprocessor (FPU off)"),
    (0, "instruction access violation"), (1, "data access violation"),
    (4, "memory fault while stacking the frame"), (3, "memory fault while unstacking"),
    (5, "memory fault in lazy FP stacking"),
    (8, "instruction bus error"), (9, "precise data bus error"),
    (10, "imprecise data bus error"), (12, "bus error while stacking the frame"),
    (11, "bus error while unstacking"), (13, "bus error in lazy FP stacking"),
]
_SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _fault_record():
    """The fault record as a dict of ints, or None when the image has none or it is not whole."""
    rec = opt_val("App_FaultRecord")
    if rec is None:
        return None
    words = {f: addr_of(rec[f]) if rec[f].type.strip_typedefs().code == gdb.TYPE_CODE_PTR
             else int(rec[f]) for f in _FAULT_WORDS}
    x = 0
    for f in _FAULT_WORDS:
        x ^= words[f]
    if int(rec["magic"]) != _FAULT_MAGIC or int(rec["check"]) != (~x & 0xFFFFFFFF):
        return None
    words["name_text"] = cstr(rec["name"])
    return words


def _code_location(addr):
    """fn+0xoff (file:line) for a code address."""
    if addr >= 0xFFFFFF00:
        return "an exception-return value"
    sym = symbol_of(addr)
    where = ("%s+0x%x" % sym) if sym else "0x%08x" % addr
    try:
        line = gdb.execute("info line *0x%x" % (addr & ~1), to_string=True)
    except gdb.error:
        line = ""
    m = re.match(r'^Line (\d+) of "([^"]+)"', line)
    if m:
        path = m.group(2)
        if os.path.isabs(path) and path.startswith(_SOURCE_ROOT + os.sep):
            path = os.path.relpath(path, _SOURCE_ROOT)
        where += " (%s:%s)" % (path, m.group(1))
    return where


def _fault_cause(r):
    causes = [w for bit, w in _CFSR_CAUSES if r["cfsr"] & (1 << bit)]
    if r["flags"] & _FAULT_OVERFLOW:
        causes.insert(0, "stack overflow")
    if r["exception"] == 3 and r["hfsr"] & (1 << 1):
        causes.append("vector table read error")
    return ", ".join(causes)


def fault_summary(r):
    """One line in words: kind: cause at fn+off (file:line), task N "name"."""
    kind = _FAULT_KINDS.get(r["exception"], "exception %d" % r["exception"])
    if r["exception"] == 3 and r["hfsr"] & (1 << 30):
        kind += " (escalated)"
    text = kind
    cause = _fault_cause(r)
    if r["exception"] == 0:
        text += ": CPU_SW_Exception called at %s" % _code_location(r["pc"])
    else:
        if cause:
            text += ": " + cause
        if r["flags"] & _FAULT_FRAME:
            text += " at %s" % _code_location(r["pc"])
        else:
            text += " (no frame to read)"
    if r["context"] == 1 and r["flags"] & _FAULT_TASK:
        text += ', task %d "%s"' % (r["prio"], r["name_text"])
    elif r["context"] == 0:
        text += ", in a handler"
        if r["flags"] & _FAULT_TASK and r["flags"] & _FAULT_OVERFLOW:
            text += ', overflowing the stack of task %d "%s"' % (r["prio"], r["name_text"])
        elif r["flags"] & _FAULT_TASK:
            text += ' (running task %d "%s")' % (r["prio"], r["name_text"])
    else:
        text += ", in start-up (no task running)"
    return text


def show_fault():
    r = _fault_record()
    if r is None:
        gdb.write("no fault record\n" if opt_val("App_FaultRecord") is not None else
                  "no fault record in this image\n")
        return
    gdb.write(fault_summary(r) + "\n")
    if r["exception"] != 0:
        regs = "  cfsr 0x%08x  hfsr 0x%08x" % (r["cfsr"], r["hfsr"])
        if r["flags"] & _FAULT_MMFAR:
            regs += "  mmfar 0x%08x" % r["mmfar"]
        if r["flags"] & _FAULT_BFAR:
            regs += "  bfar 0x%08x" % r["bfar"]
        gdb.write(regs + "\n")
        if r["flags"] & _FAULT_FRAME:
            gdb.write("  stacked pc 0x%08x  lr 0x%08x (%s)  xpsr 0x%08x\n" % (
                r["pc"], r["lr"], _code_location(r["lr"]), r["xpsr"]))
        else:
            why = ("the processor's stacking of it faulted" if r["cfsr"] & ((1 << 4) | (1 << 12))
                   else "the stack pointer lies outside SRAM")
            gdb.write("  no stacked frame: %s (sp 0x%08x)\n" % (why, r["sp"]))
    ctx = {0: "handler, main stack", 1: "task, process stack", 2: "start-up, main stack"}
    gdb.write("  context %s (sp 0x%08x), OSTime %d\n" % (
        ctx.get(r["context"], "?"), r["sp"], r["os_time"]))


def fault_present():
    try:
        return _fault_record() is not None
    except (gdb.error, gdb.MemoryError):
        return False
