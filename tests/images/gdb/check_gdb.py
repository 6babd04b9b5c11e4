#!/usr/bin/env python3
"""Image test of the kernel-aware gdb extension (tools/tezmo-gdb.py).

usage: check_gdb.py IMAGE.elf KIND     KIND: scaffold | chroma | bench_kernel

Boots IMAGE halted in the emulator with its gdb stub, and drives gdb-multiarch in batch
mode: the views are shown once at reset (before the kernel exists: they must say so
quietly, not fail) and once at the second timer-task signal (tick 200, deterministic time), where the kernel's three tasks exist with their names, the timer
task waits on its signal semaphore and, in chroma, the console task (15) waits on the
console's receive semaphore. bench_kernel (the kernel benchmark image) is stopped at its
end, with 21 tasks, a memory partition, a periodic timer on the wheel and semaphores held
in file-local handles. Exit code 0 when every check holds.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tezmo_emu import EmuError, run_gdb  # noqa: E402

EXTENSION = os.path.join(ROOT, "tools", "tezmo-gdb.py")
SETTLED = "==settled=="


def run_session(image, stop):
    script = [
        "source %s" % EXTENSION,
        "help tezmo",
        "tezmo",
        "echo %s\\n" % SETTLED,
    ] + stop + [
        "tezmo",
        "tezmo events all",
        "tezmo console",
        "tezmo bogus",
        "kill",
    ]
    try:
        out = run_gdb(image, script, semihost=True, timeout=60)
    except EmuError as e:
        raise SystemExit(str(e))
    return out.stdout + out.stderr


def main(argv):
    if len(argv) != 2 or argv[1] not in ("scaffold", "chroma", "bench_kernel"):
        print(__doc__)
        return 2
    image, kind = argv
    if kind == "bench_kernel":
        stop = ["break *&bm_bench_done", "continue"]
    else:
        # The tick hook signals the timer task every 100 ticks; stop at the second.
        stop = ["break OSTmrSignal", "ignore 1 1", "continue"]
    text = run_session(image, stop)
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    check(SETTLED in text, "the session reached the settled point")
    at_reset, _, settled = text.partition(SETTLED)
    check("Python Exception" not in text, "no Python exception")
    banner = re.search(r"^Tezmo kernel views loaded: tezmo \[(.*)\]$", at_reset, re.M)
    subs = re.findall(r"^tezmo (\w+) -- ", at_reset, re.M)
    check(banner is not None and subs and sorted(banner.group(1).split("|")) == sorted(subs),
          "the banner lists every view (%s), as help tezmo does (%s)" % (
              banner.group(1) if banner else "no banner", " ".join(subs)))
    check("0 task(s)" in at_reset, "at reset: an empty task list, no error")
    check("0 of 10 event blocks in use" in at_reset, "at reset: no event block in use")
    check("--- partitions ---" in at_reset, "at reset: every view still runs")
    check(("--- console ---" in at_reset) == (kind == "chroma"),
          "the summary shows the console view exactly in the image with the console")

    tasks = {}
    for line in settled.splitlines():
        # The run time and CPU columns follow the switch count in a build that counts them.
        m = re.match(r"^\*?\s+(\d+)\s{2}(.{16})\s(\S+)\s+(\d+)\s{2}(.{26})\s+(\S+)\s+(\S+)"
                     r"\s+(\d+)(\s+\d+\s+\d+\.\d%)?$", line)
        if m:
            tasks[int(m.group(1))] = {"name": m.group(2).strip(), "state": m.group(3),
                                      "delay": int(m.group(4)), "event": m.group(5).strip(),
                                      "stack": m.group(6), "switches": int(m.group(8)),
                                      "run_time": m.group(9)}
    expected_count = {"scaffold": 3, "chroma": 4, "bench_kernel": 21}[kind]
    check("%d task(s)" % expected_count in settled, "%d tasks listed" % expected_count)
    check(len(tasks) == expected_count, "%d task rows" % expected_count)
    for prio, name in ((61, "Tezmo Tmr"), (62, "Tezmo Stat"), (63, "Tezmo Idle")):
        check(tasks.get(prio, {}).get("name") == name, "task %d named %s" % (prio, name))
    for prio in (61, 62, 63):
        used, _, free = tasks.get(prio, {}).get("stack", "0/0").partition("/")
        check(used.isdigit() and free.isdigit() and int(used) + int(free) == 128 and
              16 <= int(used) <= 64, "task %d: stack used and free of 128" % prio)
    check(tasks.get(61, {}).get("switches", 0) >= 1, "switches counted for the timer task")
    check(all((t["run_time"] is not None) == ("Run time" in settled) for t in tasks.values()),
          "every task row has the run-time columns exactly when the build counts run time")
    check(tasks.get(61, {}).get("state") == "sem", "timer task waits on a semaphore")
    check("Tezmo TmrSignal" in tasks.get(61, {}).get("event", ""),
          "timer task waits on Tezmo TmrSignal")
    check(re.search(r"^\s+\d+\s+semaphore\s+1\s+Tezmo TmrLock\s", settled, re.M) is not None,
          "timer lock semaphore, count 1")
    check("unknown view 'bogus'" in settled, "unknown view reported")
    check(re.search(r"^\s+\d+\s+unused\s", settled, re.M) is not None, "events all lists free blocks")
    if kind == "bench_kernel":
        check(re.search(r"^\*\s+30\s{2}bench C\s", settled, re.M) is not None,
              "the controller task is current")
        check(all(tasks.get(p, {}).get("name") == "bench fill" and
                  tasks[p]["state"] == "delayed" and 59000 < tasks[p]["delay"] <= 60000
                  for p in range(11, 27)),
              "sixteen fill tasks in their 60000-tick delay")
        check(re.search(r"^\s+\d+\s+semaphore\s+999\s+\?\s+-\s+g_sem_count$", settled, re.M)
              is not None, "semaphore held in an anonymous-namespace handle, count 999")
        check("#2 g_sem_task" in tasks.get(10, {}).get("event", ""), "task 10 waits on g_sem_task")
        check(re.search(r"^\s+0\s+0x[0-9a-f]{8}\s+\?\s+16\s+8\s+8\s+0\s+8 ok$", settled,
                        re.M) is not None, "the partition: 8 blocks of 16, all free, chain ok")
        check("1 of 5 partition control blocks in use, 4 on the free list" in settled,
              "one partition control block in use")
        check(re.search(r"^  spoke 3 #0\s+bench tmr\s+running\s+match 3\s+dly 0\s+period 1\s+"
                        r"periodic cb .*tmr_cb", settled, re.M) is not None,
              "the periodic timer on spoke 3, due at timer tick 3")
        check("records: 15 free, 1 used" in settled, "timer records counted")
        return report(text, failures, kind)
    # The hook runs before OSTime advances: the 200th tick still reads 199.
    check("Kernel: running, tick 199," in settled, "stopped in the 200th tick")
    check(tasks.get(62, {}).get("state") == "delayed", "statistics task delayed")
    check(re.search(r"^\*\s+63\s", settled, re.M) is not None, "idle task is current")
    check(re.search(r"^ready: .*\b63\b", settled, re.M) is not None, "idle task ready")
    check("(wheel empty)" in settled, "timer wheel empty")
    check("0 of 5 partition control blocks in use" in settled, "no partition in use")
    if kind == "chroma":
        check("Console: UART0 at 0x4000c000, echo off" in settled, "console view: UART0, echo off")
        check(re.search(r"^  receive ring\s+0/127 used", settled, re.M) is not None,
              "console view: receive ring empty")
        check(re.search(r"^  receiving\s+on$", settled, re.M) is not None,
              "console view: receiving on")
        check(re.search(r"^  FIFO overruns\s+0 ", settled, re.M) is not None,
              "console view: no overrun")
    else:
        check("no console in this image" in settled, "console view: no console")
    if kind == "chroma":
        t15 = tasks.get(15, {})
        check(t15.get("state") == "sem", "task 15 waits on a semaphore")
        check("uart_rcv_sem_ptr" in t15.get("event", ""),
              "task 15 waits on the console semaphore")
        # It pended with a 30000-tick timeout just after the start; 199 ticks have passed.
        check(29700 < t15.get("delay", 0) <= 30000, "task 15 waits with its 30 s timeout")
        check(re.search(r"^\s+\d+\s+semaphore\s+0\s+\S+\s+15\s+uart_rcv_sem_ptr$", settled, re.M)
              is not None, "the console semaphore lists 15 as its waiter")

    return report(text, failures, kind)


def report(text, failures, kind):
    if failures:
        print(text)
        for f in failures:
            print("FAIL: %s" % f)
        return 1
    print("gdb extension on %s: all checks passed" % kind)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
