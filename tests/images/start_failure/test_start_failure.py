#!/usr/bin/env python3
"""A create refused in the start routine, before multitasking: the console gets the reason
(flushed with interrupts masked), the software trap that follows leaves a fault record
naming the call in start-up, and gdb's kernel views say that multitasking has not started,
where start-up is halted and which task would run first, instead of naming a current task
that does not exist.

usage: test_start_failure.py START_FAILURE.elf
"""

import os
import re
import sys
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import Emulator, run_gdb  # noqa: E402

IMAGE = None
REPORT = b"start_failure: task b at priority 20 not created: error 40\r\n"  # OS_E_PRIO_TAKEN


class StartFailure(unittest.TestCase):
    def test_console_reports_the_failed_create(self):
        with Emulator(IMAGE) as emu:
            self.assertEqual(emu.read_until(b"\r\n", timeout=10), REPORT)

    def test_fault_record_and_kernel_views_before_multitasking(self):
        # Stopped in the software trap once its record is stored.
        out = run_gdb(IMAGE, ["source " + os.path.join(TOOLS, "tezmo-gdb.py"),
                              "break App_FaultTrapRecord", "continue", "finish",
                              "tezmo fault", "tezmo kernel", "tezmo ready", "kill"], timeout=60)
        text = out.stdout + out.stderr
        self.assertRegex(text, r"software trap: CPU_SW_Exception called at [^\n]*create_or_halt"
                               r"[^\n]*start_failure\.cpp:\d+\), in start-up \(no task running\)")
        self.assertRegex(text, r"Kernel: not started \(multitasking begins in OSStart\); start-up "
                               r"halted in CPU_SW_Exception \(\S*cpu_core\.cpp:\d+\); "
                               r"tick 0; the first task will be 20")
        self.assertIn("note: multitasking has not started (OSRunning 0): no task runs yet; "
                      "OSStart runs 20 first", text)
        self.assertNotRegex(text, r"running 0 while")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
