"""The kernel views: its globals (`tezmo kernel`), the task list (`tezmo tasks`) and the
ready bitmap (`tezmo ready`)."""

import gdb

from .state import exception_stack, ready_prios, stack_usage, state_text, task_list, wait_label
from .target import addr_of, bitmap_prios, bits, cstr, opt_val, stack_entry_size, val

_STEP_STATES = {0: "free", 1: "held", 2: "one"}


def _multitasking():
    running = opt_val("OSRunning")
    return running is not None and int(running) != 0


def _halted_in():
    """fn (file:line) where the target is halted, for start-up, when no task runs yet."""
    try:
        frame = gdb.selected_frame()
        sal = frame.find_sal()
    except gdb.error:
        return "?"
    where = frame.name() or "0x%x" % frame.pc()
    if sal.symtab is not None:
        where += " (%s:%d)" % (sal.symtab.filename, sal.line)
    return where


def show_kernel():
    g = lambda n: opt_val(n)
    if not _multitasking():
        # Before OSStart the current and most urgent fields are not set yet: what counts is
        # where start-up stands and which task will run first.
        ready = ready_prios()
        gdb.write("Kernel: not started (multitasking begins in OSStart); start-up halted in %s; "
                  "tick %s; the first task will be %s\n" % (
                      _halted_in(), int(g("OSTime")) if g("OSTime") is not None else "?",
                      ready[0] if ready else "none (nothing is ready)"))
    else:
        cur = g("OSTCBCur")
        cur_prio = int(cur.dereference()["OSTCBPrio"]) if cur is not None and addr_of(cur) else None
        gdb.write("Kernel: running, tick %s, current task %s, most urgent ready %s\n" % (
            int(g("OSTime")) if g("OSTime") is not None else "?",
            cur_prio if cur_prio is not None else "-",
            int(g("OSPrioHighRdy")) if g("OSPrioHighRdy") is not None else "?"))
    fields = [("OSIntNesting", "interrupt nesting"), ("OSLockNesting", "scheduler lock"),
              ("OSTaskCtr", "tasks"), ("OSCtxSwCtr", "switches"),
              ("OSIdleCtr", "idle clocks asleep"), ("OSCPUUsage", "CPU usage %"),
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


def _linked(name):
    """Whether the link kept NAME: an object the link dropped as unused keeps its debug
    information, at address 0."""
    try:
        return addr_of(opt_val("&" + name)) != 0
    except gdb.error:
        return False


def _run_times():
    """prio -> SysTick clocks the task ran up to the last switch, when the port counts run
    time (TEZMO_TASK_RUNTIME); None otherwise. The switch calls the charging routine only
    then; the flag OS_CPU_TaskRunTimeOn is linked only into images that read it."""
    if not (_linked("OS_CPU_RunTimeSwitch") and _linked("OS_CPU_RunTime")):
        return None
    table = val("OS_CPU_RunTime")
    return {p: int(table[p]) for p in range(64)}


def show_tasks():
    tasks = task_list()
    ready = ready_prios()
    cur = addr_of(val("OSTCBCur"))
    runtime = _run_times()
    total = sum(runtime.values()) if runtime else 0
    gdb.write("%-1s %4s  %-16s %-14s %6s  %-26s %9s %5s %8s%s\n" % (
        "", "Prio", "Name", "State", "Delay", "Waits on", "Stack u/f", "Depth", "Switches",
        "  %14s %6s" % ("Run time", "CPU") if runtime is not None else ""))
    for t in tasks:
        is_cur = addr_of(t.address) == cur
        used, free, size, depth = stack_usage(t, is_cur)
        if used is not None:
            stk = "%d/%d" % (used, free)
        elif size is not None:
            stk = "?/%d" % size
        else:
            stk = "-"
        ran = ""
        if runtime is not None:
            clocks = runtime.get(int(t["OSTCBPrio"]), 0)
            ran = "  %14d %5.1f%%" % (clocks, 100.0 * clocks / total if total else 0.0)
        gdb.write("%-1s %4d  %-16s %-14s %6d  %-26s %9s %5s %8d%s\n" % (
            "*" if is_cur else "", int(t["OSTCBPrio"]), cstr(t["OSTCBTaskName"])[:16],
            state_text(t, ready), int(t["OSTCBDly"]), wait_label(t)[:26],
            stk, "-" if depth is None else str(depth), int(t["OSTCBCtxSwCtr"]), ran))
    gdb.write("%d task(s); * = running; stack in %d-byte entries: used/free by the zero-fill "
              "check, depth = current\n" % (len(tasks), stack_entry_size()))
    if runtime is not None:
        gdb.write("run time: SysTick clocks (core clocks on the chip) up to the last switch, "
                  "handlers included in the task they interrupted\n")
    exc = exception_stack()
    if exc is not None:
        gdb.write("exception stack (handlers): %d/%d used/free of %d\n" % exc)
    # Recorded by the statistics task's stack check, when it has run.
    recorded = [(int(t["OSTCBPrio"]), int(t["OSTCBStkUsed"])) for t in tasks
                if int(t["OSTCBStkUsed"])]
    if recorded:
        gdb.write("last kernel stack check (OSTCBStkUsed): %s\n" % ", ".join(
            "%d:%d" % r for r in recorded))


def show_ready():
    grp = int(val("OSRdyGrp"))
    tbl = val("OSRdyTbl")
    prios, consistent = bitmap_prios(grp, tbl)
    gdb.write("OSRdyGrp = 0x%02x (rows %s)\n" % (grp, " ".join(map(str, bits(grp))) or "-"))
    for y in range(8):
        row = int(tbl[y])
        gdb.write("  OSRdyTbl[%d] = 0x%02x  %s\n" % (
            y, row, " ".join(str(8 * y + x) for x in bits(row)) or "-"))
    gdb.write("ready: %s\n" % (" ".join(map(str, prios)) or "none"))
    if prios:
        gdb.write("most urgent ready: %d\n" % prios[0])
    if not consistent:
        gdb.write("warning: OSRdyGrp does not match the rows of OSRdyTbl\n")
    cur = opt_val("OSPrioCur")
    if not _multitasking():
        gdb.write("note: multitasking has not started (OSRunning 0): no task runs yet%s\n" % (
            "; OSStart runs %d first" % prios[0] if prios else ""))
    elif cur is not None and prios and int(cur) != prios[0]:
        lock = opt_val("OSLockNesting")
        nest = opt_val("OSIntNesting")
        gdb.write("note: running %d while %d is ready (lock %s, nesting %s, or switch "
                  "pending)\n" % (int(cur), prios[0],
                                  int(lock) if lock is not None else "?",
                                  int(nest) if nest is not None else "?"))
