#!/usr/bin/env python3
"""chroma in the emulator: its UART0 driven the way a terminal drives it.

usage: test_chroma.py CHROMA.elf

Each scenario boots the image afresh with deterministic time (-icount), so tick counts
taken from the emulator's trace of the SysTick exceptions are exact. Exit code 0 when every
check passes.
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from tezmo_emu import Emulator, is_tickless  # noqa: E402

START = b"Start the program\r\n\r"
REMINDER = b"What are you waiting for?\r\n\r"
LINE_ENDS = b"\r\n\x1b"
TRACE = ["nvic_acknowledge_irq,pl011_write"]
# A tick is a SysTick exception taken. (The timer's own reload event is no count of them:
# waking from wfi, the emulator reports one reload twice.)
TICK = "IRQ: 15 now active"


def is_tick(line):
    return line.startswith("nvic_acknowledge_irq") and TICK in line

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def answer(line):
    """What chroma sends back for one received line (terminator excluded)."""
    kept = line[:39]
    return kept + b"\r\n\r" + str(len(kept)).encode() + b"\r\n\r"


def answers(stream):
    """chroma's output for a stream of received octets: every CR, LF and ESC ends a line."""
    out, line = b"", b""
    for b in stream:
        if b in LINE_ENDS:
            out += answer(line)
            line = b""
        else:
            line += bytes([b])
    return out


class Trace:
    """Tick counts from the emulator's trace: SysTick interrupts and UART data writes."""

    def __init__(self, text):
        self.writes = []  # (tick, octet) for every write to the data register
        ticks = 0
        for line in text.splitlines():
            if is_tick(line):
                ticks += 1
            elif line.startswith("pl011_write") and "addr 0x00000000 " in line:
                self.writes.append((ticks, int(line.rsplit(" ", 1)[1], 16)))
        self.ticks = ticks

    def tick_of(self, text, nth=0):
        """Tick at which the first octet of the nth occurrence of `text` was written."""
        sent = bytes(v & 0xFF for _, v in self.writes)
        at = -1
        for _ in range(nth + 1):
            at = sent.find(text, at + 1)
            if at < 0:
                return None
        return self.writes[at][0]


def ticks_now(emu):
    return sum(1 for line in emu.stderr_text().splitlines() if is_tick(line))


def wait_ticks(emu, target, timeout=30.0):
    deadline = time.monotonic() + timeout
    while ticks_now(emu) < target:
        if time.monotonic() > deadline:
            raise RuntimeError("the emulator did not reach tick %d" % target)
        time.sleep(0.2)


def lines_and_terminals(image):
    with Emulator(image, trace=TRACE) as emu:
        got = emu.read_exactly(len(START), timeout=10)
        check(got == START, "start message with CR LF CR: %r" % got)

        emu.send(b"hello\r")
        got = emu.read_exactly(len(answer(b"hello")), timeout=5)
        check(got == b"hello\r\n\r5\r\n\r", "line echoed with its count: %r" % got)

        line45 = bytes(b"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI")
        emu.send(line45 + b"\r")
        got = emu.read_exactly(len(answer(line45)), timeout=5)
        check(got == line45[:39] + b"\r\n\r39\r\n\r", "45-character line cut to 39: %r" % got)

        pct = b"100% %d %s %q %%"
        emu.send(pct + b"\r")
        got = emu.read_exactly(len(answer(pct)), timeout=5)
        check(got == answer(pct), "'%%' echoed unchanged, never a format: %r" % got)

        emu.send(b"crlf\r\n")
        want = b"crlf\r\n\r4\r\n\r" + b"\r\n\r0\r\n\r"
        got = emu.read_exactly(len(want), timeout=5)
        check(got == want, "CR LF terminal: the line, then an empty line with count 0: %r" % got)

        emu.send(b"esc\x1bx\bz\n")
        want = answer(b"esc") + answer(b"x\bz")
        got = emu.read_exactly(len(want), timeout=5)
        check(got == want, "ESC and LF end lines, backspace stored as typed (echo off): %r" % got)

        emu.send(b"\r")
        got = emu.read_exactly(len(answer(b"")), timeout=5)
        check(got == b"\r\n\r0\r\n\r", "empty line: %r" % got)

        tail = emu.read_for(0.3)
        check(tail == b"", "nothing else sent: %r" % tail)


