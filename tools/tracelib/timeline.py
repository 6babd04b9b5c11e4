"""A traced run read back into a timeline: every instruction counted, the ticks, the
running intervals of each task and handler, and the kernel's events (posts and the tasks
they ready, waits, delays, timer expiries, switches), each at its instruction index.

Who runs comes from the run's scheduler states (capture.py): thread-mode code belongs to
the task whose TCB OSTCBCur held when it ran, handler code to the exception that the
emulator's log shows being taken. The trace lines are read with the rules of
tools/count-instructions (an abandoned instruction is dropped); the line the emulator logs
for a write that a watchpoint stopped before it happened is dropped too (the write is
executed, and logged, again)."""

import bisect
import re

from benchlib.trace import ci
from interrupt_lines import interrupt_lines

TAKE = re.compile(rb"^\.\.\.taking pending (?:non)?secure exception (\d+)")
NEW_PC = re.compile(rb"^\.\.\.loaded new PC 0x([0-9a-f]+)")
EXIT = re.compile(rb"^Exception return: magic PC \S+ previous exception (\d+)")
UART = re.compile(rb"pl011_(write|read) addr 0x([0-9a-f]+) value 0x([0-9a-f]+)")
SYSTICK = 15
VECTORS = {2: "NMI", 3: "HardFault", 4: "MemManage", 5: "BusFault", 6: "UsageFault",
           11: "SVCall", 14: "PendSV (switch)", 15: "SysTick"}
# The emulator clocks SysTick at 66.7 MHz for the chip's 80 MHz settings (a count is 15 ns)
# and gives each instruction 128 ns: a tick of n counts lasts n x 15/128 instructions.
INSTR_PER_COUNT = 15.0 / 128.0
POSTS = ("OSSemPost", "OSQPost", "OSQPostFront", "OSFlagPost", "OSMboxPost")


class Lane:
    def __init__(self, key, name, order):
        self.key, self.name, self.order = key, name, order
        self.intervals = []   # (first instruction, end) of each stretch it ran
        self.instants = []    # (instruction, name, args)
        self.runs = []        # handlers: (entry, length) of each run, nesting included
        self.dispatches = 0   # tasks: times switched in
        self.latencies = []   # tasks: (readied by call at, running at, call name)


