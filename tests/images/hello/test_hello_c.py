#!/usr/bin/env python3
"""The hello_c image (the C application with timer 0's handler by name) in the emulator,
deterministic time: the greeting, then "second N" for every second pair of the timer's
interrupts, and the green LED (no other) toggling on every one of them in the GPIO trace.
The emulator's timer model runs at a rate of its own against SysTick, so the check counts
changes, not the ticks they fall in.

usage: test_hello_c.py HELLO_C.elf
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_hello import session  # noqa: E402

IMAGE = None
SECONDS = 4
GREETING = b"Hello from Tezmo in C! Timer 0 blinks the green LED and counts the seconds.\r\n"


class HelloCImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.greeting, cls.lines, cls.changes, _ = session(IMAGE, SECONDS)

    def test_greeting_then_the_seconds_the_handler_counts(self):
        self.assertEqual(self.greeting, GREETING)
        self.assertEqual(self.lines, [b"second %d\r\n" % n for n in range(1, SECONDS + 1)])

    def test_green_led_toggles_on_every_interrupt(self):
        leds = [(led, level) for _, led, level in self.changes[:2 * SECONDS]]
        self.assertEqual(leds, [("green", n % 2) for n in range(1, 2 * SECONDS + 1)])
        ticks = [tick for tick, _, _ in self.changes[:2 * SECONDS]]
        self.assertEqual(ticks, sorted(set(ticks)), "one change per interrupt, in time order")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
