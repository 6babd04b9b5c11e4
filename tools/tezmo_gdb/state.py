"""The kernel's state in words: which event block or flag group a task waits on (with the
image's own handles for it), its state, its stack use, the handlers' stack, the task list
and the ready priorities."""

import re

import gdb

from .target import (addr_of, array_len, bitmap_prios, const, cstr, mem, opt_val, val, walk,
                     zero_entries)


def event_index(addr):
    tbl = opt_val("OSEventTbl")
    if tbl is None:
        return None
    base = addr_of(tbl.address)
    size = tbl[0].type.sizeof
    n = array_len(tbl)
    if base <= addr < base + n * size and (addr - base) % size == 0:
        return (addr - base) // size
    return None


_alias_cache = None


def forget_aliases():
    """Drops the handles found so far: every command reads them afresh."""
    global _alias_cache
    _alias_cache = None


def event_aliases():
    """Event address -> names of the global OS_EVENT pointers that hold it (the image's
    own handles, e.g. uart_rcv_sem_ptr), found through the debug information."""
    global _alias_cache
    if _alias_cache is not None:
        return _alias_cache
    out = {}
    try:
        text = gdb.execute("info variables -q -t OS_EVENT", to_string=True)
    except gdb.error:
        text = ""
    for line in text.splitlines():
        m = re.match(r"^\d+:\s+(?:static\s+)?OS_EVENT\s*\*\s*"
                     r"((?:\(anonymous namespace\)::|[A-Za-z_]\w*::)*)([A-Za-z_]\w*);$",
                     line.strip())
        if not m:
            continue
        if m.group(2).endswith("FreeList"):
            continue  # the pool's free-list head, not a handle
        full = m.group(1) + m.group(2)
        try:
            sym = gdb.lookup_global_symbol(full) or gdb.lookup_static_symbol(full)
            v = sym.value() if sym is not None else None
        except (gdb.error, AttributeError):
            v = None
        if v is None:
            continue
        try:
            a = addr_of(v)
        except gdb.error:
            continue
        if a and m.group(2) not in out.get(a, []):
            out.setdefault(a, []).append(m.group(2))
    _alias_cache = out
    return out


def held_in(aliases, addr, free=False):
    """The handles (global OS_EVENT pointers) holding the event block at addr, or "-". For a
    free block (deleted, or never used) they are stale: marked so."""
    names = aliases.get(addr, [])
    if free:
        return ",".join("%s (stale)" % n for n in names) or "-"
    return ",".join(names) or "-"


def event_label(ptr):
    a = addr_of(ptr)
    if a == 0:
        return "-"
    i = event_index(a)
    ev = ptr.dereference()
    name = cstr(ev["OSEventName"])
    held = event_aliases().get(a)
    if held and name == "?":
        name = ",".join(held)
    if int(ev["OSEventType"]) == const("OS_EVT_UNUSED"):
        name += " (free block!)"  # a waiter of a deleted object: the kernel never leaves one
    if i is None:
        return "0x%08x %s" % (a, name)
    return "#%d %s" % (i, name)


def flag_label(grp_addr):
    tbl = opt_val("OSFlagTbl")
    name = "?"
    idx = None
    if tbl is not None:
        base = addr_of(tbl.address)
        size = tbl[0].type.sizeof
        if base <= grp_addr < base + array_len(tbl) * size:
            idx = (grp_addr - base) // size
            name = cstr(tbl[idx]["OSFlagName"])
    return ("flags #%d %s" % (idx, name)) if idx is not None else "flags 0x%08x" % grp_addr


def waiters_text(ev):
    """The priorities waiting on an event block, and a note when its group and table
    disagree."""
    waiters, consistent = bitmap_prios(int(ev["OSEventGrp"]), ev["OSEventTbl"])
    wtxt = " ".join(map(str, waiters)) or "-"
    if not consistent:
        wtxt += " (group/table mismatch)"
    return wtxt


def ended_label(tcb):
    """How the last wait of a task that waits no more ended, while the task has not run to
    see it yet (its pend clears the outcome): "-" otherwise."""
    stat = int(tcb["OSTCBStatPend"])
    for name, text in (("OS_PEND_TIMEOUT", "(wait timed out)"), ("OS_PEND_ABORT", "(wait aborted)"),
                       ("OS_PEND_DEL", "(object deleted)")):
        if stat == const(name):
            return text
    return "-" if stat == const("OS_PEND_OK") else "(wait outcome %d)" % stat


