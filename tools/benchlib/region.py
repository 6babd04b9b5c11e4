"""Measured regions: a stretch of a trace between two points, its instruction count, the
longest masked stretch over it and the functions it ran; every region of an image measured
in each of its runs."""

import bisect
import os

from .image import BenchError, Elf, find_image
from .trace import Trace, run_traced


class Region:
    """A measured stretch of the trace.

    start, end: a symbol or marker name (the first execution of its address); for end also
    "return" (the instruction after the call that entered `start`) or "resume:FUNC" (the
    first instruction after the exception return that ends the next run of handler FUNC). arm: the search starts at the
    first execution of this marker. start may also be "ret:FUNC:CALLEE", the instruction
    after FUNC's call of CALLEE.
    """

    def __init__(self, key, group, title, frm, to, start, end, arm=None, repeat=1):
        self.key, self.group, self.title = key, group, title
        self.frm, self.to = frm, to
        self.start, self.end, self.arm, self.repeat = start, end, arm, repeat

    def measure(self, tr):
        """The region's figures; with repeat N, N consecutive occurrences that must agree."""
        first = self.measure_from(tr, None)
        at = first.pop("_end")
        for k in range(1, self.repeat):
            nxt = self.measure_from(tr, at)
            at = nxt.pop("_end")
            if nxt["instructions"] != first["instructions"]:
                raise BenchError("%s: occurrence %d counts %d, the first %d" % (
                    self.key, k + 1, nxt["instructions"], first["instructions"]))
        if self.repeat > 1:
            first["occurrences"] = self.repeat
        return first

    def measure_from(self, tr, at):
        elf = tr.elf
        base = 0 if at is None else at
        if self.arm and at is None:
            base = tr.first_at(elf.addr(self.arm))
            if base is None:
                raise BenchError("%s: marker %s never executed" % (self.key, self.arm))
        if self.start.startswith("ret:"):
            _, func, callee = self.start.split(":")
            sa = elf.call_return(func, callee)
        else:
            sa = elf.addr(self.start)
        i = tr.first_at(sa, base)
        if i is None:
            raise BenchError("%s: start %s not reached" % (self.key, self.start))
        if self.end == "return":
            if i == 0:
                raise BenchError("%s: no call before %s" % (self.key, self.start))
            call_pc = tr.pcs[i - 1]
            ea = call_pc + elf.insn_size.get(call_pc, 4)
            j = tr.first_at(ea, i + 1)
        elif self.end.startswith("resume:"):
            # The first instruction after the exception return that ends the first run of
            # the handler FUNC (PendSV: where the switched-in task resumes).
            entry = tr.first_at(elf.func_range(self.end[7:])[0], i)
            j = None
            if entry is not None:
                k = bisect.bisect_right(tr.returns, entry)
                j = tr.returns[k] if k < len(tr.returns) else None
        else:
            j = tr.first_at(elf.addr(self.end), i)
        if j is None:
            raise BenchError("%s: end %s not reached" % (self.key, self.end))
        masked, where = tr.longest_masked(i, j)
        return {"instructions": j - i, "max_masked": masked, "masked_from": where,
                "breakdown": tr.breakdown(i, j), "_end": j}


def marked_call(key, group, title, tag=None):
    """A call between the markers bm_TAG_start and bm_TAG_end (TAG: the key unless given):
    from the call with its argument set-up to its return."""
    tag = tag or key
    return Region(key, group, title, "call", "return", "bm_%s_start" % tag, "bm_%s_end" % tag)


def post_switch(key, group, title, pend, tag):
    """A post in task 30 that readies task 10, waiting in `pend`, between the markers
    bm_TAG_start and bm_TAG_end."""
    return Region(key, group, title, "post call in task 30", "task 10 past its %s" % pend,
                  "bm_%s_start" % tag, "bm_%s_end" % tag)


def marker_overhead(key):
    """Two markers with nothing between: what a marker pair itself costs (it must be 0)."""
    return Region(key, None, "marker overhead", "bm_empty_start", "bm_empty_end",
                  "bm_empty_start", "bm_empty_end")


def measure_image(build, workdir, runs, name, regions, required=True):
    image = find_image(build, name)
    if image is None:
        if not required:
            return None, []
        raise BenchError("benchmark image %s.elf not found under %s" % (name, build))
    elf = Elf(image)
    results = []
    for r in range(runs):
        log = run_traced(image, workdir, "%s.%d" % (name, r))
        tr = Trace(log, elf)
        res = {reg.key: reg.measure(tr) for reg in regions}
        res["_trace_lines"] = len(tr.pcs)
        results.append(res)
        os.remove(log)
    return image, results


def strip_volatile(res):
    return {k: v for k, v in res.items() if k != "_trace_lines"}


def runs_agree(res):
    """Whether every run of an image gave the first run's figures (addresses aside)."""
    return all(strip_volatile(r) == strip_volatile(res[0]) for r in res[1:])
