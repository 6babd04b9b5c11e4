#!/usr/bin/env python3
"""Instruction counts of the library's memory primitives, in the emulator.

usage: tests/bench/lib/bench_lib.py [--build DIR] [--runs N] [--json FILE]

Runs the benchmark image bench_lib (built in the board tree DIR, default build/board) in
the emulator with the instruction trace, through tools/count-instructions (loaded as a
module: one traced run per run, every region cut out of it), and prints one block per
primitive: a row per alignment class, the library's routine beside a plain byte loop and
newlib's, and how many times the library's routine is faster. Each region is a call
between two marker labels of the image (bm_NAME_start, bm_NAME_end): the figure includes
the argument set-up and the call itself, which the empty call measures alone (a function
with the same arguments that does nothing). The image checks every result and fails the
run on a wrong one. Every run must give the same figures (default 2 runs); otherwise, or
when a check fails, the exit code is 1.
"""

import argparse
import importlib.machinery
import importlib.util
import json
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
_loader = importlib.machinery.SourceFileLoader(
    "count_instructions", os.path.join(ROOT, "tools", "count-instructions"))
_spec = importlib.util.spec_from_loader(_loader.name, _loader)
ci = importlib.util.module_from_spec(_spec)
_loader.exec_module(ci)

# One block per primitive; a row per alignment class: what it measures, then the markers of
# the library's routine, the byte loop and newlib's routine (None: not measured).
BLOCKS = [
    ("Mem_Copy / memcpy", [
        ("same word phase (both word-aligned)",
         "mem_copy_aligned", "byte_loop_aligned", "memcpy_aligned"),
        ("word phase differs, same parity (source +2)",
         "mem_copy_phase", "byte_loop_phase", "memcpy_phase"),
        ("parity differs (source +1)",
         "mem_copy_parity", "byte_loop_parity", "memcpy_parity")]),
    ("Mem_Set / memset", [
        ("destination word-aligned", "mem_set", "byte_set", "memset"),
        ("destination +2 (half-word aligned)", "mem_set_phase", "byte_set_phase", "memset_phase"),
        ("destination +1 (odd)", "mem_set_parity", "byte_set_parity", "memset_parity")]),
    ("Mem_Cmp / memcmp, equal buffers", [
        ("same word phase (both word-aligned)", "mem_cmp", "byte_cmp", "memcmp"),
        ("word phase differs, same parity (second +2)",
         "mem_cmp_phase", "byte_cmp_phase", "memcmp_phase"),
        ("parity differs (second +1)", "mem_cmp_parity", "byte_cmp_parity", "memcmp_parity")]),
    ("Mem_Move / memmove", [
        ("overlapping, destination 4 above the source", "mem_move", None, "memmove")]),
]
COLUMNS = ["Tezmo", "byte loop", "newlib", "loop/Tezmo", "newlib/Tezmo"]


def regions():
    names = ["empty"]
    for _, rows in BLOCKS:
        names += [n for row in rows for n in row[1:] if n]
    return names


def measure_run(image, table, timeout):
    fd, trace = tempfile.mkstemp(prefix="tezmo-bench-lib-", suffix=".log")
    os.close(fd)
    try:
        rc = ci.run_image(image, trace, timeout)
        if rc != 0:
            raise ci.Error("bench_lib ended with exit code %d: a result check failed (run it "
                           "with tools/run-image --semihost to see which)" % rc)
        evs = list(ci.events(trace))
    finally:
        os.unlink(trace)
    fig = {}
    for name in regions():
        start = ci.resolve("bm_%s_start" % name, table)
        end = ci.resolve("bm_%s_end" % name, table)
        counts = ci.measure(evs, start, end, 1, 0)
        if len(counts) != 1:
            raise ci.Error("region %s not found in the trace" % name)
        fig[name] = counts[0]
    return fig


def ratio(other, ours):
    return "-" if other is None else "%.2fx" % (other / ours)


def table_lines(fig):
    widths = [max(len(t) for _, rows in BLOCKS for t, *_ in rows)] + [max(9, len(c))
                                                                     for c in COLUMNS]
    out = []
    for title, rows in BLOCKS:
        out.append("  ".join([title.ljust(widths[0])] +
                             [c.rjust(w) for c, w in zip(COLUMNS, widths[1:])]))
        out.append("  ".join("-" * w for w in widths))
        for what, ours, loop, lib in rows:
            t, b, n = fig[ours], fig[loop] if loop else None, fig[lib] if lib else None
            cells = [str(t), "-" if b is None else str(b), "-" if n is None else str(n),
                     ratio(b, t), ratio(n, t)]
            out.append("  ".join([what.ljust(widths[0])] +
                                 [c.rjust(w) for c, w in zip(cells, widths[1:])]))
        out.append("")
    return out


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "board"))
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--json", metavar="FILE")
    ap.add_argument("--timeout", type=float, default=60.0, metavar="S",
                    help="host seconds a run may take (default 60)")
    args = ap.parse_args(argv)
    image = os.path.join(args.build, "tests", "bench", "lib", "bench_lib.elf")
    if not os.path.isfile(image):
        sys.exit("no %s: build the board tree first (cmake --build %s --target bench_lib)"
                 % (image, args.build))

    try:
        table = ci.symbols(image)
        runs = [measure_run(image, table, args.timeout) for _ in range(max(1, args.runs))]
    except ci.Error as e:
        print("bench_lib: %s" % e, file=sys.stderr)
        return 1
    fig = runs[0]
    same = all(r == fig for r in runs)

    print("Instructions executed for 1024 octets (bench_lib in the emulator); each figure "
          "includes the call, an empty call costs %d;" % fig["empty"])
    print("loop/Tezmo, newlib/Tezmo: that routine's count over Tezmo's (above 1: Tezmo "
          "executes fewer instructions).")
    print()
    print("\n".join(table_lines(fig)))
    print("runs: %d, figures %s" % (len(runs), "identical" if same else "DIFFER"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": fig, "runs": len(runs), "identical": same}, f, indent=1)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
