"""A traced run of an image, in two passes. First the image runs as it does untraced, on
instruction-counted time, with the emulator recording everything that is not
deterministic (input on UART0, when it arrived) for a replay. Then the recording is
replayed with one trace line per executed instruction (the idle loop's silent part left
out, see idle.py) and the gdb stub's write watchpoints on the ready table and the
running-task pointer, which stop it at every change of the scheduler's state; each stop
records that state at its place in the trace. The replay runs exactly as the recorded run
did: a stop neither moves the clock nor changes where an interrupt lands (a run stopped by
a debugger without the recording would take its next tick early). Nothing is added to the
firmware."""

import os
import select
import subprocess
import time

from tezmo_emu import GDB, NM, die_with_parent, free_port, qemu_command, stop_group

from .rsp import Rsp

# One trace line per instruction, the exceptions taken, and the UART's register accesses.
TRACE_ARGS = ["-singlestep", "-d", "exec,nochain,int"]
UART_EVENTS = ["pl011_write", "pl011_read"]
TICK_MARK = b"nonsecure exception 15\n"  # SysTick taken (the -d int log)
RECORD_TICK = b"IRQ: 15 now active"       # the same in the recording pass's trace events
ICOUNT = "shift=7,%s,rr=%s,rrfile=%s"
FLAT_OUT, PACED = "align=off,sleep=off", "align=on,sleep=on"
WATCHED = ("OSRdyTbl", "OSTCBCur")       # the writes that stop the run
READ = ("OSRdyTbl", "OSTCBCur", "OSPrioCur", "OSTime")
# A tickless image's ticks mostly come without a SysTick interrupt: there the kernel's tick
# count (OSTime) is watched too, and a paced recording is timed by the host's clock, which
# it keeps pace with: a tick is 1.2 ms of emulated time (SysTick at 66.7 MHz).
TICK_SECONDS = 0.0012
SYSTICK_RELOAD = 0xE000E014


class CaptureError(Exception):
    pass


def symbol_sizes(elf_path):
    """name -> (address, size) of the sized data symbols."""
    out = subprocess.run([NM, "-S", elf_path], capture_output=True, text=True, check=True)
    table = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 4:
            table.setdefault(parts[3], (int(parts[0], 16), int(parts[1], 16)))
    return table


def tcb_name_offset(elf_path):
    """Where OS_TCB keeps its name pointer, from the image's debug information."""
    out = subprocess.run([GDB, "-q", "-nx", "-batch", "-ex",
                          "print (int)&((OS_TCB *)0)->OSTCBTaskName", elf_path],
                         capture_output=True, text=True)
    try:
        return int(out.stdout.strip().rsplit("=", 1)[1])
    except (IndexError, ValueError):
        raise CaptureError("%s: no OS_TCB in its debug information" % elf_path)


class Run:
    """What a capture leaves: the trace log, the scheduler states at their log offsets
    (offset, ready bitmap as 8 bytes, running TCB, running priority, OSTime), task names
    by TCB,
    the UART's output, the number of ticks seen and SysTick's reload value at the end."""

    def __init__(self, log, states, names, uart, ticks, reload):
        self.log, self.states, self.names, self.uart, self.ticks = log, states, names, uart, ticks
        self.reload = reload


class Counter:
    """Counts a marker in a stream read in chunks (a marker may span two chunks)."""

    def __init__(self, mark):
        self.mark, self.count, self.tail = mark, 0, b""

    def feed(self, data):
        joined = self.tail + data
        self.count += joined.count(self.mark) - self.tail.count(self.mark)
        self.tail = joined[-len(self.mark):]


def record(elf_path, ticks, rrfile, send=None, send_tick=10, timeout=120, tickless=False):
    """Runs the image untraced past `ticks` ticks, recording it into rrfile. With input to
    send, the run keeps pace with the host's clock (align), so that the input arrives in
    the tick it is sent in rather than wherever the emulator has run ahead to by then.
    Ticks are counted as SysTick interrupts, at most one per kernel tick; a paced tickless
    run is timed by the host's clock instead (with a margin)."""
    pace = PACED if send is not None else FLAT_OUT
    by_clock = tickless and send is not None
    started = time.monotonic()

    def ticks_run():
        if by_clock:
            return int((time.monotonic() - started) / (TICK_SECONDS * 1.25))
        return seen.count

    cmd = qemu_command(elf_path, "stdio", trace=["nvic_acknowledge_irq"],
                       extra=["-icount", ICOUNT % (pace, "record", rrfile)])
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=die_with_parent)
    seen = Counter(RECORD_TICK)
    deadline = time.monotonic() + timeout
    try:
        while ticks_run() <= ticks + 1:
            if select.select([proc.stderr], [], [], 0.05)[0]:
                data = proc.stderr.read1(1 << 16)
                if not data:
                    raise CaptureError("%s: the emulator ended after %d ticks" %
                                       (elf_path, seen.count))
                seen.feed(data)
            if send is not None and ticks_run() >= send_tick:
                proc.stdin.write(send)
                proc.stdin.flush()
                send = None
            if time.monotonic() > deadline:
                raise CaptureError("%s: %d of %d ticks run in %g s" %
                                   (elf_path, seen.count, ticks, timeout))
    finally:
        stop_group(proc, grace=10)  # a terminating signal: the recording is closed properly
        proc.stderr.close()


