"""The library's rows: the memory primitives of the library benchmark image on 1024 octets,
beside a byte loop and newlib's routines, and their table."""

import os
import re

from .image import Elf, find_image
from .region import marked_call
from .trace import TRACE_TIMEOUT, Trace, run_traced

# primitive, a byte loop or the C library's routine on 1024 octets sits between the markers
# bm_TAG_start and bm_TAG_end; TAG is IMPL[_CLASS] (class: the alignment case).
LIB = "bench_lib"
LIB_IMPLS = [  # marker prefix, primitive, implementation
    ("mem_copy", "copy", "Tezmo"), ("memcpy", "copy", "newlib"),
    ("byte_loop", "copy", "byte loop"), ("byte_copy", "copy", "byte loop"),
    ("mem_set", "set", "Tezmo"), ("memset", "set", "newlib"), ("byte_set", "set", "byte loop"),
    ("mem_cmp", "cmp", "Tezmo"), ("memcmp", "cmp", "newlib"), ("byte_cmp", "cmp", "byte loop"),
    ("mem_move", "move", "Tezmo"), ("memmove", "move", "newlib"),
    ("byte_move", "move", "byte loop"),
]
LIB_PRIMITIVES = {"copy": "Mem_Copy / memcpy", "set": "Mem_Set / memset",
                  "cmp": "Mem_Cmp / memcmp, equal buffers", "move": "Mem_Move / memmove"}
# What each row measures: the alignment class as it applies to the primitive (a fill has
# only its destination; a copy or compare, the second buffer's offset from the first's).
LIB_CLASSES = {
    ("copy", "aligned"): "same word phase (both word-aligned)",
    ("copy", "phase"): "word phase differs, same parity (source +2)",
    ("copy", "parity"): "parity differs (source +1)",
    ("set", "aligned"): "destination word-aligned",
    ("set", "phase"): "destination +2 (half-word aligned)",
    ("set", "parity"): "destination +1 (odd)",
    ("cmp", "aligned"): "same word phase (both word-aligned)",
    ("cmp", "phase"): "word phase differs, same parity (second +2)",
    ("cmp", "parity"): "parity differs (second +1)",
    ("move", "overlap"): "overlapping, destination 4 above the source",
}
LIB_CLASS_ORDER = ["aligned", "phase", "parity", "overlap"]
LIB_IMPL_ORDER = ["Tezmo", "byte loop", "newlib"]


def lib_regions(elf):
    """(region, primitive, class, implementation) for every marker pair of the image."""
    out = []
    for name in sorted(elf.sym):
        m = re.match(r"^bm_(\w+)_start$", name)
        if not m or "bm_%s_end" % m.group(1) not in elf.sym:
            continue
        tag = m.group(1)
        if tag == "empty":
            out.append((marked_call("lib_empty", None, "empty call", tag), None, None, "call"))
            continue
        for prefix, prim, impl in sorted(LIB_IMPLS, key=lambda x: -len(x[0])):
            if tag == prefix or tag.startswith(prefix + "_"):
                cls = tag[len(prefix) + 1:] or ("overlap" if prim == "move" else "aligned")
                out.append((marked_call("lib_" + tag, None, tag, tag), prim, cls, impl))
                break
    return out


def measure_lib(build, workdir, runs):
    image = find_image(build, LIB)
    if image is None:
        return None, None, []
    elf = Elf(image)
    regions = lib_regions(elf)
    results = []
    for r in range(runs):
        log = run_traced(image, workdir, "%s.%d" % (LIB, r), timeout=TRACE_TIMEOUT)
        tr = Trace(log, elf)
        res = {}
        for reg, prim, cls, impl in regions:
            m = reg.measure(tr)
            res[reg.key] = {"primitive": prim, "class": cls, "impl": impl,
                            "instructions": m["instructions"], "max_masked": m["max_masked"]}
        results.append(res)
        os.remove(log)
    return image, regions, results


def lib_table(res):
    """One block per primitive (a heading line), a row per alignment class: the library's
    routine, the byte loop and newlib's, and the other two's counts over the library's."""
    cells = {}
    empty = None
    for r in res.values():
        if r["impl"] == "call":
            empty = r["instructions"]
            continue
        cells.setdefault(r["primitive"], {}).setdefault(r["class"], {})[r["impl"]] = \
            r["instructions"]
    prims = sorted(cells, key=lambda p: (list(LIB_PRIMITIVES).index(p)
                                         if p in LIB_PRIMITIVES else 99, p))
    rows = []
    for prim in prims:
        rows.append("%s:" % LIB_PRIMITIVES.get(prim, prim))
        for cls in sorted(cells[prim], key=lambda c: (LIB_CLASS_ORDER.index(c)
                                                      if c in LIB_CLASS_ORDER else 99, c)):
            c = cells[prim][cls]
            ours = c.get("Tezmo")
            row = ["  " + LIB_CLASSES.get((prim, cls), cls)]
            row += [c.get(i, "-") for i in LIB_IMPL_ORDER]
            for other in ("byte loop", "newlib"):
                row.append("-" if ours is None or other not in c
                           else "%.2fx" % (c[other] / ours))
            rows.append(row)
    return rows, empty