class Timeline:
    def __init__(self, elf, run, ticks, loop=None, tickless=False):
        self.elf, self.run, self.tickless = elf, run, tickless
        self.loop = {loop[0]: loop[1]} if loop else {}
        self.lanes = {}
        self.lines = interrupt_lines()
        self.ticks = []       # instruction index where each tick begins: tick k at ticks[k-1]
                              # (its SysTick entry; in a tickless image also where the
                              # idle counts the ticks it slept through)
        self.flows = []       # (from lane, at, to lane, at)
        self.uart = []        # (instruction, "tx"|"rx", byte)
        self.masked = (0, None, None)  # longest masked stretch: length, start, function
        self.masked_tasks = (0, None, None)  # the same once the first task has run
        self.end = 0
        entries = {}
        for name, addr in elf.sym.items():
            if name.startswith("OS") and name[2:3].isupper() and not name.endswith("Hook"):
                entries[addr] = name
        self.api = entries
        self.posts = {elf.sym[p] for p in POSTS if p in elf.sym}
        try:
            self.expiry = elf.call_return("OSTmr_Task", "OSTmr_Unlink") - 4
        except Exception:
            self.expiry = None
        self._read(ticks)
        # Instructions in a tick the core spends awake: a tick that sleeps (wfi) runs its
        # instructions at this pace, and its sleep fills the rest of it.
        lengths = [b - a for a, b in zip(self.ticks, self.ticks[1:])]
        self.awake = max([round((run.reload + 1) * INSTR_PER_COUNT) if run.reload else 0]
                         + lengths + [1])

    # -- lanes ------------------------------------------------------------------------
    def task_lane(self, prio):
        key = ("task", prio)
        if key not in self.lanes:
            self.lanes[key] = Lane(key, "task %d" % prio if prio >= 0 else "start-up (main)",
                                   1000 + prio)
        return self.lanes[key]

    def handler_lane(self, vector, pc):
        key = ("handler", vector)
        if key not in self.lanes:
            name = VECTORS.get(vector) or self.lines.get(vector, "entry %d" % vector)
            func = self.elf.func_at(pc)
            if vector not in (14, 15) and func != "?":
                name += " (%s)" % func
            self.lanes[key] = Lane(key, name, vector)
        return self.lanes[key]

    # -- reading ----------------------------------------------------------------------
    def _read(self, ticks):
        elf = self.elf
        mask_kind = elf.mask_kind
        states = iter(self.run.states)
        next_mark = next(states, None)
        self.i = 0
        stack = []            # (vector, lane, entry index) of the active exceptions
        self.cur = None       # running task's priority
        self.tcb = 0
        self.rdy = 0
        self.open = None      # (lane, start) of the stretch running now
        self.pending_ready = {}  # prio -> (call entry, call name, readying lane, at)
        self.last_call = {}   # lane key -> (entry index, name) of the last kernel call in it
        self.first_pc = {}    # prio -> first thread-mode pc (the task's entry)
        masked, since, saved, since_pcs = False, 0, [], []
        new_vector = None
        pending = None        # the last traced pc, held until the next line shows it stood
        offset = 0
        limit = ticks + 1
        tickless = self.tickless
        self.kernel_time = 0

        def lane_now(pc):
            if stack:
                return stack[-1][1]
            return self.task_lane(self.cur if self.cur is not None else -1)

        hist = [0, 0, 0]  # the last three pcs: the masker's caller when it is SR_Save

        def execute(pc):
            nonlocal masked, since
            hist[self.i % 3] = pc
            if self.open is None:
                lane = lane_now(pc)
                self.open = (lane, self.i)
                if not stack and self.cur is not None:
                    self.first_pc.setdefault(self.cur, pc)
                    self._started(lane)
            lane = self.open[0]
            name = self.api.get(pc)
            if name is not None:
                self.last_call[lane.key] = (self.i, name)
                if pc in self.posts:
                    lane.instants.append((self.i, name, {}))
            if pc == self.expiry:
                lane.instants.append((self.i, "timer expiry", {}))
            k = mask_kind.get(pc)
            if k is not None:
                if k == "save":
                    saved.append(masked)
                else:
                    new = k == "mask" or (k == "restore" and saved and saved.pop())
                    if new and not masked:
                        since = self.i
                        since_pcs[:] = [hist[(self.i - d) % 3] for d in (0, 1, 2)]
                    elif masked and not new:
                        length = self.i - since
                        if length > self.masked[0]:
                            self.masked = (length, since, self._masker(since_pcs))
                        if self.first_pc and length > self.masked_tasks[0]:
                            self.masked_tasks = (length, since, self._masker(since_pcs))
                    masked = bool(new)
            self.i += 1

        def flush():
            nonlocal pending
            if pending is not None:
                execute(pending)
                for a in self.loop.get(pending, ()):
                    execute(a)
                pending = None

        def close():
            if self.open is not None:
                lane, start = self.open
                if self.i > start:
                    lane.intervals.append((start, self.i))
                self.open = None

        with open(self.run.log, "rb") as f:
            for line in f:
                offset += len(line)
                at_mark = next_mark is not None and offset >= next_mark[0]
                m = ci.TRACE_RE.match(line)
                if m:
                    pc = int(m.group(1), 16)
                    if not (at_mark and pc == pending):
                        flush()
                    pending = pc
                elif ci.STOPPED_RE.match(line) or ci.REWOUND_RE.match(line):
                    m = ci.STOPPED_RE.match(line) or ci.REWOUND_RE.match(line)
                    if pending is not None and int(m.group(1), 16) == pending:
                        pending = None
                else:
                    flush()
                    m = TAKE.match(line)
                    if m:
                        new_vector = int(m.group(1))
                        if new_vector == SYSTICK and not tickless:
                            if len(self.ticks) == limit - 1:
                                break
                            self.ticks.append(self.i)
                    elif NEW_PC.match(line) and new_vector is not None:
                        close()
                        pc = int(NEW_PC.match(line).group(1), 16) & ~1
                        stack.append((new_vector, self.handler_lane(new_vector, pc), self.i))
                        new_vector = None
                    elif EXIT.match(line):
                        close()
                        if stack:
                            vector, lane, entry = stack.pop()
                            lane.runs.append((entry, self.i - entry))
                    else:
                        m = UART.search(line)
                        if m and int(m.group(2), 16) == 0:
                            kind = "tx" if m.group(1) == b"write" else "rx"
                            self.uart.append((self.i, kind, int(m.group(3), 16) & 0xFF))
                while next_mark is not None and offset >= next_mark[0]:
                    flush()
                    self._state(next_mark, self.open[0] if self.open else lane_now(None))
                    if tickless:
                        self._kernel_ticks(next_mark[4], stack)
                    next_mark = next(states, None)
                if tickless and len(self.ticks) >= limit:
                    del self.ticks[limit - 1:]
                    break
        flush()
        close()
        self.end = self.i
        self._name_tasks()

    def _masker(self, pcs):
        """The function that masked: the caller of a critical-section routine such as
        OS_CPU_SR_Save (two instructions before its masking one), else its own."""
        f = self.elf.func_at(pcs[0])
        caller = self.elf.func_at(pcs[2])
        return caller if f.endswith("SR_Save") and caller != f else f

    # -- scheduler states -------------------------------------------------------------
    def _state(self, mark, lane):
        _, rdy_bytes, tcb, prio, _ = mark
        rdy = int.from_bytes(rdy_bytes, "little")
        call = self.last_call.get(lane.key, (self.i, "?"))
        for p in range(64):
            bit = 1 << p
            if rdy & bit and not self.rdy & bit:
                self.task_lane(p)
                lane.instants.append((self.i, "readies", {"task": p, "call": call[1]}))
                if self.cur is not None:  # not the tasks created before the start
                    self.pending_ready[p] = (call[0], call[1], lane, self.i)
            elif self.rdy & bit and not rdy & bit:
                lane.instants.append((self.i, "%s: waits" % call[1], {"task": p}))
                self.pending_ready.pop(p, None)
        self.rdy = rdy
        if tcb != self.tcb:
            old = self.cur
            self.tcb, self.cur = tcb, prio
            lane.instants.append((self.i, "switch", {"from": old, "to": prio}))
            self.task_lane(prio).dispatches += 1
            self.task_lane(prio).tcb = tcb

    def _kernel_ticks(self, kernel_time, stack):
        """A tickless image's ticks from OSTime: a tick counted by the SysTick handler begins
        at its entry, the ticks the idle slept through where it counts them."""
        if kernel_time <= self.kernel_time:
            return
        at = self.i
        if stack and stack[-1][0] == SYSTICK and kernel_time == self.kernel_time + 1:
            at = stack[-1][2]
        self.ticks += [at] * (kernel_time - self.kernel_time)
        self.kernel_time = kernel_time

    def _started(self, lane):
        """A task's lane starts a stretch: the end of a wait for it, if it was readied."""
        p = lane.key[1]
        ready = self.pending_ready.pop(p, None)
        if ready is not None:
            entry, name, by, at = ready
            lane.latencies.append((entry, self.i, name))
            self.flows.append((by, at, lane, self.i))

    def _name_tasks(self):
        for (kind, p), lane in self.lanes.items():
            if kind != "task" or p < 0:
                continue
            name = self.run.names.get(getattr(lane, "tcb", 0), "")
            if not name or name == "?":
                pc = self.first_pc.get(p)
                name = self.elf.func_at(pc) if pc is not None else "task"
            lane.name = "%s (%d)" % (name, p)

    # -- time -------------------------------------------------------------------------
    def us(self, i):
        """Microseconds of kernel time at instruction index i: tick k begins at k x 1000 us,
        a place inside a tick in proportion to the instructions executed up to it (in a
        tick that sleeps, at the pace of an awake one; the start-up before the first tick
        spread over tick 0)."""
        k = bisect.bisect_right(self.ticks, i)
        start = self.ticks[k - 1] if k > 0 else 0
        length = self.ticks[k] - start if k < len(self.ticks) else self.end - start
        scale = length if k == 0 else max(length, self.awake)
        return k * 1000.0 + (i - start) * 1000.0 / max(scale, 1)

    def tick_of(self, i):
        return bisect.bisect_right(self.ticks, i)
