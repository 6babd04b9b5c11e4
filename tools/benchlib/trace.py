"""A run of a benchmark image with the instruction trace on, and that trace read back: the
executed program counters, the exception returns, and the stretches with interrupts masked."""

import bisect
import os
import subprocess
import time
import types
from array import array

from tezmo_emu import TRACE_EXEC, qemu_command, stop_group

TICK_MARK = b"nonsecure exception 15\n"  # SysTick taken, in the trace's exception lines

from .image import BenchError

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _load_tool(name):
    """A tool of this directory (a script without .py) as a module."""
    path = os.path.join(TOOLS, name)
    mod = types.ModuleType(name.replace("-", "_"))
    mod.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), mod.__dict__)
    return mod


# tools/count-instructions runs an image with the instruction trace and reads the trace
# back (abandoned instructions dropped); bench measures many regions of one such run.
ci = _load_tool("count-instructions")


class Trace:
    def __init__(self, log_path, elf):
        self.elf = elf
        pcs = array("I")
        returns = []  # trace index of the first instruction after each exception return
        try:
            for ev in ci.events(log_path):
                if ev != ci.EXC_RETURN:
                    pcs.append(ev)
                elif not returns or returns[-1] != len(pcs):
                    returns.append(len(pcs))
        except OSError as e:
            raise BenchError("cannot read the trace: %s" % e)
        self.returns = returns
        if not pcs:
            raise BenchError("empty trace for %s" % elf.path)
        self.pcs = pcs
        self._index = {}
        self._stretches = None

    def positions(self, addr):
        """Sorted trace indices at which `addr` was executed."""
        if addr not in self._index:
            self._index[addr] = [i for i, pc in enumerate(self.pcs) if pc == addr]
        return self._index[addr]

    def first_at(self, addr, after=0):
        pos = self.positions(addr)
        k = bisect.bisect_left(pos, after)
        return pos[k] if k < len(pos) else None

    def stretches(self):
        """Masked stretches as (mask index, unmask index), in trace order."""
        if self._stretches is not None:
            return self._stretches
        kinds = self.elf.mask_kind
        masked = False  # PRIMASK is 0 at reset
        since = None
        saved = []
        out = []
        for i, pc in enumerate(self.pcs):
            k = kinds.get(pc)
            if k is None:
                continue
            if k == "save":
                saved.append(masked)
                continue
            if k == "mask":
                new = True
            elif k == "unmask":
                new = False
            else:  # restore
                new = saved.pop() if saved else False
            if new and not masked:
                since = i
            elif masked and not new:
                out.append((since, i))
            masked = new
        self._stretches = out
        return out

    def longest_masked(self, i, j):
        """(length, function that masked) of the longest stretch overlapping [i, j)."""
        best = (0, None)
        for s, e in self.stretches():
            if e < i:
                continue
            if s >= j:
                break
            if e - s > best[0]:
                best = (e - s, self.masker(s))
        return best

    def masker(self, s):
        """The function that masked at trace index s: the caller of a critical-section
        routine such as OS_CPU_SR_Save, else the function of the masking instruction."""
        f = self.elf.func_at(self.pcs[s])
        k = s
        while k > 0 and k > s - 8 and self.elf.func_at(self.pcs[k]) == f:
            k -= 1
        caller = self.elf.func_at(self.pcs[k])
        return caller if f.endswith("SR_Save") and caller != f else f

    def breakdown(self, i, j):
        by = {}
        for pc in self.pcs[i:j]:
            f = self.elf.func_at(pc)
            by[f] = by.get(f, 0) + 1
        return dict(sorted(by.items(), key=lambda kv: -kv[1]))


# A benchmark image ends within a second; one that runs on (a fault loop, say) is stopped
# before its trace grows to gigabytes.
TRACE_TIMEOUT = 10


def run_traced(image, workdir, tag, timeout=None):
    """Runs a benchmark image to its semihosting exit with the instruction trace on."""
    log = os.path.join(workdir, tag + ".trace")
    try:
        rc = ci.run_image(image, log, timeout or TRACE_TIMEOUT)
    except ci.Error as e:
        raise BenchError("%s: %s" % (image, e))
    if rc != 0:
        raise BenchError("%s ended with exit code %d (a benchmark step went wrong; run it "
                         "with tools/run-image --semihost to see which)" % (image, rc))
    return log


def run_traced_for(image, workdir, tag, seconds):
    """Runs an image that never ends with the trace on for `seconds` of host time; the
    regions measured in it lie early enough to be in the trace whatever the host speed."""
    log = os.path.join(workdir, tag + ".trace")
    cmd = qemu_command(image, "null", icount=True, trace_file=log, extra=TRACE_EXEC)
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(seconds)
    stop_group(p, grace=10)  # qemu flushes its log on a terminating signal
    return log


def run_traced_fed(image, workdir, tag, line, after_ticks=20, timeout=60):
    """Runs an image that never ends with the trace on, sends `line` to its UART0 once
    `after_ticks` ticks have passed (its tasks wait by then), and stops it after a second
    of host time more; returns the trace's path."""
    log = os.path.join(workdir, tag + ".trace")
    cmd = qemu_command(image, "stdio", icount=True, trace_file=log, extra=TRACE_EXEC)
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + timeout
    try:
        ticks, tail = 0, b""
        with open(log, "ab+") as f:
            f.seek(0)
            while ticks < after_ticks:
                data = f.read(1 << 20)
                if not data:
                    if p.poll() is not None or time.monotonic() > deadline:
                        raise BenchError("%s: %d ticks traced, %d wanted" % (image, ticks,
                                                                             after_ticks))
                    time.sleep(0.01)
                    continue
                joined = tail + data
                ticks += joined.count(TICK_MARK) - tail.count(TICK_MARK)
                tail = joined[-len(TICK_MARK):]
        p.stdin.write(line)
        p.stdin.flush()
        time.sleep(1.0)
    finally:
        stop_group(p, grace=10)  # qemu flushes its log on a terminating signal
    return log
