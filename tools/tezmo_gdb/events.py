"""The views of the kernel's objects that tasks wait on: event blocks (`tezmo events`),
message queues (`tezmo queues`), event-flag groups (`tezmo flags`) and mutexes
(`tezmo mutexes`)."""

import gdb

from .state import event_aliases, held_in, waiters_text
from .target import MAX_LIST, addr_of, array_len, const, cstr, opt_val, val, walk

_FLAG_WAITS = {0: "clr-all", 1: "clr-any", 2: "set-all", 3: "set-any"}


def _event_kind(t):
    if t == const("OS_EVT_UNUSED"):
        return "unused"
    if t == const("OS_EVT_SEM"):
        return "semaphore"
    if t == const("OS_EVT_Q"):
        return "queue"
    if t == const("OS_EVT_MUTEX"):
        return "mutex"
    return "kind %d" % t


def _event_count(ev, kind):
    """The count column: a mutex's ceiling (the high byte links its owner's held list)."""
    cnt = int(ev["OSEventCnt"])
    return cnt & 0xFF if kind == const("OS_EVT_MUTEX") else cnt


def show_events(show_all=False):
    tbl = val("OSEventTbl")
    n = array_len(tbl)
    free = len(walk(val("OSEventFreeList"), "OSEventPtr"))
    gdb.write("%3s  %-10s %6s  %-16s %-20s %s\n" % ("#", "Kind", "Count", "Name", "Waiters",
                                                 "Held in"))
    aliases = event_aliases()
    base = addr_of(tbl.address)
    esize = tbl[0].type.sizeof
    for i in range(n):
        ev = tbl[i]
        kind = int(ev["OSEventType"])
        if kind == const("OS_EVT_UNUSED") and not show_all:
            continue
        wtxt = waiters_text(ev)
        gdb.write("%3d  %-10s %6d  %-16s %-20s %s\n" % (
            i, _event_kind(kind), _event_count(ev, kind), cstr(ev["OSEventName"])[:16], wtxt,
            held_in(aliases, base + i * esize, kind == const("OS_EVT_UNUSED"))))
    used = sum(1 for i in range(n) if int(tbl[i]["OSEventType"]) != const("OS_EVT_UNUSED"))
    gdb.write("%d of %d event blocks in use, %d on the free list\n" % (used, n, free))


def show_queues():
    tbl = val("OSEventTbl")
    qtbl = opt_val("OSQTbl")
    aliases = event_aliases()
    base = addr_of(tbl.address)
    esize = tbl[0].type.sizeof
    gdb.write("%3s  %-16s %9s  %-12s %-20s %s\n" % ("#", "Name", "Held/size", "Next msg",
                                                  "Waiters", "Held in"))
    used = 0
    for i in range(array_len(tbl)):
        ev = tbl[i]
        if int(ev["OSEventType"]) != const("OS_EVT_Q"):
            continue
        used += 1
        q = ev["OSEventPtr"].cast(qtbl[0].type.pointer()).dereference() if qtbl is not None else None
        if q is None:
            continue
        held, size = int(q["OSQEntries"]), int(q["OSQSize"])
        nxt = "0x%08x" % addr_of(q["OSQOut"].dereference()) if held else "-"
        wtxt = waiters_text(ev)
        gdb.write("%3d  %-16s %9s  %-12s %-20s %s\n" % (
            i, cstr(ev["OSEventName"])[:16], "%d/%d" % (held, size), nxt, wtxt,
            held_in(aliases, base + i * esize)))
    free = len(walk(val("OSQFreeList"), "OSQPtr"))
    n = array_len(qtbl) if qtbl is not None else 0
    gdb.write("%d queue(s) (# = event block); %d of %d queue control blocks free\n" % (
        used, free, n))


def show_flags():
    tbl = val("OSFlagTbl")
    consume = const("OS_FLAG_CONSUME")
    gdb.write("%2s  %-16s %-6s  %s\n" % ("#", "Name", "Flags", "Waiters (prio wait-type bits)"))
    used = 0
    for i in range(array_len(tbl)):
        g = tbl[i]
        if int(g["OSFlagType"]) != const("OS_EVT_FLAG"):
            continue
        used += 1
        waits = []
        node_type = gdb.lookup_type("OS_FLAG_NODE").pointer()
        p = g["OSFlagWaitList"].cast(node_type)
        while addr_of(p) != 0 and len(waits) < MAX_LIST:
            n = p.dereference()
            tcb = n["OSFlagNodeTCB"].cast(gdb.lookup_type("OS_TCB").pointer()).dereference()
            wt = int(n["OSFlagNodeWaitType"])
            waits.append("%d %s%s 0x%04x" % (int(tcb["OSTCBPrio"]), _FLAG_WAITS.get(wt & 3, "?"),
                                            "+consume" if wt & consume else "",
                                            int(n["OSFlagNodeFlags"])))
            p = n["OSFlagNodeNext"].cast(node_type)
        gdb.write("%2d  %-16s 0x%04x  %s\n" % (i, cstr(g["OSFlagName"])[:16],
                                             int(g["OSFlagFlags"]), "; ".join(waits) or "-"))
    free = len(walk(val("OSFlagFreeList"), "OSFlagWaitList"))
    gdb.write("%d of %d flag groups in use, %d on the free list\n" % (used, array_len(tbl), free))


def show_mutexes():
    tbl = val("OSEventTbl")
    aliases = event_aliases()
    base = addr_of(tbl.address)
    esize = tbl[0].type.sizeof
    tcb_type = gdb.lookup_type("OS_TCB").pointer()
    gdb.write("%3s  %-16s %7s  %-22s %-20s %s\n" % ("#", "Name", "Ceiling", "Owner (prio, own)",
                                                    "Waiters", "Held in"))
    used = 0
    for i in range(array_len(tbl)):
        ev = tbl[i]
        if int(ev["OSEventType"]) != const("OS_EVT_MUTEX"):
            continue
        used += 1
        owner = ev["OSEventPtr"].cast(tcb_type)
        if addr_of(owner) in (0, base + i * esize):  # a free mutex names its own block
            otxt = "free"
        else:
            t = owner.dereference()
            prio = int(t["OSTCBPrio"])
            own = prio + int(t["OSTCBMutexRaise"])
            otxt = "%d %s" % (prio, cstr(t["OSTCBTaskName"])[:10])
            otxt += " (raised, own %d)" % own if own != prio else ""
        gdb.write("%3d  %-16s %7d  %-22s %-20s %s\n" % (
            i, cstr(ev["OSEventName"])[:16], int(ev["OSEventCnt"]) & 0xFF, otxt, waiters_text(ev),
            held_in(aliases, base + i * esize)))
    gdb.write("%d mutex(es) (# = event block); an owner runs at the ceiling while a task more "
              "urgent than its own priority waits\n" % used)