def wait_label(tcb):
    """What a task waits on: its event block, or the flag group of its wait node; for a task
    whose wait ended by a timeout, an abort or a deletion and which has not run since, how
    it ended."""
    if addr_of(tcb["OSTCBEventPtr"]) == 0:
        if addr_of(tcb["OSTCBFlagNode"]) != 0:
            node = tcb["OSTCBFlagNode"].dereference()
            return flag_label(addr_of(node["OSFlagNodeFlagGrp"]))
        return ended_label(tcb)
    return event_label(tcb["OSTCBEventPtr"])


def stack_usage(tcb, is_current):
    """(used, free, size, current depth) in stack entries; None where unknown."""
    size = int(tcb["OSTCBStkSize"])
    bottom = addr_of(tcb["OSTCBStkBottom"])
    if size == 0 or bottom == 0:
        return None, None, None, None
    entry = tcb["OSTCBStkBottom"].dereference().type.sizeof
    top = bottom + size * entry
    used = free = None
    if int(tcb["OSTCBOpt"]) & const("OS_TOPT_STK_CHECK"):
        # The same measure as the kernel's stack check: zero entries counted upward from
        # the bottom are free.
        try:
            free = zero_entries(mem(bottom, size * entry), entry, size)
            used = size - free
        except gdb.MemoryError:
            pass
    sp = None
    if is_current:
        for reg in ("$psp", "$sp"):
            try:
                cand = int(gdb.parse_and_eval(reg).cast(gdb.lookup_type("unsigned long")))
            except gdb.error:
                continue
            if bottom <= cand <= top:
                sp = cand
                break
    else:
        sp = addr_of(tcb["OSTCBStkPtr"]) & ~1  # bit 0 marks a frame with FP state
    depth = (top - sp) // entry if sp is not None and bottom <= sp <= top else None
    return used, free, size, depth


def exception_stack():
    """(used, free, size) of the handlers' stack OS_CPU_ExceptStk by the zero-fill
    measure (it is cleared when the kernel initialises), or None without one."""
    stk = opt_val("OS_CPU_ExceptStk")
    if stk is None:
        return None
    n = array_len(stk)
    entry = stk[0].type.sizeof
    try:
        raw = mem(addr_of(stk.address), n * entry)
    except gdb.MemoryError:
        return None
    free = zero_entries(raw, entry, n)
    return n - free, free, n


def state_text(tcb, ready_prios):
    stat = int(tcb["OSTCBStat"])
    prio = int(tcb["OSTCBPrio"])
    words = []
    if stat & const("OS_TS_SEM"):
        words.append("sem")
    if stat & const("OS_TS_Q"):
        words.append("queue")
    if stat & const("OS_TS_FLAG"):
        words.append("flags")
    if stat & const("OS_TS_MUTEX"):
        words.append("mutex")
    other = stat & const("OS_TS_PEND_ANY") & ~(const("OS_TS_SEM") | const("OS_TS_Q") |
                                                const("OS_TS_FLAG") | const("OS_TS_MUTEX"))
    if other:
        words.append("wait:0x%02x" % other)
    if stat & const("OS_TS_SUSPENDED"):
        words.append("suspended")
    if int(tcb["OSTCBDly"]) and not (stat & const("OS_TS_PEND_ANY")):
        words.append("delayed")
    if prio in ready_prios:
        words.append("ready")
    raise_by = int(tcb["OSTCBMutexRaise"]) if _has_field(tcb, "OSTCBMutexRaise") else 0
    if raise_by:
        words.append("raised<%d" % (prio + raise_by))  # by a mutex, from its own priority
    if not words:
        words.append("-")
    return ",".join(words)


def _has_field(v, name):
    return any(f.name == name for f in v.type.strip_typedefs().fields())


def task_list():
    head = val("OSTCBList")
    return [p.dereference() for p in walk(head, "OSTCBNext")]


def ready_prios():
    prios, _ = bitmap_prios(int(val("OSRdyGrp")), val("OSRdyTbl"))
    return prios
