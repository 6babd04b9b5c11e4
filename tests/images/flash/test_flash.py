#!/usr/bin/env python3
"""tools/flash-image and tools/monitor with no board attached: exactly one line on standard
error that says so (or that no flashing tool is installed), exit code 1, nothing on
standard output.

usage: test_flash.py IMAGE.elf
"""

import glob
import os
import shutil
import subprocess
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
FLASH = os.path.join(ROOT, "tools", "flash-image")
IMAGE = None


@unittest.skipIf(glob.glob("/dev/ttyACM*"), "a board may be attached: it would be flashed")
class FlashWithoutBoard(unittest.TestCase):
    def run_flash(self, *args):
        env = dict(os.environ, TEZMO_NO_INSTALL="1")
        return subprocess.run([sys.executable, FLASH, "--timeout", "30"] + list(args) + [IMAGE],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env=env)

    def check_one_line(self, out, tool):
        self.assertEqual(out.returncode, 1, out.stderr)
        self.assertEqual(out.stdout, "")
        lines = out.stderr.splitlines()
        self.assertEqual(len(lines), 1, out.stderr)
        if shutil.which(tool):
            self.assertRegex(lines[0], r"^flash: no board found: %s sees no debugger on USB" % tool)
        else:
            self.assertRegex(lines[0], r"^flash: .* installed")

    def test_each_installed_tool(self):
        for tool in ("openocd", "lm4flash"):
            with self.subTest(tool=tool):
                self.check_one_line(self.run_flash("--tool", tool), tool)

    def test_the_tool_chosen_by_itself(self):
        out = self.run_flash()
        tool = "openocd" if shutil.which("openocd") else "lm4flash"
        self.check_one_line(out, tool)


@unittest.skipIf(glob.glob("/dev/ttyACM*") or glob.glob("/dev/serial/by-id/*"),
                 "a serial port is attached: the monitor would open it")
class MonitorWithoutBoard(unittest.TestCase):
    def test_one_line_and_exit_1(self):
        out = subprocess.run([os.path.join(ROOT, "tools", "monitor")], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, TTY=""))
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stdout, "")
        self.assertRegex(out.stderr, r"^monitor: no board serial port .*\n$")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
