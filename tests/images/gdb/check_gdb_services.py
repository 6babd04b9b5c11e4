#!/usr/bin/env python3
"""Image test of the gdb extension's queue, flag, timer and mutex views on the services
benchmark image (tests/bench/services): stopped where task 10 waits on a queue, then on a
flag group, inside the delete of the semaphore it waits on next (readied, not yet run) and
after it, where task 30 runs raised by the mutex task 10 waits on, where task 10 is
suspended, then with a periodic timer running and once it is stopped.

usage: check_gdb_services.py BENCH_SERVICES.elf
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tezmo_emu import EmuError, run_gdb  # noqa: E402

EXTENSION = os.path.join(ROOT, "tools", "tezmo-gdb.py")
STOPS = ["q_switch_start", "flag_wake_start", "sem_del_start", "OS_EventFree", "sem_del_end",
         "mutex_raised", "task_resume_start", "tmr_stop_start", "tmr_stop_end"]


def breakpoint(stop):
    """A marker label (bm_*) or a kernel function."""
    return "break %s" % stop if stop.startswith("OS") else "break *&bm_%s" % stop


def main(argv):
    if len(argv) != 1:
        print(__doc__)
        return 2
    script = ["source %s" % EXTENSION]
    script += [breakpoint(s) for s in STOPS]
    for s in STOPS:
        script += ["continue", "echo ==%s==\\n" % s, "tezmo tasks", "tezmo queues", "tezmo flags",
                   "tezmo timers", "tezmo events all", "tezmo mutexes"]
    script += ["kill"]
    try:
        out = run_gdb(argv[0], script, semihost=True, timeout=60)
    except EmuError as e:
        raise SystemExit(str(e))
    text = out.stdout + out.stderr
    part = {}
    for i, s in enumerate(STOPS):
        a = text.find("==%s==" % s)
        b = text.find("==%s==" % STOPS[i + 1]) if i + 1 < len(STOPS) else len(text)
        part[s] = text[a:b] if a >= 0 else ""
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    check("Python Exception" not in text, "no Python exception")
    q = part["q_switch_start"]
    check(re.search(r"^\s+10\s+\?\s+queue\s+0\s+#3 g_q_h", q, re.M), "task 10 waits on queue g_q_h")
    check(re.search(r"^\s+3\s+\?\s+0/4\s+-\s+10\s+g_q_h$", q, re.M), "g_q_h: empty, 10 waiting")
    check("2 queue(s) (# = event block); 2 of 4 queue control blocks free" in q, "queue pool")
    f = part["flag_wake_start"]
    check(re.search(r"^\s+10\s+\?\s+flags\s+0\s+flags #0 \?", f, re.M), "task 10 waits on flag group 0")
    check(re.search(r"^\s+0\s+\?\s+0x0000\s+10 set-any\+consume 0x0001$", f, re.M),
          "group 0 lists 10's wait")
    check("3 of 5 flag groups in use, 2 on the free list" in f, "flag pool")
    d = part["sem_del_start"]
    check(re.search(r"^\s+10\s+\?\s+sem\s+0\s+#5 g_sem_del", d, re.M), "task 10 waits on g_sem_del")
    d = part["OS_EventFree"]
    check(re.search(r"^\s+10\s+\?\s+ready\s+0\s+\(object deleted\)", d, re.M),
          "task 10 readied by the delete, not yet run")
    check(re.search(r"^\s+5\s+semaphore\s+0\s+\?\s+-\s+g_sem_del$", d, re.M),
          "the block is still the semaphore, no waiter")
    d = part["sem_del_end"]
    check(re.search(r"^\s+5\s+unused\s+0\s+\?\s+-\s+g_sem_del \(stale\)$", d, re.M),
          "the deleted block free, its handle stale")
    check(re.search(r"^\*\s+10\s+\?\s+ready\s+0\s+-\s", d, re.M), "task 10 runs, its outcome consumed")
    check("6 of 10 event blocks in use, 4 on the free list" in d, "event pool after the delete")
    m = part["mutex_raised"]
    check(re.search(r"^\*\s+5\s+\?\s+ready,raised<30\s", m, re.M), "task 30 runs raised to the ceiling 5")
    check(re.search(r"^\s+10\s+\?\s+mutex\s+0\s+#6 g_mutex", m, re.M), "task 10 waits on the mutex")
    check(re.search(r"^\s+6\s+\?\s+5\s+5 \?\s+\(raised, own 30\)\s+10\s+g_mutex$", m, re.M),
          "the mutex: ceiling 5, owner raised from 30, 10 waiting")
    check(re.search(r"^\s+6\s+mutex\s+5\s+\?\s+10\s+g_mutex$", m, re.M), "the events view names a mutex")
    r = part["task_resume_start"]
    check(re.search(r"^\s+10\s+\?\s+suspended\s+0\s", r, re.M), "task 10 suspended")
    check(re.search(r"^\*\s+30\s+\?\s+ready\s", r, re.M), "task 30 back at its own priority")
    check(re.search(r"^\s+6\s+\?\s+5\s+free\s+-\s+g_mutex$", r, re.M), "the mutex free again")
    t = part["tmr_stop_start"]
    check(re.search(r"^  spoke 5 #0\s+\?\s+running\s+match 5\s+dly 5\s+period 5\s+periodic cb -, "
                    r"due in 5$", t, re.M), "the running timer on spoke 5, due in 5")
    check("records: 15 free, 1 used" in t, "timer records counted")
    s = part["tmr_stop_end"]
    check("(wheel empty)" in s and re.search(r"^  #0\s+\?\s+stopped\s+dly 5\s+period 5\s+periodic",
                                             s, re.M), "the stopped timer listed off the wheel")
    if failures:
        print(text)
        for x in failures:
            print("FAIL: %s" % x)
        return 1
    print("gdb extension on bench_services: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