def burst(image):
    """4000 octets of lines of every length and octet value, in bursts of whole lines.

    The emulator's UART has no baud rate: a burst reaches the guest as fast as it drains its
    FIFO, far faster than 115200 baud. Each burst is as large as the receive ring holds
    (127 octets, whole lines) and is sent at once; the next follows as soon as the answers
    to the last have arrived. No answer may be cut and no input lost.
    """
    rng = random.Random(20261220)
    lines = []
    while sum(len(x) for x in lines) < 4000:
        n = rng.choice([0, 1, 2, 5, 38, 39, 40, 45, 60, rng.randrange(0, 80)])
        body = bytes(rng.choice([c for c in range(256) if c not in LINE_ENDS]) for _ in range(n))
        lines.append(body + rng.choice([b"\r", b"\r\n", b"\n", b"\x1b"]))
    bursts, cur = [], b""
    for line in lines:
        if len(cur) + len(line) > 127:
            bursts.append(cur)
            cur = b""
        cur += line
    bursts.append(cur)
    total, ok = 0, True
    with Emulator(image) as emu:
        emu.read_exactly(len(START), timeout=10)
        for b in bursts:
            want = answers(b)
            emu.send(b)
            got = emu.read_exactly(len(want), timeout=10)
            if got != want:
                check(False, "burst %r answered %r" % (b, got))
                ok = False
                break
            total += len(b)
        check(ok, "%d bursts, %d octets: every answer complete and in order"
              % (len(bursts), total))
        extra = emu.read_for(0.3)
        check(extra == b"", "no octet beyond the answers: %r" % extra[:40])


def paste(image):
    """Pastes, each sent in one write: the input waits in the UART while the receive ring is
    full and nothing is lost (the emulator's UART never overruns)."""
    with Emulator(image) as emu:
        emu.read_exactly(len(START), timeout=10)
        lines40 = b"".join(b"line%03d\r" % i for i in range(40))  # 40 lines of 7, then CR
        want = answers(lines40)
        emu.send(lines40)
        got = emu.read_exactly(len(want), timeout=20)
        check(got == want, "40 lines of 7 octets in one write: all %d answered in order, "
              "each with its count" % lines40.count(b"\r"))

        rng = random.Random(1000)
        mixed = b""
        while True:
            n = rng.choice([0, 1, 3, 7, 12, 25, 39, 40, 52, rng.randrange(0, 70)])
            body = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 %.-") for _ in range(n))
            line = body + rng.choice([b"\r", b"\n", b"\r\n", b"\x1b"])
            if len(mixed) + len(line) > 1000:
                break
            mixed += line
        mixed += b"x" * (999 - len(mixed)) + b"\r"  # exactly 1000 octets
        want = answers(mixed)
        emu.send(mixed)
        got = emu.read_exactly(len(want), timeout=30)
        check(len(mixed) == 1000 and got == want,
              "1000-octet paste of %d lines of mixed lengths in one write: all answered "
              "in order" % sum(mixed.count(bytes([c])) for c in LINE_ENDS))

        emu.send(b"typed\r", gap=0.02)  # then a line typed octet by octet
        got = emu.read_exactly(len(answer(b"typed")), timeout=5)
        check(got == answer(b"typed"), "a typed line still works after the pastes: %r" % got)
        tail = emu.read_for(0.3)
        check(tail == b"", "nothing else sent: %r" % tail[:40])


def reminders(image):
    with Emulator(image, trace=TRACE) as emu:
        emu.read_exactly(len(START), timeout=10)
        got = emu.read_exactly(len(REMINDER), timeout=20)
        check(got == REMINDER, "30 s reminder with CR LF CR: %r" % got)
        # A line of a single octet (its terminator) leaves the semaphore at 0 ...
        emu.send(b"\r")
        emu.read_exactly(len(answer(b"")), timeout=5)
        got = emu.read_exactly(len(REMINDER), timeout=20)
        check(got == REMINDER, "reminder again after a one-octet line")
        # ... a line of two or more octets leaves it above 0: the task waits in UARTgets.
        emu.send(b"ab\r")
        got = emu.read_exactly(len(answer(b"ab")), timeout=5)
        check(got == answer(b"ab"), "two-octet line answered")
        wait_ticks(emu, Trace(emu.stderr_text()).tick_of(answer(b"ab")) + 35000)
        quiet = emu.read_for(0.2)
        check(quiet == b"", "no reminder once a line of two octets was read: %r" % quiet)
        emu.send(b"still here\r")
        got = emu.read_exactly(len(answer(b"still here")), timeout=5)
        check(got == answer(b"still here"), "still answering afterwards")

    t = Trace(emu.stderr_text())
    start = t.tick_of(START)
    first = t.tick_of(REMINDER, 0)
    empty = t.tick_of(b"\r\n\r0\r\n\r")
    second = t.tick_of(REMINDER, 1)
    print("ticks: start %s, reminder %s, empty-line answer %s, reminder %s"
          % (start, first, empty, second))
    if is_tickless(image):
        print("skip reminder ticks: built with the tickless idle: its ticks are not in the SysTick trace")
        return
    check(first is not None and start is not None and first - start in (30000, 30001),
          "first reminder 30000 ticks after the first pend")
    check(second is not None and empty is not None and second - empty in (30000, 30001),
          "second reminder 30000 ticks after the pend that followed the empty line")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    image = argv[1]
    for scenario in (lines_and_terminals, burst, paste, reminders):
        print("-- %s" % scenario.__name__)
        try:
            scenario(image)
        except Exception as e:  # a timeout or a dead emulator is a failure of the scenario
            check(False, "%s: %s" % (scenario.__name__, e))
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
