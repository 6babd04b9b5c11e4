"""A small client of the gdb remote serial protocol, enough to drive the emulator's gdb
stub: continue, interrupt, read memory, set and clear watchpoints."""

import socket
import time


class RspError(Exception):
    pass


class Rsp:
    def __init__(self, port, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=0.5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RspError("no gdb stub on port %d" % port)
                time.sleep(0.02)
        self.sock.settimeout(None)
        self._buf = b""
        self.noack = False
        self.command("QStartNoAckMode")
        self.noack = True

    def close(self):
        self.sock.close()

    def fileno(self):
        return self.sock.fileno()

    def send(self, payload):
        data = payload.encode()
        self.sock.sendall(b"$%s#%02x" % (data, sum(data) & 0xFF))

    def interrupt(self):
        self.sock.sendall(b"\x03")

    def _take(self):
        """A whole packet's payload from what was received, or None."""
        start = self._buf.find(b"$")
        end = self._buf.find(b"#", start) if start >= 0 else -1
        if start < 0 or end < 0 or len(self._buf) < end + 3:
            return None
        payload = self._buf[start + 1:end]
        self._buf = self._buf[end + 3:]
        if not self.noack:
            self.sock.sendall(b"+")
        return payload.decode()

    def _receive(self):
        chunk = self.sock.recv(4096)
        if not chunk:
            raise RspError("the gdb stub closed the connection")
        self._buf += chunk

    def packet(self):
        """The next packet's payload, waiting for it."""
        while True:
            got = self._take()
            if got is not None:
                return got
            self._receive()

    def poll(self):
        """Receives what is there (call when the socket is readable); a whole packet's
        payload, or None while it is incomplete (acknowledgements are skipped)."""
        self._receive()
        return self._take()

    def command(self, payload):
        self.send(payload)
        return self.packet()

    def read(self, addr, size):
        reply = self.command("m%x,%x" % (addr, size))
        if reply.startswith("E") or len(reply) != 2 * size:
            raise RspError("cannot read %d bytes at 0x%x: %s" % (size, addr, reply))
        return bytes.fromhex(reply)

    def watch(self, spans, on=True):
        """Sets (or clears) a write watchpoint on each (address, size)."""
        for addr, size in spans:
            if self.command("%s2,%x,%x" % ("Z" if on else "z", addr, size)) != "OK":
                raise RspError("the stub refused a watchpoint at 0x%x" % addr)

    def step_past(self, spans):
        """After a watchpoint stop (taken before the write): executes the writing
        instruction with the watchpoints off, then sets them again."""
        self.watch(spans, False)
        self.send("s")
        self.packet()
        self.watch(spans)
