"""The output: the printed tables (paths, memory primitives, sizes, stacks, checks) and the
same figures as JSON."""

import json
import os

from .kernel import (KERNEL, KERNEL_REGIONS, PORT, PORT_GUARD, PORT_GUARD_REGIONS, PORT_REGIONS,
                     PORT_RUNTIME, PORT_RUNTIME_REGIONS)
from .library import LIB_IMPL_ORDER, lib_table
from .services import SERVICES, SERVICES_REGIONS


def fmt_table(rows, header, right=()):
    """Rows of cells; a plain string is a heading line of its own. Numbers, and the cells of
    the columns in `right`, are aligned right."""
    cells_rows = [r for r in rows if not isinstance(r, str)]
    widths = [max(len(str(r[c])) for r in cells_rows + [header]) for c in range(len(header))]
    lines = []
    lines.append("  ".join(str(h).ljust(w) for h, w in zip(header, widths)).rstrip())
    lines.append("  ".join("-" * w for w in widths))
    for r in rows:
        if isinstance(r, str):
            lines.append(r)
            continue
        cells = []
        for c, w in enumerate(widths):
            v = str(r[c])
            numeric = (isinstance(r[c], (int, float)) or (c > 0 and v == "-") or
                       c in right)
            cells.append(v.rjust(w) if numeric else v.ljust(w))
        lines.append("  ".join(cells).rstrip())
    return "\n".join(lines)


def path_rows(kernel, port, shipped, svc=None, guard=None, fed=None, runtime=None):
    """(region, result, image) for every measured path, in table order."""
    rows = []
    for reg in KERNEL_REGIONS:
        if reg.group is None:
            continue
        rows.append((reg, kernel[reg.key], KERNEL))
        if reg.key == "sem_switch_resume" and port:
            rows += [(preg, port[preg.key], PORT) for preg in PORT_REGIONS]
        if reg.key == "sem_switch_resume" and guard:
            rows += [(greg, guard[greg.key], PORT_GUARD) for greg in PORT_GUARD_REGIONS]
        if reg.key == "sem_switch_resume" and runtime:
            rows += [(rreg, runtime[rreg.key], PORT_RUNTIME) for rreg in PORT_RUNTIME_REGIONS]
        if reg.key == "isr_post_nowait" and fed:
            for name, (freg, res) in fed.items():
                rows.append((freg, res[0], name))
        if reg.key == "tick5":
            for name, (sreg, res) in shipped.items():
                rows.append((sreg, res[0], name))
    if svc:
        rows += [(reg, svc[reg.key], SERVICES) for reg in SERVICES_REGIONS if reg.group]
    return rows


def report(rows, growth, sizes, stacks, meta):
    out = []
    out.append("Tezmo benchmarks: instructions executed, counted in the emulator's trace "
               "(%s, Cortex-M4)" % meta["emulator"].replace("QEMU emulator version", "qemu"))
    out.append("A row counts from its first point (included) to its second (excluded). "
               "Masked: the longest stretch")
    out.append("with interrupts masked on that path (instructions after the masking one, "
               "up to the unmask), and where it began.")
    table = []
    group = None
    for reg, r, image in rows:
        if reg.group != group:
            group = reg.group
            table.append("%s:" % group)
        table.append(["  " + reg.title, "%s -> %s" % (reg.frm, reg.to), r["instructions"],
                      r["max_masked"], r["masked_from"] or "-"])
    table.append(["  OSTimeTick growth per task", "(21 tasks - 5 tasks) / 16", "%.1f" % growth,
                  "", ""])
    out.append("")
    out.append(fmt_table(table, ["Path", "From -> to", "Instr", "Masked", "in"]))
    if meta.get("lib"):
        lrows, empty = lib_table(meta["lib"])
        out.append("")
        out.append("Memory primitives on 1024 octets, instructions from the call (arguments "
                   "in registers) to the return%s;" % (
                       "" if empty is None else "; an empty call costs %d" % empty))
        out.append("loop/Tezmo, newlib/Tezmo: that routine's count over Tezmo's (above 1: "
                   "Tezmo executes fewer instructions).")
        out.append(fmt_table(lrows, ["Routine, alignment"] + LIB_IMPL_ORDER +
                             ["loop/Tezmo", "newlib/Tezmo"], right=(4, 5)))
    out.append("")
    srows = [[name, s["text"], s["data"], s["bss"]] for name, s in sizes.items()]
    out.append(fmt_table(srows, ["Image (bytes)", "text", "data", "bss"]))
    out.append("")
    strows = [[s["image"], "-" if s["prio"] is None else s["prio"], s["name"], s["used"],
               s["free"], s["size"]] for s in stacks]
    out.append(fmt_table(strows, ["Stack (entries)", "Prio", "Task", "Used", "Free", "Size"]))
    out.append("(read through gdb with tools/tezmo-gdb.py: %s at its end, the shipped images "
               "after %d ticks)" % (KERNEL, meta["stack_ticks"]))
    out.append("")
    for c in meta["checks"]:
        out.append("%s: %s" % ("ok" if c["ok"] else "NOT MET", c["check"]))
    out.append("determinism: %d runs, %s" % (meta["runs"], "identical" if meta["identical"]
                                             else "DIFFERENT"))
    return "\n".join(out)


def write_json(path, meta, rows, growth, memory, sizes, stacks):
    """The figures as JSON. Nothing time-dependent goes into the file: two runs write the
    same bytes."""
    doc = {"meta": {k: v for k, v in meta.items() if k != "lib"},
           "paths": [dict(key=reg.key, group=reg.group, title=reg.title.strip(" ."),
                          image=image, **{"from": reg.frm, "to": reg.to}, **r)
                     for reg, r, image in rows],
           "tick_growth_per_task": growth,
           "memory": memory,
           "sizes": sizes, "stacks": stacks}
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
