"""Running Tezmo firmware images in the emulator.

qemu_command() builds the qemu-system-arm command line for an image (tools/run-image uses
it), and Emulator starts an image with UART0 on a private socket so an image test can send
bytes to the board and read what it transmits, with deadlines:

    import sys; sys.path.insert(0, "<repo>/tools")
    from tezmo_emu import Emulator

    with Emulator("build/board/apps/chroma.elf") as emu:      # icount on: deterministic
        emu.expect(b"> ", timeout=5)              # read until the bytes appear (or fail)
        emu.send(b"hello\r")
        line = emu.read_until(b"\n", timeout=5)   # bytes up to and including the marker
        emu.read_for(0.5)                         # everything that arrives in 0.5 s
    # leaving the block stops the emulator; emu.exit_code / emu.stderr_text() afterwards

GdbStub starts an image halted at reset with the emulator's gdb stub on a free local port,
and run_gdb runs gdb-multiarch in batch mode against such a stub:

    out = run_gdb("build/board/apps/scaffold.elf", ["break OSTmrSignal", "continue", "bt"])
    print(out.stdout)

Timeouts are host seconds spent waiting for output; with icount the guest's own timing is
independent of host load, so generous deadlines do not make tests slower, only failures.
Failed expectations raise EmuTimeout with everything received so far in the message.
Only the Python standard library is used.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time

QEMU = os.environ.get("TEZMO_QEMU", "qemu-system-arm")
GDB = os.environ.get("TEZMO_GDB", "gdb-multiarch")
NM = os.environ.get("TEZMO_NM", "arm-none-eabi-nm")
MACHINE = ["-M", "lm3s6965evb", "-cpu", "cortex-m4"]
ICOUNT = ["-icount", "shift=7,align=off,sleep=off"]
# Instruction-counted time at a rate the emulator adjusts to the host's clock: still exactly
# one SysTick period per tick (no tick is folded or delayed by the host's load), at a pace a
# person can watch; not repeatable instruction for instruction like ICOUNT.
ICOUNT_PACED = ["-icount", "shift=auto,sleep=on"]
SEMIHOST = ["-semihosting-config", "enable=on,target=native"]
# One trace line per executed instruction (translation blocks of one instruction, never
# chained), and the exceptions taken: what tools/count-instructions and tools/bench read.
TRACE_EXEC = ["-singlestep", "-d", "exec,nochain,int"]


def die_with_parent():
    """For subprocess's preexec_fn: the child is killed when the process that started it
    ends, however it ends (a closed terminal, a kill, a crash), so no emulator is left
    running behind a tool that is gone (Linux prctl PR_SET_PDEATHSIG)."""
    import ctypes
    import signal
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # 1: PR_SET_PDEATHSIG


def stop_group(proc, grace=0.0):
    """Stops a process started in a session of its own, and everything in its group: at
    once, or after `grace` seconds of a terminating signal (on which the emulator flushes
    its log). Returns its exit status."""
    if proc.poll() is None:
        try:
            if grace > 0:
                os.killpg(proc.pid, 15)
                try:
                    proc.wait(timeout=grace)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, 9)
            else:
                os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
    return proc.wait()


class EmuError(Exception):
    pass


class EmuTimeout(EmuError):
    pass


def qemu_command(image, serial, semihost=False, icount=False, trace=(), trace_file=None,
                 gdb=None, halted=False, extra=()):
    """The emulator command line for IMAGE with UART0 on SERIAL.

    serial: "stdio" (pipe), "terminal" (stdio, raw, Ctrl-A X quits), or any qemu -serial
    argument (e.g. "tcp::4444,server=on,wait=on", "unix:/path,server=on,wait=on").
    """
    cmd = [QEMU] + MACHINE + ["-nographic", "-monitor", "none"]
    if serial == "terminal":
        cmd += ["-chardev", "stdio,id=con,mux=on,signal=off", "-serial", "chardev:con"]
    else:
        cmd += ["-serial", serial]
    if semihost:
        cmd += SEMIHOST
    if icount == "paced":
        cmd += ICOUNT_PACED
    elif icount:
        cmd += ICOUNT
    for ev in trace:
        for name in ev.split(","):
            if name:
                cmd += ["-trace", name]
    if trace_file:
        cmd += ["-D", trace_file]
    if gdb is not None:
        cmd += ["-gdb", "tcp::%d" % int(gdb)]
    if halted:
        cmd += ["-S"]
    cmd += ["-kernel", str(image)]
    cmd += list(extra)
    return cmd


class Emulator:
    """An image running in the emulator, UART0 on a Unix socket owned by this object.

    The emulator waits for our connection before the guest starts, so no output is lost.
    Standard output (semihosting) and standard error (traces, emulator messages) are
    collected into files; read them with stdout_text() / stderr_text().
    """

    def __init__(self, image, icount=True, semihost=False, trace=(), extra=(),
                 start_timeout=10.0):
        if not os.path.exists(image):
            raise EmuError("no such image: %s" % image)
        self._dir = tempfile.mkdtemp(prefix="tezmo-emu-")
        self._sock_path = os.path.join(self._dir, "uart0.sock")
        self._out = open(os.path.join(self._dir, "stdout"), "w+b")
        self._err = open(os.path.join(self._dir, "stderr"), "w+b")
        serial = "unix:%s,server=on,wait=on" % self._sock_path
        self.cmd = qemu_command(image, serial, semihost=semihost, icount=icount,
                                trace=trace, extra=extra)
        self.proc = subprocess.Popen(self.cmd, stdin=subprocess.DEVNULL, stdout=self._out,
                                     stderr=self._err, start_new_session=True)
        self.exit_code = None
        self._buf = bytearray()    # received but not yet consumed
        self.received = bytearray()  # everything ever received
        self._sock = self._connect(start_timeout)

    # -- set-up and tear-down -------------------------------------------------------
    def _connect(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise EmuError("emulator ended before the UART connected (exit %s): %s"
                               % (self.proc.returncode, self.stderr_text()))
            if os.path.exists(self._sock_path):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(self._sock_path)
                    return s
                except OSError:
                    s.close()
            if time.monotonic() > deadline:
                self.close()
                raise EmuError("emulator UART socket did not appear within %.1f s" % timeout)
            time.sleep(0.01)

    def close(self):
        """Stops the emulator (if still running) and releases everything."""
        self.exit_code = stop_group(self.proc)
        if getattr(self, "_sock", None) is not None:
            self._sock.close()
            self._sock = None
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # Keep the collected output readable after the block.
        self._stdout_cache = self._read_file(self._out)
        self._stderr_cache = self._read_file(self._err)
        self.close()
        return False

    def wait_exit(self, timeout):
        """Waits for the guest to end the emulator (semihosting exit); returns its code."""
        try:
            self.exit_code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise EmuTimeout("emulator still running after %.1f s" % timeout)
        return self.exit_code

    # -- UART -----------------------------------------------------------------------
    def send(self, data, gap=0.0):
        """Sends bytes to the board's UART0 receive line (gap: host seconds between bytes)."""
        if isinstance(data, str):
            data = data.encode()
        if gap <= 0:
            self._sock.sendall(data)
            return
        for b in data:
            self._sock.sendall(bytes([b]))
            time.sleep(gap)

    def _pump(self, until):
        """Receives into the buffer until `until` (monotonic time); False if the UART closed."""
        remaining = until - time.monotonic()
        if remaining <= 0:
            remaining = 0.0
        self._sock.settimeout(remaining if remaining > 0 else 0.000001)
        try:
            chunk = self._sock.recv(4096)
        except (socket.timeout, BlockingIOError):
            return True
        if not chunk:
            return False
        self._buf += chunk
        self.received += chunk
        return True

    def read_until(self, marker, timeout=5.0):
        """Bytes up to and including `marker`; raises EmuTimeout if it does not arrive."""
        if isinstance(marker, str):
            marker = marker.encode()
        deadline = time.monotonic() + timeout
        while True:
            i = self._buf.find(marker)
            if i >= 0:
                out = bytes(self._buf[:i + len(marker)])
                del self._buf[:i + len(marker)]
                return out
            if time.monotonic() >= deadline or not self._pump(deadline):
                raise EmuTimeout("waited %.1f s for %r; pending %r" % (timeout, marker,
                                                                      bytes(self._buf)))

    def expect(self, marker, timeout=5.0):
        """Like read_until; returns what preceded the marker."""
        if isinstance(marker, str):
            marker = marker.encode()
        return self.read_until(marker, timeout)[:-len(marker)]

    def read_for(self, seconds):
        """Everything received within `seconds` (plus what was already pending)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._pump(deadline):
            pass
        out = bytes(self._buf)
        self._buf.clear()
        return out

    def read_exactly(self, n, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self._buf) < n:
            if time.monotonic() >= deadline or not self._pump(deadline):
                raise EmuTimeout("waited %.1f s for %d bytes; got %r" % (timeout, n,
                                                                        bytes(self._buf)))
        out = bytes(self._buf[:n])
        del self._buf[:n]
        return out

    # -- collected output -----------------------------------------------------------
    @staticmethod
    def _read_file(f):
        # Read through a descriptor of our own: seeking the one the emulator writes through
        # would move its write position and let new output overwrite the start of the log.
        try:
            with open(f.name, "rb") as r:
                return r.read().decode(errors="replace")
        except (OSError, ValueError):
            return ""

    def stdout_text(self):
        return getattr(self, "_stdout_cache", None) or self._read_file(self._out)

    def stderr_text(self):
        return getattr(self, "_stderr_cache", None) or self._read_file(self._err)


def nm_symbols(image, kinds=None):
    """name -> address of the symbols in IMAGE's symbol table (nm), the Thumb bit cleared;
    the first one of a name counts. kinds: the nm type letters to keep ("Tt": functions),
    every kind when None. Raises EmuError when nm fails."""
    out = subprocess.run([NM, image], capture_output=True, text=True)
    if out.returncode != 0:
        raise EmuError("%s: %s" % (NM, out.stderr.strip()))
    table = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and (kinds is None or parts[1] in kinds):
            table.setdefault(parts[2], int(parts[0], 16) & ~1)
    return table


def is_tickless(image):
    """True when IMAGE is built with the tickless idle: most ticks then come without a
    SysTick exception, so the emulator's SysTick trace counts no ticks."""
    return "OS_TicklessAnnounce" in nm_symbols(image, kinds="Tt")


