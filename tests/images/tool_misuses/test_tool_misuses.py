#!/usr/bin/env python3
"""`make run`, `make debug`, `make trace`, tools/run-image and tools/trace-image used wrongly: each case stops at once, before
anything is built or started, with the message that says why and a non-zero exit code;
`run-image --help` prints one usage block.

usage: test_tool_misuses.py TEZMO_ROOT BOARD_BUILD_DIR HELLO.elf
"""

import os
import re
import subprocess
import sys
import unittest

ROOT = BUILD = HELLO = None


def cases():
    make = ["make", "--no-print-directory", "-C", ROOT, "BOARD=" + BUILD]
    run_image = [sys.executable, os.path.join(ROOT, "tools", "run-image")]
    trace = [sys.executable, os.path.join(ROOT, "tools", "trace-image")]
    not_kernel = os.path.join(BUILD, "tests", "target", "cpu", "tt_cpu.elf")
    # (command, what it should say, exit code); standard input is /dev/null in every case.
    return [
        (make + ["run", "IMAGE="],
         r"IMAGE= is empty: name the image, e.g\. make run IMAGE=hello \(make help lists", 2),
        (make + ["debug", "IMAGE="], r"IMAGE= is empty: name the image, e\.g\. make debug IMAGE=hello", 2),
        (make + ["run", "IMAGE=hello"],
         r"make run: standard input is not a terminal, so Ctrl-A X could never end the emulator\. "
         r"From a script: cmake --build \S+ --target hello, then tools/run-image --icount "
         r"--timeout SECONDS \S+/apps/hello\.elf", 2),
        (run_image + ["--terminal", HELLO],
         r"run-image: --terminal needs a terminal on standard input, and it is a file or a pipe", 2),
        (run_image + [os.path.join(BUILD, "nosuch.elf")], r"run-image: no such image: .*nosuch\.elf", 2),
        (make + ["trace", "IMAGE="], r"IMAGE= is empty: name the image, e\.g\. make trace IMAGE=hello", 2),
        (trace + [os.path.join(BUILD, "nosuch.elf")], r"trace-image: error: no such image: .*nosuch", 2),
        (trace + ["--ticks", "0", HELLO], r"trace-image: error: --ticks must be at least 1", 2),
        (trace + ["--window", "5:3", HELLO], r"trace-image: error: --window wants 0 <= A < B", 2),
        (trace + ["--window", "five", HELLO], r"trace-image: error: --window wants A:B", 2),
    ] + ([(trace + [not_kernel], r"trace-image: .*tt_cpu\.elf has no OSRdyTbl, OSTCBCur, "
                                 r"OSPrioCur, OSTime: not a kernel image", 1)]
         if os.path.exists(not_kernel) else [])


# A make of its own, not a sub-make of the one running the tests.
ENV = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


class ToolMisuses(unittest.TestCase):
    def test_each_misuse_stops_with_its_reason(self):
        for cmd, message, code in cases():
            with self.subTest(cmd=" ".join(cmd[2:] if cmd[0] == "make" else cmd[1:])):
                out = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                                     text=True, timeout=60, env=ENV)
                self.assertEqual(out.returncode, code, out.stdout + out.stderr)
                self.assertRegex(re.sub(r"\s+", " ", out.stderr), message)

    def test_run_image_help_is_one_usage_block(self):
        out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "run-image"), "--help"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout.count("usage:"), 1, out.stdout)
        self.assertTrue(out.stdout.startswith("usage: run-image [options] IMAGE.elf"), out.stdout)
        for option in ("--terminal", "--pty", "--icount", "--timeout S", "--gdb PORT"):
            self.assertEqual(out.stdout.count(option + " "), 1, option)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    ROOT, BUILD, HELLO = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
