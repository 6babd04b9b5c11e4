# Kernel-aware debugging for Tezmo images, as a gdb extension (gdb-multiarch, Python).
#
#   (gdb) source tools/tezmo-gdb.py
#   (gdb) tezmo                  kernel summary, then every view below
#   (gdb) tezmo tasks            task list: priority, name, state, delay, event, stack, switches
#   (gdb) tezmo ready            the ready bitmap and the task the scheduler would pick
#   (gdb) tezmo events [all]     event blocks in use (all: free ones too): kind, count, waiters
#   (gdb) tezmo timers           the timer wheel: timer clock, spokes, timers on each spoke,
#                                and the timers created but not running
#   (gdb) tezmo queues           message queues: messages held, size, next message, waiters
#   (gdb) tezmo flags            event-flag groups: flags, waiting tasks and what they wait for
#   (gdb) tezmo partitions       memory partitions: blocks, sizes, free counts, free chains
#   (gdb) tezmo kernel           kernel globals: running, tick, nesting, lock, counters
#   (gdb) tezmo console          the console: rings, receiver stopped or on, FIFO overruns
#   (gdb) tezmo fault            the fault record the fault handlers and the software trap
#                                leave before they halt (also first in `tezmo` when present)
#
# Works on any target gdb can read memory from: the emulator's gdb stub (make debug) or a
# board behind a gdb server (target extended-remote :3333 with OpenOCD). Everything is read
# through the image's symbols and debug information (structure fields by name), so the
# extension follows the kernel's layout without knowing any offset. The target must be
# halted; nothing is written.

import os
import re

import gdb

# Code values the kernel publishes; read from the image when its debug information carries
# them, these defaults otherwise.
_DEFAULTS = {
    "OS_TS_SEM": 0x01,
    "OS_TS_Q": 0x04,
    "OS_TS_FLAG": 0x20,
    "OS_TS_SUSPENDED": 0x08,
    "OS_TS_PEND_ANY": 0x37,
    "OS_EVT_UNUSED": 0,
    "OS_EVT_SEM": 3,
    "OS_EVT_Q": 2,
    "OS_EVT_FLAG": 5,
    "OS_FLAG_CONSUME": 0x80,
    "OS_TOPT_STK_CHECK": 0x0001,
    "OS_CONF_IDLE_PRIO": 63,
    "OS_TMRO_PERIODIC": 2,
}

_TMR_STATES = {0: "unused", 1: "stopped", 2: "completed", 3: "running"}
_PEND_OUTCOMES = {0: "ok", 1: "timeout", 2: "abort"}
_STEP_STATES = {0: "free", 1: "held", 2: "one"}
_FLAG_WAITS = {0: "clr-all", 1: "clr-any", 2: "set-all", 3: "set-any"}

_MAX_LIST = 64       # no kernel list is longer; a longer walk means a corrupt chain
_NAME_MAX = 40


class _Missing(Exception):
    pass


def _val(name):
    try:
        return gdb.parse_and_eval(name)
    except gdb.error as e:
        raise _Missing("symbol %s not found in the image (%s)" % (name, e))


def _opt_val(name):
    try:
        return gdb.parse_and_eval(name)
    except gdb.error:
        return None


def _const(name):
    v = _opt_val(name)
    if v is not None:
        try:
            return int(v)
        except (gdb.error, ValueError, TypeError):
            pass
    return _DEFAULTS[name]


def _addr(v):
    return int(v.cast(gdb.lookup_type("unsigned long"))) if v is not None else 0


def _mem(addr, size):
    return bytes(gdb.selected_inferior().read_memory(addr, size))


def _word_size():
    return gdb.lookup_type("void").pointer().sizeof


def _stack_entry_size():
    try:
        return gdb.lookup_type("OS_STK").sizeof
    except gdb.error:
        return 4


