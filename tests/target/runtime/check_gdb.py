#!/usr/bin/env python3
"""`tezmo tasks` on tt_runtime, stopped at its end: the run-time column, the two worker
tasks' clocks one to three; and a shipped image has a counter, and `tezmo tasks` its column,
exactly when the tree is built with the option (TEZMO_TASK_RUNTIME: 1 or 0).

usage: check_gdb.py TT_RUNTIME.elf SHIPPED.elf 0|1
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tezmo_emu import nm_symbols, run_gdb  # noqa: E402

ROW = re.compile(r"^\*?\s+(\d+)\s.*\s(\d+)\s+([\d.]+)%$")


def main(argv):
    image, shipped, option = argv[1], argv[2], argv[3] == "1"
    out = run_gdb(image, ["source %s" % os.path.join(ROOT, "tools", "tezmo-gdb.py"),
                          "break tt::finish", "continue", "tezmo tasks", "kill"],
                  semihost=True, timeout=60)
    text = out.stdout + out.stderr
    rows = {int(m.group(1)): (int(m.group(2)), float(m.group(3)))
            for m in map(ROW.match, text.splitlines()) if m}
    failures = []
    if "Run time" not in text or "Python Exception" in text:
        failures.append("no run-time column:\n" + text)
    elif not (10 in rows and 11 in rows and rows[10][0] > 0 and
              2.7 < rows[11][0] / rows[10][0] < 3.0):
        failures.append("tasks 10 and 11 do not split one to three: %r\n%s" % (rows, text))
    counts = any(name.startswith("OS_CPU_RunTime") for name in nm_symbols(shipped))
    if counts != option:
        failures.append("%s %s run time, built %s the option" % (
            shipped, "counts" if counts else "does not count", "with" if option else "without"))
    # A shipped image never reads OS_CPU_TaskRunTimeOn itself, so the link drops that flag.
    out = run_gdb(shipped, ["source %s" % os.path.join(ROOT, "tools", "tezmo-gdb.py"),
                            "break OSTmrSignal", "continue", "tezmo tasks", "kill"], timeout=60)
    text = out.stdout + out.stderr
    if ("Run time" in text) != option or "Python Exception" in text or "Tezmo Idle" not in text:
        failures.append("tezmo tasks on %s, built %s the option:\n%s" % (
            shipped, "with" if option else "without", text))
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
