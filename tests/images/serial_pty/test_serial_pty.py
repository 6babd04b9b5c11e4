#!/usr/bin/env python3
"""chroma with UART0 on a pseudo-terminal (tools/run-image --pty, what `make run SERIAL=pty`
runs): picocom, started on the printed path inside a terminal of its own, sends a line
and shows the echo and its length; Ctrl-A Ctrl-X quits it; stopping the runner leaves no
emulator behind.

usage: test_serial_pty.py CHROMA.elf
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
RUN_IMAGE = os.path.join(ROOT, "tools", "run-image")
IMAGE = None


def read_until(fd, pattern, timeout):
    """Reads fd until the bytes read match `pattern`; returns them (or fails with them)."""
    got, deadline = b"", time.monotonic() + timeout
    while not re.search(pattern, got):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("waited %.0f s for %r; got %r" % (timeout, pattern, got))
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side closed
            chunk = b""
        if not chunk:
            raise AssertionError("closed while waiting for %r; got %r" % (pattern, got))
        got += chunk
    return got


@unittest.skipUnless(shutil.which("picocom"), "picocom is not installed (tools/setup-deps)")
class SerialOnPty(unittest.TestCase):
    def test_chroma_exchange_through_picocom(self):
        runner = subprocess.Popen([sys.executable, RUN_IMAGE, "--pty", "--icount", IMAGE],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, start_new_session=True)
        try:
            announced = read_until(runner.stderr.fileno(), rb"UART0 on (\S+)", 10)
            path = re.search(rb"UART0 on (\S+)", announced).group(1).decode()
            pid, term = pty.fork()
            if pid == 0:
                os.execvp("picocom", ["picocom", "-b", "115200", path])
            try:
                # Typing before picocom has set up its terminal could be flushed.
                read_until(term, rb"Terminal ready\r?\n", 20)
                os.write(term, b"hello\r")
                read_until(term, rb"hello\r\n\r5\r\n", 10)
                os.write(term, b"50% off\r")
                read_until(term, rb"50% off\r\n\r7\r\n", 10)
                os.write(term, b"\x01\x18")  # Ctrl-A Ctrl-X: picocom quits
                deadline = time.monotonic() + 10
                while os.waitpid(pid, os.WNOHANG) == (0, 0):
                    self.assertLess(time.monotonic(), deadline, "picocom did not quit")
                    time.sleep(0.05)
                pid = None
            finally:
                if pid:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                os.close(term)
        finally:
            runner.send_signal(signal.SIGINT)
            self.assertEqual(runner.wait(timeout=10), 130)
            runner.stderr.close()
        self.assertFalse(emulator_running(), "the emulator outlived its runner")


def emulator_running():
    """True while an emulator of this image on a pseudo-terminal is still running."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read()
        except OSError:
            continue
        if b"qemu-system-arm" in cmdline and IMAGE.encode() in cmdline and b"pty" in cmdline:
            return True
    return False


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    IMAGE = sys.argv.pop(1)
    unittest.main(verbosity=2)