def _cstr(ptr):
    """The NUL-terminated string at ptr, or a marker for a pointer that cannot be a name."""
    a = _addr(ptr)
    if a == 0:
        return "(null)"
    if a < 0x100:
        return "(bad 0x%x)" % a
    try:
        raw = _mem(a, _NAME_MAX)
    except gdb.MemoryError:
        return "(unreadable 0x%x)" % a
    end = raw.find(b"\0")
    text = raw if end < 0 else raw[:end]
    s = text.decode("latin-1")
    return s + ("..." if end < 0 else "")


def _symbol_at(addr):
    """The name of the function at a code address, from the image's symbol table (the
    debug blocks can mislead: code dropped by the linker leaves blocks at address 0)."""
    if addr == 0:
        return "-"
    try:
        text = gdb.execute("info symbol 0x%x" % (addr & ~1), to_string=True).strip()
    except gdb.error:
        text = ""
    m = re.match(r"^(.*?)(?: \+ \d+)? in section \S+", text)
    if m:
        return m.group(1)
    return "0x%08x" % addr


def _array_len(v):
    lo, hi = v.type.strip_typedefs().range()
    return hi - lo + 1


def _bits(byte):
    return [i for i in range(8) if byte & (1 << i)]


def _bitmap_prios(grp, tbl):
    """Priorities present in a (group, 8-row table) bitmap, and whether the two agree."""
    prios = []
    consistent = True
    for y in range(8):
        row = int(tbl[y])
        if bool(row) != bool(grp & (1 << y)):
            consistent = False
        prios += [8 * y + x for x in _bits(row)]
    return prios, consistent


def _walk(first, next_field):
    """The nodes of a null-terminated list, stopping at _MAX_LIST (and saying so). Links
    held as untyped pointers are followed as pointers of the head's type."""
    nodes = []
    p = first
    ptype = first.type
    while _addr(p) != 0:
        if len(nodes) >= _MAX_LIST:
            gdb.write("warning: list longer than %d nodes, stopped (corrupt chain?)\n"
                      % _MAX_LIST)
            break
        nodes.append(p)
        p = p.dereference()[next_field].cast(ptype)
    return nodes


def _event_index(addr):
    tbl = _opt_val("OSEventTbl")
    if tbl is None:
        return None
    base = _addr(tbl.address)
    size = tbl[0].type.sizeof
    n = _array_len(tbl)
    if base <= addr < base + n * size and (addr - base) % size == 0:
        return (addr - base) // size
    return None


_alias_cache = None


def _event_aliases():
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
            a = _addr(v)
        except gdb.error:
            continue
        if a and m.group(2) not in out.get(a, []):
            out.setdefault(a, []).append(m.group(2))
    _alias_cache = out
    return out


def _event_label(ptr):
    a = _addr(ptr)
    if a == 0:
        return "-"
    i = _event_index(a)
    ev = ptr.dereference()
    name = _cstr(ev["OSEventName"])
    held = _event_aliases().get(a)
    if held and name == "?":
        name = ",".join(held)
    if i is None:
        return "0x%08x %s" % (a, name)
    return "#%d %s" % (i, name)


def _flag_label(grp_addr):
    tbl = _opt_val("OSFlagTbl")
    name = "?"
    idx = None
    if tbl is not None:
        base = _addr(tbl.address)
        size = tbl[0].type.sizeof
        if base <= grp_addr < base + _array_len(tbl) * size:
            idx = (grp_addr - base) // size
            name = _cstr(tbl[idx]["OSFlagName"])
    return ("flags #%d %s" % (idx, name)) if idx is not None else "flags 0x%08x" % grp_addr


def _wait_label(tcb):
    """What a task waits on: its event block, or the flag group of its wait node."""
    if _addr(tcb["OSTCBEventPtr"]) == 0 and _addr(tcb["OSTCBFlagNode"]) != 0:
        node = tcb["OSTCBFlagNode"].dereference()
        return _flag_label(_addr(node["OSFlagNodeFlagGrp"]))
    return _event_label(tcb["OSTCBEventPtr"])


