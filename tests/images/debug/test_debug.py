#!/usr/bin/env python3
"""tools/debug-image, what `make debug` runs, in a terminal of its own (a pseudo-terminal):
closing that terminal ends gdb and the emulator; a taken port is refused in one line
without starting anything; a name that is no image lists the images; a gdb command file
(--commands, make debug GDB_COMMANDS=) runs the session to its end and takes the emulator
with it.

usage: test_debug.py SCAFFOLD.elf BOARD_BUILD_DIR
"""

import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from tezmo_emu import free_port, port_taken  # noqa: E402

DEBUG_IMAGE = os.path.join(ROOT, "tools", "debug-image")
IMAGE_PATH = os.path.join(ROOT, "tools", "image-path")
IMAGE = BUILD = None


def emulators_on(port):
    """Pids of emulators whose gdb stub is on `port`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().split(b"\0")
        except OSError:
            continue
        if cmdline and cmdline[0].endswith(b"qemu-system-arm") and b"tcp::%d" % port in cmdline:
            found.append(int(pid))
    return found


def read_until(fd, marker, timeout):
    got, deadline = b"", time.monotonic() + timeout
    while marker not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("waited for %r; got %r" % (marker, got))
        got += os.read(fd, 4096)
    return got


class DebugImage(unittest.TestCase):
    def test_closing_the_terminal_ends_the_emulator(self):
        port = free_port()
        pid, term = pty.fork()
        if pid == 0:
            os.execv(sys.executable, [sys.executable, DEBUG_IMAGE, "--port", str(port), IMAGE])
        try:
            read_until(term, b"halted at reset", 20)
            read_until(term, b"(gdb)", 20)
            self.assertEqual(len(emulators_on(port)), 1)
        finally:
            os.close(term)  # the terminal goes away: hang-up for everything on it
        _, status = os.waitpid(pid, 0)
        deadline = time.monotonic() + 10
        while emulators_on(port) or port_taken(port):
            self.assertLess(time.monotonic(), deadline, "emulator still running after its terminal closed")
            time.sleep(0.1)

    def test_a_taken_port_is_refused_in_one_line(self):
        with socket.socket() as other:
            other.bind(("127.0.0.1", 0))
            other.listen()
            port = other.getsockname()[1]
            out = subprocess.run([sys.executable, DEBUG_IMAGE, "--port", str(port), IMAGE],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=30)
            self.assertNotEqual(out.returncode, 0)
            self.assertEqual(out.stdout, "")
            lines = out.stderr.splitlines()
            self.assertEqual(len(lines), 1, out.stderr)
            self.assertIn("port %d (gdb stub) is taken" % port, lines[0])
            self.assertEqual(emulators_on(port), [])

    def test_a_command_file_runs_the_session(self):
        port = free_port()
        with tempfile.NamedTemporaryFile("w", suffix=".gdb") as cmds:
            cmds.write("break OSTmrSignal\ncontinue\ncontinue 2\ntezmo kernel\ntezmo tasks\n")
            cmds.flush()
            out = subprocess.run([sys.executable, DEBUG_IMAGE, "--port", str(port),
                                  "--commands", cmds.name, IMAGE], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertRegex(out.stdout, r"Kernel: running, tick 299, current task \d+")
        self.assertRegex(out.stdout, r"61  Tezmo Tmr ")
        self.assertEqual(emulators_on(port), [])

    def test_a_bad_image_name_lists_the_images(self):
        out = subprocess.run([sys.executable, IMAGE_PATH, "--build", BUILD, "--for", "debug",
                              "--any", "scafold"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 2)
        self.assertRegex(out.stderr, r"^debug: no image 'scafold'; the images are: .*\bscaffold\b.*\n$")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    IMAGE, BUILD = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
