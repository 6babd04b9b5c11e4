#!/usr/bin/env python3
"""The shipped images idle in wfi: on wall-clock time (the emulator's free-running clock, the
way `make run` runs them, and instruction-counted time paced to the host's clock, as
`make run ICOUNT=1`) the emulator process uses little of a host core. A spinning idle task
uses all of one.

usage: test_host_cpu.py IMAGE.elf ...
"""

import os
import sys
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import Emulator  # noqa: E402

IMAGES = []
SETTLE = 0.4     # host seconds after boot before measuring (loading costs CPU)
MEASURE = 1.5    # host seconds measured
BOUND = 0.3      # of one core; the sleeping images use about 0.04, a spinning one 1.0


def cpu_seconds(pid):
    """User + system CPU time of process PID so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def share_of_a_core(image, icount):
    with Emulator(image, icount=icount) as emu:
        emu.read_for(SETTLE)
        c0, t0 = cpu_seconds(emu.proc.pid), time.monotonic()
        emu.read_for(MEASURE)
        c1, t1 = cpu_seconds(emu.proc.pid), time.monotonic()
        alive = emu.proc.poll() is None
    return (c1 - c0) / (t1 - t0), alive


class HostCpu(unittest.TestCase):
    def check(self, icount):
        for image in IMAGES:
            share, alive = share_of_a_core(image, icount)
            print("%s (%s): %.3f of a core" % (os.path.basename(image), icount or "free", share))
            self.assertTrue(alive, "%s ended" % image)
            self.assertLess(share, BOUND, os.path.basename(image))

    def test_free_running_clock(self):
        self.check(False)

    def test_paced_instruction_count(self):
        self.check("paced")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGES = sys.argv[1:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