def capture(elf_path, ticks, workdir, dfilter=None, send=None, send_tick=10, timeout=120,
            tickless=False):
    syms = symbol_sizes(elf_path)
    missing = [s for s in READ if s not in syms]
    if missing:
        raise CaptureError("%s has no %s: not a kernel image" % (elf_path, ", ".join(missing)))
    base = min(syms[s][0] for s in READ)
    span = max(syms[s][0] + syms[s][1] for s in READ) - base
    off = {s: syms[s][0] - base for s in READ}
    name_off = tcb_name_offset(elf_path)

    rrfile = os.path.join(workdir, "run.rr")
    record(elf_path, ticks, rrfile, send, send_tick, timeout, tickless)
    pace = PACED if send is not None else FLAT_OUT  # a replay needs the recording's

    port = free_port()
    log_path = os.path.join(workdir, "trace.log")
    extra = TRACE_ARGS + (["-dfilter", dfilter] if dfilter else [])
    extra += ["-icount", ICOUNT % (pace, "replay", rrfile)]
    cmd = qemu_command(elf_path, "stdio", trace=UART_EVENTS, gdb=port,
                       halted=True, extra=extra)
    uart = open(os.path.join(workdir, "uart.out"), "w+b")
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=uart, stderr=subprocess.PIPE,
                            start_new_session=True, preexec_fn=die_with_parent)
    err = proc.stderr.fileno()
    os.set_blocking(err, False)
    states, names, reload, kernel_time = [], {}, 0, 0
    seen = {"bytes": 0}
    ticks_seen = Counter(TICK_MARK)
    log = open(log_path, "wb")

    def drain():
        while True:
            try:
                data = os.read(err, 1 << 20)
            except BlockingIOError:
                return True
            if not data:
                return False
            log.write(data)
            seen["bytes"] += len(data)
            ticks_seen.feed(data)

    try:
        rsp = Rsp(port)
        spans = [syms[s] for s in WATCHED + (("OSTime",) if tickless else ())]
        rsp.watch(spans)
        rsp.send("c")
        stopping = False
        deadline = time.monotonic() + timeout
        while True:
            ready, _, _ = select.select([rsp, err], [], [], 0.5)
            if err in ready and not drain():
                break
            reply = rsp.poll() if rsp in ready else None
            if reply is not None:
                if reply[:1] in ("W", "X"):
                    break
                if stopping:
                    reload = int.from_bytes(rsp.read(SYSTICK_RELOAD, 4), "little")
                    break
                rsp.step_past(spans)
                drain()
                raw = rsp.read(base, span)
                rdy = raw[off["OSRdyTbl"]:off["OSRdyTbl"] + 8]
                tcb = int.from_bytes(raw[off["OSTCBCur"]:off["OSTCBCur"] + 4], "little")
                prio = raw[off["OSPrioCur"]]
                kernel_time = int.from_bytes(raw[off["OSTime"]:off["OSTime"] + 4], "little")
                if tcb and tcb not in names:
                    names[tcb] = read_name(rsp, tcb + name_off)
                states.append((seen["bytes"], rdy, tcb, prio, kernel_time))
                rsp.send("c")
            if (kernel_time if tickless else ticks_seen.count) > ticks and not stopping:
                rsp.interrupt()
                stopping = True
            if time.monotonic() > deadline:
                raise CaptureError("%s: %d of %d ticks traced in %g s" %
                                   (elf_path, ticks_seen.count, ticks, timeout))
        rsp.close()
    finally:
        stop_group(proc)
        drain()
        log.close()
        proc.stderr.close()
    uart.seek(0)
    out = uart.read()
    uart.close()
    return Run(log_path, states, names, out, ticks_seen.count, reload)


def read_name(rsp, at):
    """The string a TCB's name pointer points to ("" for none)."""
    ptr = int.from_bytes(rsp.read(at, 4), "little")
    if ptr == 0:
        return ""
    try:
        raw = rsp.read(ptr, 32)
    except Exception:
        return ""
    return raw.split(b"\0", 1)[0].decode(errors="replace")
