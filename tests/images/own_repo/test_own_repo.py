#!/usr/bin/env python3
"""The image of examples/own-repo, built outside Tezmo's tree, in the emulator: its
greeting and its flashes, 1000 ticks apart.

usage: test_own_repo.py BEACON.elf
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from tezmo_emu import Emulator  # noqa: E402

IMAGE = None


class OwnRepoImage(unittest.TestCase):
    def test_greeting_and_flashes(self):
        with Emulator(IMAGE) as emu:
            self.assertEqual(emu.read_until(b"\r\n", timeout=10),
                             b"beacon: blue LED, 100 of every 1000 ticks\r\n")
            for n in range(1, 4):
                line = emu.read_until(b"\r\n", timeout=10).decode()
                self.assertEqual(line, "flash %d at tick %d\r\n" % (n, 100 + 1000 * (n - 1)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
