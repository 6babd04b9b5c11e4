"""Sizes and stacks: each image's text, data and bss (size), and every task's stack use
read through gdb with the kernel views (tools/tezmo-gdb.py)."""

import os
import re
import subprocess

from tezmo_emu import EmuError, run_gdb

from .image import BenchError, find_image
from .kernel import KERNEL

SIZE = os.environ.get("TEZMO_SIZE", "arm-none-eabi-size")
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STACK_TICKS = 1000


def image_sizes(paths):
    out = subprocess.run([SIZE] + paths, check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines()[1:]:
        f = line.split()
        if len(f) >= 6:
            sizes[os.path.basename(f[5])[:-4]] = {"text": int(f[0]), "data": int(f[1]),
                                                   "bss": int(f[2])}
    return sizes


GDB_TASK_RE = re.compile(r"^\*?\s+(\d+)\s{2}(.{16})\s.*?\s(\d+|\?)/(\d+)\s+\S+\s+\d+$", re.M)


def task_stacks(image, stop):
    """Stack use of every task of an image, read with gdb and the kernel views
    (tools/tezmo-gdb.py) at the gdb commands `stop`: the zero-fill check on the stacks."""
    try:
        out = run_gdb(image, ["source %s" % os.path.join(TOOLS, "tezmo-gdb.py")] + stop +
                      ["tezmo tasks", "kill"], semihost=True, timeout=60).stdout
    except EmuError as e:
        raise BenchError(str(e))
    rows = []
    m = re.search(r"^exception stack \(handlers\): (\d+)/(\d+) used/free of (\d+)$", out, re.M)
    if m:
        rows.append({"prio": None, "name": "(handlers)", "used": int(m.group(1)),
                     "free": int(m.group(2)), "size": int(m.group(3))})
    for m in GDB_TASK_RE.finditer(out):
        if m.group(3) == "?":
            continue
        used, free = int(m.group(3)), int(m.group(4))
        rows.append({"prio": int(m.group(1)), "name": m.group(2).strip(), "used": used,
                     "free": free, "size": used + free})
    if not rows:
        raise BenchError("%s: no task list from gdb:\n%s" % (image, out))
    return rows


def stacks_of(kimage, build, names):
    """The kernel benchmark image's stacks at its end; the shipped images' (`names`) after
    STACK_TICKS ticks (the tick hook signals the timer task on every 100th tick)."""
    stacks = []
    for s in task_stacks(kimage, ["break *&bm_bench_done", "continue"]):
        if all(s["name"] != t["name"] for t in stacks):  # one of the sixteen fill tasks
            stacks.append(dict(s, image=KERNEL))
    for name in names:
        image = find_image(build, name)
        if image:
            stop = ["break OSTmrSignal", "ignore 1 %d" % (STACK_TICKS // 100 - 1), "continue"]
            stacks += [dict(s, image=name) for s in task_stacks(image, stop)]
    return stacks
