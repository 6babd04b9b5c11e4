#!/usr/bin/env python3
"""The pulsar image in the emulator, deterministic time: every LED pin over the first 2000
ticks, and every write to the LED data registers with the tick it falls in.

usage: test_pulsar.py PULSAR.elf

The emulator's GPIO trace (register writes and pin level changes) is counted against its
SysTick trace: an event after the n-th SysTick exception taken belongs to tick n. (The
timer's reload events are no count of the ticks: waking the idle task from wfi, the
emulator reports one reload twice.)
"""

import os
import subprocess
import sys
import threading
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import is_tickless, qemu_command  # noqa: E402
import led_timeline  # noqa: E402

TICKS = 2000          # ticks examined: levels after ticks 0 .. TICKS - 1, writes up to TICKS
HOST_TIMEOUT = 60.0   # host seconds; the run itself takes well under one
IMAGE = None

PORT_OF = led_timeline.DEVICES


def run_traced(image, ticks):
    """Boots IMAGE with icount and returns the trace lines up to the (ticks + 1)-th tick."""
    cmd = qemu_command(image, "null", icount=True,
                       trace=["pl061_write,pl061_set_output,nvic_acknowledge_irq"])
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, errors="replace",
                            start_new_session=True)
    killer = threading.Timer(HOST_TIMEOUT, proc.kill)
    killer.start()
    lines, seen = [], 0
    try:
        for line in proc.stderr:
            if led_timeline.TICK_EXCEPTION.search(line):
                seen += 1
                if seen > ticks:
                    break
            lines.append(line)
    finally:
        killer.cancel()
        proc.kill()
        proc.wait()
        proc.stderr.close()
    if seen <= ticks:
        raise AssertionError("emulator stopped after %d ticks (exit %s); last lines:\n%s"
                             % (seen, proc.returncode, "".join(lines[-20:])))
    return lines


def data_writes(lines):
    """(tick, port, offset, value) of every write to a GPIO data register (offset < 0x400)."""
    out, tick = [], 0
    for line in lines:
        if led_timeline.TICK_EXCEPTION.search(line):
            tick += 1
            continue
        parts = line.split()
        if len(parts) >= 6 and parts[0] == "pl061_write":
            port = PORT_OF.get(parts[1], parts[1])
            offset, value = int(parts[3], 16), int(parts[5], 16)
            if offset < 0x400:
                out.append((tick, port, offset, value))
    return out


def expected_levels(t):
    """The LED levels after tick t with the shipped records."""
    return {
        "yellow": 1 if (t // 250) % 2 == 0 else 0,             # 2 Hz from tick 0
        "blue": 1 if (t // 500) % 2 == 0 else 0,               # 1 Hz from tick 0
        "red": 1 if t >= 500 and ((t - 500) // 500) % 2 == 0 else 0,  # 1 Hz from tick 500
        "green": 0,
    }


def expected_writes(last_tick):
    """The data-register writes in priority order per tick: yellow (14), blue (18), red (19).
    Port F is one register for red and blue, so each write carries both pins."""
    out, port_f = [], 0
    for t in range(last_tick + 1):
        if t % 250 == 0:
            out.append((t, "D", 0x10, 0x04 if (t // 250) % 2 == 0 else 0x00))
        if t == 0:
            port_f = 0x04                      # blue's first write: blue on, red and green off
            out.append((t, "F", 0x38, port_f))
        elif t % 500 == 0:
            port_f ^= 0x04                     # blue toggles
            out.append((t, "F", 0x38, port_f))
            port_f = 0x02 if t == 500 else port_f ^ 0x02   # red: first write, then toggles
            out.append((t, "F", 0x38, port_f))
    return out


class PulsarTimeline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if is_tickless(IMAGE):
            raise unittest.SkipTest("built with the tickless idle: its ticks are not in the SysTick trace")
        cls.lines = run_traced(IMAGE, TICKS)
        cls.changes, cls.ticks = led_timeline.parse(cls.lines, ticks="exception")

    def test_trace_covers_the_ticks(self):
        self.assertEqual(self.ticks, TICKS)

    def test_every_pin_over_the_first_2000_ticks(self):
        levels = led_timeline.levels_per_tick(self.changes, self.ticks)
        for led in ("red", "green", "blue", "yellow"):
            for t in range(TICKS):
                want = expected_levels(t)[led]
                if levels[led][t] != want:
                    self.fail("%s after tick %d is %d, expected %d; its changes: %s" % (
                        led, t, levels[led][t], want,
                        [(c[0], c[2]) for c in self.changes if c[1] == led][:12]))

    def test_data_register_writes_per_tick(self):
        got = data_writes(self.lines)
        want = expected_writes(TICKS)
        self.assertEqual(got[:len(want)], want)
        self.assertEqual(len(got), len(want), "extra data writes: %s" % got[len(want):])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
