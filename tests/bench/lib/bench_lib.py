#!/usr/bin/env python3
"""Instruction counts of the library's memory primitives, in the emulator.

usage: tests/bench/lib/bench_lib.py [--build DIR] [--runs N] [--json FILE]

Runs the benchmark image bench_lib (built in the board tree DIR, default build/board)
through tools/count-instructions once per measured region and per run, and prints the
table. Each region is a call between two marker labels of the image (bm_NAME_start,
bm_NAME_end): the figure includes the argument set-up and the call itself, which the
"call" row measures alone (an empty function with the same arguments). Every run must
give the same figures (default 2 runs); otherwise the exit code is 1.
"""

import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
COUNT = os.path.join(ROOT, "tools", "count-instructions")

COPY_CASES = [("aligned", "same word phase (both word-aligned)"),
              ("phase", "different word phase, same parity (source +2)"),
              ("parity", "different parity (source +1)")]
COPY_IMPLS = [("mem_copy", "Mem_Copy"), ("byte_loop", "byte loop"), ("memcpy", "newlib memcpy")]
OTHERS = [("mem_set", "Mem_Set", "memset", "memset"),
          ("mem_cmp", "Mem_Cmp (equal)", "memcmp", "memcmp"),
          ("mem_move", "Mem_Move (overlap, dest +4)", "memmove", "memmove")]


def count(image, name):
    out = subprocess.run([sys.executable, COUNT, "--json", image, "bm_%s_start" % name,
                          "bm_%s_end" % name], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("count-instructions failed for %s:\n%s%s" % (name, out.stdout, out.stderr))
    return json.loads(out.stdout)["instructions"]


def regions():
    names = ["empty"]
    names += ["%s_%s" % (impl, case) for case, _ in COPY_CASES for impl, _ in COPY_IMPLS]
    for a, _, b, _ in OTHERS:
        names += [a, b]
    return names


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "board"))
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--json", metavar="FILE")
    args = ap.parse_args(argv)
    image = os.path.join(args.build, "tests", "bench", "lib", "bench_lib.elf")
    if not os.path.isfile(image):
        sys.exit("no %s: build the board tree first (cmake --build %s --target bench_lib)"
                 % (image, args.build))

    runs = [{n: count(image, n) for n in regions()} for _ in range(args.runs)]
    fig = runs[0]
    same = all(r == fig for r in runs)
    call = fig["empty"]

    print("Instructions executed for 1024 octets (bench_lib in the emulator; each figure "
          "includes the call, %d instructions)" % call)
    print()
    head = "%-48s %9s %9s %9s %10s %10s" % ("copy", "Mem_Copy", "byte loop", "memcpy",
                                           "loop/Copy", "memcpy/Copy")
    print(head)
    print("-" * len(head))
    for case, title in COPY_CASES:
        m, b, c = (fig["%s_%s" % (impl, case)] for impl, _ in COPY_IMPLS)
        print("%-48s %9d %9d %9d %9.1fx %9.2fx" % (title, m, b, c, b / m, c / m))
    print()
    head = "%-48s %9s %9s %10s" % ("other primitives (aligned)", "library", "newlib", "newlib/lib")
    print(head)
    print("-" * len(head))
    for a, at, b, bt in OTHERS:
        print("%-48s %9d %9d %9.2fx" % ("%s / %s" % (at, bt), fig[a], fig[b], fig[b] / fig[a]))
    print()
    print("runs: %d, figures %s" % (args.runs, "identical" if same else "DIFFER"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": fig, "runs": args.runs, "identical": same}, f, indent=1)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
