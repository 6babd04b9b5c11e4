"""The timer view (`tezmo timers`): the timer clock, each spoke of the wheel with its
timers, and the timers created but not running."""

import gdb

from .target import MAX_LIST, addr_of, array_len, const, cstr, opt_val, symbol_at, val

_TMR_STATES = {0: "unused", 1: "stopped", 2: "completed", 3: "running"}


def _timer_kind(t, periodic):
    return "periodic" if int(t["OSTmrOpt"]) == periodic else "one-shot"


def show_timers():
    wheel = val("OSTmrWheelTbl")
    tbl = opt_val("OSTmrTbl")
    spokes = array_len(wheel)
    gdb.write("timer clock %d; records: %d free, %d used" % (
        int(val("OSTmrTime")), int(val("OSTmrFree")), int(val("OSTmrUsed"))))
    sig = opt_val("OSTmrSemSignal")
    if sig is not None and addr_of(sig):
        gdb.write("; timer ticks pending %d" % int(sig.dereference()["OSEventCnt"]))
    gdb.write("\n")
    base = addr_of(tbl.address) if tbl is not None else 0
    size = tbl[0].type.sizeof if tbl is not None else 1
    periodic = const("OS_TMRO_PERIODIC")
    tmr_type = tbl[0].type if tbl is not None else None
    running = 0
    counts = []
    lines = []
    for s in range(spokes):
        sp = wheel[s]
        entries = int(sp["OSTmrEntries"])
        nodes = []
        p = sp["OSTmrFirst"]
        while addr_of(p) != 0 and len(nodes) < MAX_LIST:
            nodes.append(p)
            nxt = p.dereference()["OSTmrNext"]
            p = nxt.cast(tmr_type.pointer()) if tmr_type is not None else nxt
        running += len(nodes)
        counts.append("%d:%d" % (s, entries) if len(nodes) == entries
                      else "%d:%d(list %d)" % (s, entries, len(nodes)))
        for p in nodes:
            t = p.dereference()
            a = addr_of(p)
            idx = "#%d" % ((a - base) // size) if base and a >= base else "0x%08x" % a
            lines.append("  spoke %d %-4s %-16s %-9s match %-10d dly %-6d period %-6d %-8s cb %s, "
                         "due in %d\n"
                         % (s, idx, cstr(t["OSTmrName"])[:16],
                            _TMR_STATES.get(int(t["OSTmrState"]), str(int(t["OSTmrState"]))),
                            int(t["OSTmrMatch"]), int(t["OSTmrDly"]), int(t["OSTmrPeriod"]),
                            _timer_kind(t, periodic),
                            symbol_at(addr_of(t["OSTmrCallback"])),
                            (int(t["OSTmrMatch"]) - int(val("OSTmrTime"))) & 0xFFFFFFFF))
    gdb.write("spoke entries: %s; next spoke visited %d\n" % (
        " ".join(counts), (int(val("OSTmrTime")) + 1) % spokes))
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
    for i in range(array_len(tbl)):
        t = tbl[i]
        state = int(t["OSTmrState"])
        if state in (1, 2):  # stopped, completed
            idle.append("  #%-3d %-16s %-9s dly %-6d period %-6d %-8s cb %s\n" % (
                i, cstr(t["OSTmrName"])[:16], _TMR_STATES[state], int(t["OSTmrDly"]),
                int(t["OSTmrPeriod"]),
                _timer_kind(t, periodic),
                symbol_at(addr_of(t["OSTmrCallback"]))))
    if idle:
        gdb.write("not running:\n")
        for line in idle:
            gdb.write(line)