def _stack_usage(tcb, is_current):
    """(used, free, size, current depth) in stack entries; None where unknown."""
    size = int(tcb["OSTCBStkSize"])
    bottom = _addr(tcb["OSTCBStkBottom"])
    if size == 0 or bottom == 0:
        return None, None, None, None
    entry = tcb["OSTCBStkBottom"].dereference().type.sizeof
    top = bottom + size * entry
    used = free = None
    if int(tcb["OSTCBOpt"]) & _const("OS_TOPT_STK_CHECK"):
        # The same measure as the kernel's stack check: zero entries counted upward from
        # the bottom are free.
        try:
            raw = _mem(bottom, size * entry)
            free = 0
            for k in range(size):
                if raw[k * entry:(k + 1) * entry] != b"\0" * entry:
                    break
                free += 1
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
        sp = _addr(tcb["OSTCBStkPtr"]) & ~1  # bit 0 marks a frame with FP state
    depth = (top - sp) // entry if sp is not None and bottom <= sp <= top else None
    return used, free, size, depth


def _exception_stack():
    """(used, free, size) of the handlers' stack OS_CPU_ExceptStk by the zero-fill
    measure (it is cleared when the kernel initialises), or None without one."""
    stk = _opt_val("OS_CPU_ExceptStk")
    if stk is None:
        return None
    n = _array_len(stk)
    entry = stk[0].type.sizeof
    try:
        raw = _mem(_addr(stk.address), n * entry)
    except gdb.MemoryError:
        return None
    free = 0
    while free < n and raw[free * entry:(free + 1) * entry] == b"\0" * entry:
        free += 1
    return n - free, free, n


def _state_text(tcb, ready_prios):
    stat = int(tcb["OSTCBStat"])
    prio = int(tcb["OSTCBPrio"])
    words = []
    if stat & _const("OS_TS_SEM"):
        words.append("sem")
    if stat & _const("OS_TS_Q"):
        words.append("queue")
    if stat & _const("OS_TS_FLAG"):
        words.append("flags")
    other = stat & _const("OS_TS_PEND_ANY") & ~(_const("OS_TS_SEM") | _const("OS_TS_Q") |
                                                 _const("OS_TS_FLAG"))
    if other:
        words.append("wait:0x%02x" % other)
    if stat & _const("OS_TS_SUSPENDED"):
        words.append("suspended")
    if int(tcb["OSTCBDly"]) and not (stat & _const("OS_TS_PEND_ANY")):
        words.append("delayed")
    if prio in ready_prios:
        words.append("ready")
    if not words:
        words.append("-")
    return ",".join(words)


def _task_list():
    head = _val("OSTCBList")
    return [p.dereference() for p in _walk(head, "OSTCBNext")]


def _ready_prios():
    prios, _ = _bitmap_prios(int(_val("OSRdyGrp")), _val("OSRdyTbl"))
    return prios


# ---------------------------------------------------------------------------------------
# Views

def show_kernel():
    g = lambda n: _opt_val(n)
    cur = g("OSTCBCur")
    cur_prio = int(cur.dereference()["OSTCBPrio"]) if cur is not None and _addr(cur) else None
    running = g("OSRunning")
    gdb.write("Kernel: %s, tick %s, current task %s, most urgent ready %s\n" % (
        "running" if running is not None and int(running) else "not started",
        int(g("OSTime")) if g("OSTime") is not None else "?",
        cur_prio if cur_prio is not None else "-",
        int(g("OSPrioHighRdy")) if g("OSPrioHighRdy") is not None else "?"))
    fields = [("OSIntNesting", "interrupt nesting"), ("OSLockNesting", "scheduler lock"),
              ("OSTaskCtr", "tasks"), ("OSCtxSwCtr", "switches requested"),
              ("OSIdleCtr", "idle loops"), ("OSCPUUsage", "CPU usage %"),
              ("OSStatRdy", "statistics enabled")]
    parts = []
    for sym, label in fields:
        v = g(sym)
        if v is not None:
            parts.append("%s %d" % (label, int(v)))
    step = g("OSTickStepState")
    if step is not None:
        parts.append("tick step %s" % _STEP_STATES.get(int(step), "other(%d)" % int(step)))
    gdb.write("  " + ", ".join(parts) + "\n")


