#!/usr/bin/env python3
"""The hello image in the emulator, deterministic time: the greeting, a tick line every
1000 ticks, and the green LED toggling every 500 ticks (and no other LED) in the GPIO trace
counted against the SysTick exceptions.

usage: test_hello.py HELLO.elf
"""

import os
import sys
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import Emulator, is_tickless  # noqa: E402
import led_timeline  # noqa: E402

IMAGE = None
SECONDS = 4
GREETING = b"Hello from Tezmo! The green LED blinks; the tick count follows every second.\r\n"


def session(image, lines):
    """The greeting and `lines` more console lines of `image`, and its LED changes and tick
    count from the emulator's trace (also for test_hello_c.py)."""
    with Emulator(image, trace=["pl061_set_output,nvic_acknowledge_irq"]) as emu:
        greeting = emu.read_until(b"\r\n", timeout=10)
        read = [emu.read_until(b"\r\n", timeout=10) for _ in range(lines)]
    changes, ticks = led_timeline.parse(emu.stderr_text().splitlines())
    return greeting, read, changes, ticks


class HelloImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.greeting, cls.lines, cls.changes, cls.ticks = session(IMAGE, SECONDS)

    def test_greeting_then_a_tick_line_every_1000_ticks(self):
        self.assertEqual(self.greeting, GREETING)
        self.assertEqual(self.lines, [b"tick %d\r\n" % (1000 * n) for n in range(1, SECONDS + 1)])

    def test_green_led_toggles_every_500_ticks(self):
        if is_tickless(IMAGE):
            self.skipTest("built with the tickless idle: its ticks are not in the SysTick trace")
        # The trace runs on a little past the last line read: take the first 2 x SECONDS.
        want = [(500 * n, "green", n % 2) for n in range(1, 2 * SECONDS + 1)]
        self.assertEqual(self.changes[:len(want)], want)
        self.assertGreaterEqual(self.ticks, 1000 * SECONDS)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
