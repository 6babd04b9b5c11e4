#!/usr/bin/env python3
"""hello with the tickless idle in the emulator: the same greeting and tick lines as the
shipped image, while SysTick interrupts come on a few percent of the ticks only; an octet
received in the middle of a sleep is echoed at once (no tick between its receive interrupt
and the echo) and the tick lines after it stay exact. On the emulator's paced clock (as
`make run` runs it): with nearly every tick asleep, instruction-counted time would run
through the whole test before the octet could be sent.

usage: test_hello_tickless.py HELLO_TICKLESS.elf
"""

import os
import re
import sys
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import Emulator  # noqa: E402

IMAGE = None
SECONDS = 4
ECHOED = 2   # the octet is sent after this tick line
GREETING = b"Hello from Tezmo! The green LED blinks; the tick count follows every second.\r\n"
TICK_IRQ = re.compile(r"nvic_acknowledge_irq .*IRQ: 15 now active")
RX_FIFO = re.compile(r"pl011_put_fifo\b")  # an octet arrives in the receive FIFO
UART_WRITE = re.compile(r"pl011_write .*addr 0x00000000 value 0x([0-9a-f]+)")


class HelloTickless(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Emulator(IMAGE, icount="paced", trace=["nvic_acknowledge_irq,pl011_write,pl011_put_fifo"]) as emu:
            cls.greeting = emu.read_until(b"\r\n", timeout=10)
            cls.lines = [emu.read_until(b"\r\n", timeout=10) for _ in range(ECHOED)]
            time.sleep(0.3)  # somewhere in the sleeps that follow
            emu.send(b"x")
            cls.lines += [emu.read_until(b"\r\n", timeout=10) for _ in range(SECONDS - ECHOED)]
        cls.trace = emu.stderr_text().splitlines()

    def test_same_tick_lines_as_the_shipped_image(self):
        self.assertEqual(self.greeting, GREETING)
        # The echo lands between two lines, after the line it was sent behind (a loaded
        # host may send it a line later).
        got = b"".join(self.lines)
        self.assertEqual(got.count(b"x"), 1, got)
        self.assertGreater(got.index(b"x"), len(b"".join(self.lines[:ECHOED])) - 1)
        want = [b"tick %d\r\n" % (1000 * n) for n in range(1, SECONDS + 1)]
        self.assertEqual(got.replace(b"x", b""), b"".join(want))

    def test_few_ticks_come_as_an_interrupt(self):
        # Up to the last tick line: the timer task's signal every 100 ticks bounds each
        # sleep, and each sleep ends in one SysTick interrupt.
        interrupts, text = 0, b""
        last = b"tick %d" % (1000 * SECONDS)
        for line in self.trace:
            if TICK_IRQ.search(line):
                interrupts += 1
            m = UART_WRITE.search(line)
            if m:
                text += bytes([int(m.group(1), 16) & 0xFF])
                if text.endswith(last):
                    break
        print("SysTick interrupts: %d for %d ticks" % (interrupts, 1000 * SECONDS))
        self.assertLessEqual(interrupts * 100, 3 * 1000 * SECONDS)

    def test_received_octet_echoed_before_the_next_tick(self):
        rx = [i for i, line in enumerate(self.trace) if RX_FIFO.search(line)]
        self.assertEqual(len(rx), 1, "one octet received")
        echo = next((i for i in range(rx[0], len(self.trace))
                     if (m := UART_WRITE.search(self.trace[i])) and int(m.group(1), 16) == ord("x")),
                    None)
        self.assertIsNotNone(echo, "no echo")
        between = [line for line in self.trace[rx[0]:echo] if TICK_IRQ.search(line)]
        self.assertEqual(between, [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