def show_tasks():
    tasks = _task_list()
    ready = _ready_prios()
    cur = _addr(_val("OSTCBCur"))
    gdb.write("%-1s %4s  %-16s %-14s %6s  %-26s %9s %5s %8s\n" % (
        "", "Prio", "Name", "State", "Delay", "Waits on", "Stack u/f", "Depth", "Switches"))
    for t in tasks:
        is_cur = _addr(t.address) == cur
        used, free, size, depth = _stack_usage(t, is_cur)
        if used is not None:
            stk = "%d/%d" % (used, free)
        elif size is not None:
            stk = "?/%d" % size
        else:
            stk = "-"
        gdb.write("%-1s %4d  %-16s %-14s %6d  %-26s %9s %5s %8d\n" % (
            "*" if is_cur else "", int(t["OSTCBPrio"]), _cstr(t["OSTCBTaskName"])[:16],
            _state_text(t, ready), int(t["OSTCBDly"]), _wait_label(t)[:26],
            stk, "-" if depth is None else str(depth), int(t["OSTCBCtxSwCtr"])))
    gdb.write("%d task(s); * = running; stack in %d-byte entries: used/free by the zero-fill "
              "check, depth = current\n" % (len(tasks), _stack_entry_size()))
    exc = _exception_stack()
    if exc is not None:
        gdb.write("exception stack (handlers): %d/%d used/free of %d\n" % exc)
    # Recorded by the statistics task's stack check, when it has run.
    recorded = [(int(t["OSTCBPrio"]), int(t["OSTCBStkUsed"])) for t in tasks
                if int(t["OSTCBStkUsed"])]
    if recorded:
        gdb.write("last kernel stack check (OSTCBStkUsed): %s\n" % ", ".join(
            "%d:%d" % r for r in recorded))


def show_ready():
    grp = int(_val("OSRdyGrp"))
    tbl = _val("OSRdyTbl")
    prios, consistent = _bitmap_prios(grp, tbl)
    gdb.write("OSRdyGrp = 0x%02x (rows %s)\n" % (grp, " ".join(map(str, _bits(grp))) or "-"))
    for y in range(8):
        row = int(tbl[y])
        gdb.write("  OSRdyTbl[%d] = 0x%02x  %s\n" % (
            y, row, " ".join(str(8 * y + x) for x in _bits(row)) or "-"))
    gdb.write("ready: %s\n" % (" ".join(map(str, prios)) or "none"))
    if prios:
        gdb.write("most urgent ready: %d\n" % prios[0])
    if not consistent:
        gdb.write("warning: OSRdyGrp does not match the rows of OSRdyTbl\n")
    cur = _opt_val("OSPrioCur")
    if cur is not None and prios and int(cur) != prios[0]:
        lock = _opt_val("OSLockNesting")
        nest = _opt_val("OSIntNesting")
        gdb.write("note: running %d while %d is ready (lock %s, nesting %s, or switch "
                  "pending)\n" % (int(cur), prios[0],
                                  int(lock) if lock is not None else "?",
                                  int(nest) if nest is not None else "?"))


def _event_kind(t):
    if t == _const("OS_EVT_UNUSED"):
        return "unused"
    if t == _const("OS_EVT_SEM"):
        return "semaphore"
    if t == _const("OS_EVT_Q"):
        return "queue"
    return "kind %d" % t


def show_events(show_all=False):
    tbl = _val("OSEventTbl")
    n = _array_len(tbl)
    free = len(_walk(_val("OSEventFreeList"), "OSEventPtr"))
    gdb.write("%3s  %-10s %6s  %-16s %-20s %s\n" % ("#", "Kind", "Count", "Name", "Waiters",
                                                 "Held in"))
    aliases = _event_aliases()
    base = _addr(tbl.address)
    esize = tbl[0].type.sizeof
    shown = 0
    for i in range(n):
        ev = tbl[i]
        kind = int(ev["OSEventType"])
        if kind == _const("OS_EVT_UNUSED") and not show_all:
            continue
        shown += 1
        waiters, consistent = _bitmap_prios(int(ev["OSEventGrp"]), ev["OSEventTbl"])
        wtxt = " ".join(map(str, waiters)) or "-"
        if not consistent:
            wtxt += " (group/table mismatch)"
        held = ",".join(aliases.get(base + i * esize, [])) or "-"
        gdb.write("%3d  %-10s %6d  %-16s %-20s %s\n" % (
            i, _event_kind(kind), int(ev["OSEventCnt"]), _cstr(ev["OSEventName"])[:16], wtxt,
            held))
    used = sum(1 for i in range(n) if int(tbl[i]["OSEventType"]) != _const("OS_EVT_UNUSED"))
    gdb.write("%d of %d event blocks in use, %d on the free list\n" % (used, n, free))


