#!/usr/bin/env python3
"""Boots the scaffold image in the emulator (deterministic time, gdb stub, halted at
reset), runs it to two tick counts through gdb-multiarch in batch mode and checks, at
each stop: multitasking runs with exactly the kernel's three tasks (timer 61 "Tezmo Tmr",
statistics 62 "Tezmo Stat", idle 63 "Tezmo Idle", in that list order), the tick advances,
the timer clock follows OSTime / 100, the nesting count is 1 inside the tick handler, and no fault or
spurious-interrupt handler was reached.

usage: test_scaffold.py IMAGE.elf
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from tezmo_emu import nm_symbols, run_gdb  # noqa: E402

STOPS = (300, 1200)  # ticks; multiples of 100 (see scaffold_gdb.py)
EXPECTED_TASKS = [(61, "Tezmo Tmr"), (62, "Tezmo Stat"), (63, "Tezmo Idle")]
FAULT_HANDLERS = ("App_NMI_ISR", "App_Fault_ISR", "App_MemFault_ISR", "App_BusFault_ISR",
                  "App_UsageFault_ISR", "App_Spurious_ISR")


def symbol_addresses(image, names):
    """Hex addresses of the global functions NAMES, from the image's symbol table."""
    table = nm_symbols(image, kinds="Tt")
    missing = [n for n in names if n not in table]
    if missing:
        sys.exit("image lacks %s" % ", ".join(missing))
    return {n: "%x" % table[n] for n in names}


def run_stops(image):
    addrs = symbol_addresses(image, FAULT_HANDLERS + ("OSTmrSignal",))
    env = dict(os.environ, TEZMO_STOPS=",".join(str(n) for n in STOPS),
               TEZMO_ADDRS=",".join("%s=%s" % kv for kv in addrs.items()))
    # scaffold_gdb.py attaches itself, to the port in TEZMO_GDB_PORT.
    gdb = run_gdb(image, script=os.path.join(HERE, "scaffold_gdb.py"), connect=False, env=env,
                  timeout=90)
    for line in gdb.stdout.splitlines():
        if line.startswith("TEZMO-STOPS "):
            return json.loads(line[len("TEZMO-STOPS "):])
    sys.exit("no result from gdb:\n%s\n%s" % (gdb.stdout, gdb.stderr))


def check(stops):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    expect(len(stops) == len(STOPS), "stopped %d times, expected %d" % (len(stops), len(STOPS)))
    for s in stops:
        at = "stop at tick %d" % s["target"]
        expect(s["function"] not in FAULT_HANDLERS,
               "%s: in %s (pc 0x%x)" % (at, s["function"], s["pc"]))
        expect(s["function"] == "OSTmrSignal",
               "%s: stopped in %s, not at the timer signal" % (at, s["function"]))
        expect(s["OSTime"] == s["target"] - 1, "%s: OSTime %d" % (at, s["OSTime"]))
        expect(s["OSRunning"] == 1, "%s: OSRunning %d" % (at, s["OSRunning"]))
        expect(s["OSTaskCtr"] == 3, "%s: OSTaskCtr %d" % (at, s["OSTaskCtr"]))
        expect(s["OSIntNesting"] == 1, "%s: OSIntNesting %d inside the tick" % (at, s["OSIntNesting"]))
        found = [(t["prio"], t["name"]) for t in s["tasks"]]
        expect(found == EXPECTED_TASKS, "%s: task list %s" % (at, found))
        # The timer task runs after the tick that signals it, so on a multiple of 100 it
        # may still be one behind.
        t, tmr = s["OSTime"], s["OSTmrTime"]
        ok = tmr == t // 100 or (t % 100 == 0 and tmr == t // 100 - 1)
        expect(ok, "%s: OSTmrTime %d with OSTime %d" % (at, tmr, t))
        expect(s["OSTmrCtr"] == 100, "%s: timer divider %d when signalling" % (at, s["OSTmrCtr"]))
    if len(stops) == 2:
        expect(stops[1]["OSTime"] > stops[0]["OSTime"], "OSTime did not advance between stops")
        expect(stops[1]["OSTmrTime"] > stops[0]["OSTmrTime"], "OSTmrTime did not advance")
    return failures


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    stops = run_stops(argv[1])
    for s in stops:
        print("OSTime %(OSTime)d: OSTmrTime %(OSTmrTime)d, tasks %(tasks)s" % s)
    failures = check(stops)
    for f in failures:
        print("FAIL " + f)
    print("scaffold: %s" % ("FAIL" if failures else "PASS"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
