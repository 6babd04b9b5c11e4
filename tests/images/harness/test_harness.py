#!/usr/bin/env python3
"""The test tooling: tt.h verdicts through run-image, its timeout, and tezmo_emu.Emulator.

usage: test_harness.py PASS.elf FAIL.elf NONE.elf HANG.elf ECHO.elf
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools"))
sys.path.insert(0, TOOLS)
from tezmo_emu import Emulator  # noqa: E402

RUN_IMAGE = os.path.join(TOOLS, "run-image")
failures = []


def check(cond, what):
    print(("ok    " if cond else "FAIL  ") + what)
    if not cond:
        failures.append(what)


def run(image, *args):
    p = subprocess.run([sys.executable, RUN_IMAGE, "--semihost", "--icount", *args, image],
                       capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout + p.stderr


def main(pass_img, fail_img, none_img, hang_img, echo_img):
    rc, out = run(pass_img, "--timeout", "20")
    check(rc == 0, "passing image exits 0 (got %d)" % rc)
    check("tt: 2 checks, 0 failed: PASS" in out, "passing image reports its count")

    rc, out = run(fail_img, "--timeout", "20")
    check(rc == 1, "failing image exits 1 (got %d)" % rc)
    check("tt: 3 checks, 2 failed: FAIL" in out, "failing image reports its count")
    check("selftest.cpp" in out and "1u + 2u == 4u" in out, "failed check named with its place")
    check("got 3 (0x3), expected 4 (0x4)" in out, "failed TT_CHECK_EQ prints both values")
    check("2 < 1" in out, "failed TT_CHECK printed")

    rc, out = run(none_img, "--timeout", "20")
    check(rc == 1, "image without checks fails (got %d)" % rc)

    rc, out = run(hang_img, "--timeout", "2")
    check(rc == 124, "hanging image: timeout exit code 124 (got %d)" % rc)
    check("timeout" in out, "hanging image: timeout message")

    with Emulator(echo_img, semihost=True) as emu:
        emu.expect(b"ready\n", timeout=10)
        emu.send(b"abc.")
        check(emu.read_until(b".", timeout=10) == b"ABC.", "UART round trip through Emulator")
        code = emu.wait_exit(timeout=10)
    check(code == 0, "echo image exits 0 (got %s)" % code)
    check("PASS" in emu.stderr_text() + emu.stdout_text(), "semihosting output collected")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