def show_timers():
    wheel = _val("OSTmrWheelTbl")
    tbl = _opt_val("OSTmrTbl")
    spokes = _array_len(wheel)
    gdb.write("timer clock %d; records: %d free, %d used" % (
        int(_val("OSTmrTime")), int(_val("OSTmrFree")), int(_val("OSTmrUsed"))))
    sig = _opt_val("OSTmrSemSignal")
    if sig is not None and _addr(sig):
        gdb.write("; timer ticks pending %d" % int(sig.dereference()["OSEventCnt"]))
    gdb.write("\n")
    base = _addr(tbl.address) if tbl is not None else 0
    size = tbl[0].type.sizeof if tbl is not None else 1
    periodic = _const("OS_TMRO_PERIODIC")
    tmr_type = tbl[0].type if tbl is not None else None
    running = 0
    counts = []
    lines = []
    for s in range(spokes):
        sp = wheel[s]
        entries = int(sp["OSTmrEntries"])
        nodes = []
        p = sp["OSTmrFirst"]
        while _addr(p) != 0 and len(nodes) < _MAX_LIST:
            nodes.append(p)
            nxt = p.dereference()["OSTmrNext"]
            p = nxt.cast(tmr_type.pointer()) if tmr_type is not None else nxt
        running += len(nodes)
        counts.append("%d:%d" % (s, entries) if len(nodes) == entries
                      else "%d:%d(list %d)" % (s, entries, len(nodes)))
        for p in nodes:
            t = p.dereference()
            a = _addr(p)
            idx = "#%d" % ((a - base) // size) if base and a >= base else "0x%08x" % a
            lines.append("  spoke %d %-4s %-16s %-9s match %-10d dly %-6d period %-6d %-8s cb %s, "
                         "due in %d\n"
                         % (s, idx, _cstr(t["OSTmrName"])[:16],
                            _TMR_STATES.get(int(t["OSTmrState"]), str(int(t["OSTmrState"]))),
                            int(t["OSTmrMatch"]), int(t["OSTmrDly"]), int(t["OSTmrPeriod"]),
                            "periodic" if int(t["OSTmrOpt"]) == periodic else "one-shot",
                            _symbol_at(_addr(t["OSTmrCallback"])),
                            (int(t["OSTmrMatch"]) - int(_val("OSTmrTime"))) & 0xFFFFFFFF))
    gdb.write("spoke entries: %s; next spoke visited %d\n" % (
        " ".join(counts), (int(_val("OSTmrTime")) + 1) % spokes))
    for line in lines:
        gdb.write(line)
    if running == 0:
        gdb.write("  (wheel empty)\n")
    _show_idle_timers(tbl, periodic)


def _show_idle_timers(tbl, periodic):
    """Timers created but not on the wheel (stopped, or one-shot and completed)."""
    if tbl is None:
        return
    idle = []
    for i in range(_array_len(tbl)):
        t = tbl[i]
        state = int(t["OSTmrState"])
        if state in (1, 2):  # stopped, completed
            idle.append("  #%-3d %-16s %-9s dly %-6d period %-6d %-8s cb %s\n" % (
                i, _cstr(t["OSTmrName"])[:16], _TMR_STATES[state], int(t["OSTmrDly"]),
                int(t["OSTmrPeriod"]),
                "periodic" if int(t["OSTmrOpt"]) == periodic else "one-shot",
                _symbol_at(_addr(t["OSTmrCallback"]))))
    if idle:
        gdb.write("not running:\n")
        for line in idle:
            gdb.write(line)


def show_queues():
    tbl = _val("OSEventTbl")
    qtbl = _opt_val("OSQTbl")
    aliases = _event_aliases()
    base = _addr(tbl.address)
    esize = tbl[0].type.sizeof
    gdb.write("%3s  %-16s %9s  %-12s %-20s %s\n" % ("#", "Name", "Held/size", "Next msg",
                                                  "Waiters", "Held in"))
    used = 0
    for i in range(_array_len(tbl)):
        ev = tbl[i]
        if int(ev["OSEventType"]) != _const("OS_EVT_Q"):
            continue
        used += 1
        q = ev["OSEventPtr"].cast(qtbl[0].type.pointer()).dereference() if qtbl is not None else None
        if q is None:
            continue
        held, size = int(q["OSQEntries"]), int(q["OSQSize"])
        nxt = "0x%08x" % _addr(q["OSQOut"].dereference()) if held else "-"
        waiters, consistent = _bitmap_prios(int(ev["OSEventGrp"]), ev["OSEventTbl"])
        wtxt = " ".join(map(str, waiters)) or "-"
        if not consistent:
            wtxt += " (group/table mismatch)"
        gdb.write("%3d  %-16s %9s  %-12s %-20s %s\n" % (
            i, _cstr(ev["OSEventName"])[:16], "%d/%d" % (held, size), nxt, wtxt,
            ",".join(aliases.get(base + i * esize, [])) or "-"))
    free = len(_walk(_val("OSQFreeList"), "OSQPtr"))
    n = _array_len(qtbl) if qtbl is not None else 0
    gdb.write("%d queue(s) (# = event block); %d of %d queue control blocks free\n" % (
        used, free, n))


def show_flags():
    tbl = _val("OSFlagTbl")
    consume = _const("OS_FLAG_CONSUME")
    gdb.write("%2s  %-16s %-6s  %s\n" % ("#", "Name", "Flags", "Waiters (prio wait-type bits)"))
    used = 0
    for i in range(_array_len(tbl)):
        g = tbl[i]
        if int(g["OSFlagType"]) != _const("OS_EVT_FLAG"):
            continue
        used += 1
        waits = []
        node_type = gdb.lookup_type("OS_FLAG_NODE").pointer()
        p = g["OSFlagWaitList"].cast(node_type)
        while _addr(p) != 0 and len(waits) < _MAX_LIST:
            n = p.dereference()
            tcb = n["OSFlagNodeTCB"].cast(gdb.lookup_type("OS_TCB").pointer()).dereference()
            wt = int(n["OSFlagNodeWaitType"])
            waits.append("%d %s%s 0x%04x" % (int(tcb["OSTCBPrio"]), _FLAG_WAITS.get(wt & 3, "?"),
                                            "+consume" if wt & consume else "",
                                            int(n["OSFlagNodeFlags"])))
            p = n["OSFlagNodeNext"].cast(node_type)
        gdb.write("%2d  %-16s 0x%04x  %s\n" % (i, _cstr(g["OSFlagName"])[:16],
                                             int(g["OSFlagFlags"]), "; ".join(waits) or "-"))
    free = len(_walk(_val("OSFlagFreeList"), "OSFlagWaitList"))
    gdb.write("%d of %d flag groups in use, %d on the free list\n" % (used, _array_len(tbl), free))


def show_partitions():
    tbl = _val("OSMemTbl")
    n = _array_len(tbl)
    free_cbs = len(_walk(_val("OSMemFreeList"), "OSMemFreeList"))
    gdb.write("%2s  %-10s %-16s %6s %6s %6s %6s  %s\n" % (
        "#", "Area", "Name", "Block", "Blocks", "Free", "Used", "Free chain"))
    ptr_size = _word_size()
    for i in range(n):
        m = tbl[i]
        area = _addr(m["OSMemAddr"])
        if area == 0:
            continue
        nblks = int(m["OSMemNBlks"])
        nfree = int(m["OSMemNFree"])
        # Follow the chain through the blocks' first words, no further than the block count.
        chain = 0
        p = _addr(m["OSMemFreeList"])
        ok = True
        while p != 0 and chain <= nblks:
            chain += 1
            try:
                p = int.from_bytes(_mem(p, ptr_size), "little")
            except gdb.MemoryError:
                ok = False
                break
        if not ok:
            ctext = "unreadable after %d" % chain
        elif chain == nfree:
            ctext = "%d ok" % chain
        else:
            ctext = "%s blocks, OSMemNFree says %d" % (
                "more than %d" % nblks if chain > nblks else str(chain), nfree)
        gdb.write("%2d  0x%08x %-16s %6d %6d %6d %6d  %s\n" % (
            i, area, _cstr(m["OSMemName"])[:16], int(m["OSMemBlkSize"]), nblks, nfree,
            nblks - nfree, ctext))
    used = sum(1 for i in range(n) if _addr(tbl[i]["OSMemAddr"]) != 0)
    gdb.write("%d of %d partition control blocks in use, %d on the free list\n" % (
        used, n, free_cbs))


def show_console():
    """The console (console/uartstdio): its rings, whether receiving is stopped at a full
    receive ring (input then waits in the UART's FIFO), and the FIFO overruns counted."""
    base = _opt_val("g_ui32Base")
    if base is None:
        gdb.write("no console in this image\n")
        return
    if int(base) == 0:
        gdb.write("Console: not configured\n")
        return
    port = int(_val("g_ui32PortNum"))
    echo = "off" if int(_val("g_bDisableEcho")) else "on"
    gdb.write("Console: UART%d at 0x%08x, echo %s\n" % (port, int(base), echo))
    for label, buf, w, r in (("receive ring", "g_pcUARTRxBuffer", "g_ui32UARTRxWriteIndex",
                              "g_ui32UARTRxReadIndex"),
                             ("transmit ring", "g_pcUARTTxBuffer", "g_ui32UARTTxWriteIndex",
                              "g_ui32UARTTxReadIndex")):
        size = _array_len(_val(buf))
        wi, ri = int(_val(w)), int(_val(r))
        gdb.write("  %-14s %4d/%d used (write %d, read %d)\n" % (
            label, (wi - ri) % size, size - 1, wi, ri))
    held = _opt_val("g_bRxHeld")
    if held is not None:
        gdb.write("  receiving      %s\n" % (
            "stopped: ring full, input waits in the UART's FIFO" if int(held) else "on"))
    overruns = _opt_val("g_ui32RxOverruns")
    if overruns is not None:
        gdb.write("  FIFO overruns  %d (g_ui32RxOverruns; each lost one or more octets)\n"
                  % int(overruns))
    sem = _opt_val("uart_rcv_sem_ptr")
    if sem is not None and _addr(sem):
        gdb.write("  uart_rcv_sem_ptr count %d\n" % int(sem.dereference()["OSEventCnt"]))


# ---------------------------------------------------------------------------------------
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
_SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _fault_record():
    """The fault record as a dict of ints, or None when the image has none or it is not whole."""
    rec = _opt_val("App_FaultRecord")
    if rec is None:
        return None
    words = {f: _addr(rec[f]) if rec[f].type.strip_typedefs().code == gdb.TYPE_CODE_PTR
             else int(rec[f]) for f in _FAULT_WORDS}
    x = 0
    for f in _FAULT_WORDS:
        x ^= words[f]
    if int(rec["magic"]) != _FAULT_MAGIC or int(rec["check"]) != (~x & 0xFFFFFFFF):
        return None
    words["name_text"] = _cstr(rec["name"])
    return words


def _code_location(addr):
    """fn+0xoff (file:line) for a code address."""
    if addr >= 0xFFFFFF00:
        return "an exception-return value"
    text = ""
    try:
        text = gdb.execute("info symbol 0x%x" % (addr & ~1), to_string=True).strip()
    except gdb.error:
        pass
    m = re.match(r"^(.*?)(?: \+ (\d+))? in section \S+", text)
    where = ("%s+0x%x" % (m.group(1), int(m.group(2) or 0))) if m else "0x%08x" % addr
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
        if r["flags"] & _FAULT_TASK:
            text += ' (running task %d "%s")' % (r["prio"], r["name_text"])
    else:
        text += ", in start-up (no task running)"
    return text


def show_fault():
    r = _fault_record()
    if r is None:
        gdb.write("no fault record\n" if _opt_val("App_FaultRecord") is not None else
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


# ---------------------------------------------------------------------------------------
# Commands

def _guard(fn, *args):
    global _alias_cache
    _alias_cache = None
    try:
        fn(*args)
    except _Missing as e:
        gdb.write("tezmo: %s\n" % e)
    except gdb.MemoryError as e:
        gdb.write("tezmo: cannot read target memory: %s\n" % e)
    except gdb.error as e:
        gdb.write("tezmo: %s\n" % e)


def _fault_present():
    try:
        return _fault_record() is not None
    except (gdb.error, gdb.MemoryError):
        return False


class TezmoCommand(gdb.Command):
    """Kernel-aware views of a Tezmo image: tezmo [tasks|ready|events [all]|timers|queues|flags|partitions|kernel|console|fault].

Without an argument: everything (the fault record only when there is one, the console only
in an image that has it). The target must be halted."""

    def __init__(self):
        super().__init__("tezmo", gdb.COMMAND_DATA, gdb.COMPLETE_NONE, True)

    def invoke(self, arg, from_tty):
        if arg.strip():
            gdb.write("tezmo: unknown view '%s'; try: help tezmo\n" % arg.strip())
            return
        if _fault_present():
            gdb.write("--- fault ---\n")
            _guard(show_fault)
        for title, fn in (("kernel", show_kernel), ("tasks", show_tasks),
                          ("ready bitmap", show_ready), ("events", show_events),
                          ("timer wheel", show_timers), ("queues", show_queues),
                          ("flag groups", show_flags), ("partitions", show_partitions)):
            gdb.write("--- %s ---\n" % title)
            _guard(fn)
        if _opt_val("g_ui32Base") is not None:  # images without the console skip its view
            gdb.write("--- console ---\n")
            _guard(show_console)


class _Sub(gdb.Command):
    def __init__(self, name, fn, doc):
        self.__doc__ = doc
        super().__init__("tezmo " + name, gdb.COMMAND_DATA)
        self._fn = fn

    def invoke(self, arg, from_tty):
        words = arg.split()
        if self._fn is show_events:
            if words not in ([], ["all"]):
                gdb.write("usage: tezmo events [all]\n")
                return
            _guard(self._fn, words == ["all"])
        elif words:
            gdb.write("tezmo: this view takes no argument\n")
        else:
            _guard(self._fn)


TezmoCommand()
_Sub("tasks", show_tasks, "Task list: priority, name, state, delay, event waited on, stack "
     "used/free, switch count.")
_Sub("ready", show_ready, "The ready bitmap (OSRdyGrp, OSRdyTbl) and the most urgent ready "
     "priority.")
_Sub("events", show_events, "Event blocks: kind, count, name, waiting priorities "
     "(tezmo events all: free blocks too).")
_Sub("timers", show_timers, "The timer wheel: timer clock, records, timers on each spoke.")
_Sub("queues", show_queues, "Message queues: messages held and size, next message, waiting "
     "priorities.")
_Sub("flags", show_flags, "Event-flag groups: flags, and each waiting task's wait type and bits.")
_Sub("partitions", show_partitions, "Memory partitions: area, block size, blocks, free, "
     "free chain check.")
_Sub("kernel", show_kernel, "Kernel globals: running, tick, current task, nesting, lock, "
     "counters.")
_Sub("console", show_console, "The console: rings, receiver stopped at a full ring or on, "
     "FIFO overruns (g_ui32RxOverruns).")
_Sub("fault", show_fault, "The fault record: which exception, why, where, in which task.")
gdb.write("Tezmo kernel views loaded: tezmo [tasks|ready|events|timers|queues|flags|partitions|kernel|console|fault]\n")