# -- gdb ------------------------------------------------------------------------------

def port_taken(port):
    """True when something listens on local TCP port `port` or holds it bound."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # a closing socket is no owner
        try:
            s.bind(("", port))
        except OSError:
            return True
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def free_port():
    """A local TCP port nothing listens on at the moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class GdbStub:
    """IMAGE in the emulator, halted at the reset vector, deterministic time, its gdb stub
    on localhost:port (a free port unless given). The constructor returns once the stub
    accepts connections; leaving the block (or close()) stops the emulator.

    stdout, stderr: where the emulator's standard output (semihosting) and error go, as
    for subprocess; by default the output is dropped and the error kept for the message
    when the stub does not open.
    """

    def __init__(self, image, port=None, semihost=False, serial="null",
                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_timeout=5.0):
        self.port = free_port() if port is None else port
        cmd = qemu_command(image, serial, semihost=semihost, icount=True, gdb=self.port,
                           halted=True)
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=stderr, start_new_session=True,
                                     preexec_fn=die_with_parent)
        deadline = time.monotonic() + start_timeout
        while True:  # the stub listens shortly after the emulator starts
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    why = ""
                    if self.proc.poll() is not None and self.proc.stderr is not None:
                        why = ": " + self.proc.stderr.read().decode(errors="replace").strip()
                    self.close()
                    raise EmuError("%s: the emulator did not open its gdb stub on port %d%s"
                                   % (image, self.port, why))
                time.sleep(0.05)

    def close(self, grace=0.0):
        """Stops the emulator: at once, or after `grace` seconds of a terminating signal."""
        stop_group(self.proc, grace)
        if self.proc.stderr is not None:
            self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def run_gdb(image, commands=(), script=None, semihost=False, connect=True, env=None,
            timeout=60, gdb=None):
    """Runs gdb in batch mode on IMAGE halted in the emulator (GdbStub); returns the
    completed process (text stdout and stderr).

    With connect, gdb first turns paging and confirmations off and attaches to the stub;
    then come the `commands` (each one -ex), then the command or Python file `script`
    (-x), which may find the port in TEZMO_GDB_PORT. The emulator stops when gdb ends.
    """
    with GdbStub(image, semihost=semihost) as stub:
        args = [gdb or GDB, "-q", "-nx", "-batch"]
        if connect:
            for line in ("set pagination off", "set confirm off",
                         "target remote :%d" % stub.port):
                args += ["-ex", line]
        for line in commands:
            args += ["-ex", line]
        if script is not None:
            args += ["-x", script]
        args.append(image)
        env = dict(os.environ if env is None else env, TEZMO_GDB_PORT=str(stub.port))
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
