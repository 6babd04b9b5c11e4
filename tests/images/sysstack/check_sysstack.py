#!/usr/bin/env python3
"""How much of the 256-byte system stack an image's start-up really uses.

usage: check_sysstack.py IMAGE.elf [--unmask-at FUNC]

The image starts halted under the emulator's gdb stub; gdb paints the system stack
(__system_stack_start .. __system_stack_end) with a pattern, runs to OSStartHighRdy (where
the kernel leaves the system stack for its exception stack) and counts the bytes written.
With --unmask-at FUNC (chroma: IntMasterEnable, where interrupts are unmasked before the
kernel starts) the part of the stack below the stack pointer at FUNC is painted again, so
the depth reached while an interrupt could arrive is measured separately; that depth plus an
interrupt's 32-byte frame must leave room for the handler (at least HANDLER_ROOM bytes).
"""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from tezmo_emu import GDB, run_gdb  # noqa: E402

PATTERN = 0xA5A5A5A5
# Bytes left for a handler's own frames below its exception frame: the deepest handler
# path that can run before the first task (UARTStdioIntHandler > ReceiveFromFifo > QueueTx
# or OSSemPost, under 96 bytes by -fstack-usage) and 4 bytes of frame alignment padding.
HANDLER_ROOM = 100


GDB_SCRIPT = r'''
python
import gdb
LO = int(gdb.parse_and_eval("(unsigned)&__system_stack_start"))
HI = int(gdb.parse_and_eval("(unsigned)&__system_stack_end"))
inf = gdb.selected_inferior()
def paint(top):
    inf.write_memory(LO, b"\xa5" * (top - LO))
def used():
    m = bytes(inf.read_memory(LO, HI - LO))
    i = 0
    while i < len(m) and m[i:i + 4] == b"\xa5\xa5\xa5\xa5":
        i += 4
    return HI - LO - i
print("STACK size %%d top 0x%%08x" %% (HI - LO, HI))
paint(HI)
end
%(unmask)s
break OSStartHighRdy
continue
python
print("STACK used %%d at OSStartHighRdy" %% used())
end
kill
'''

UNMASK = r'''
break %s
continue
python
print("STACK used %%d before unmasking, sp 0x%%08x" %% (used(), int(gdb.parse_and_eval("(unsigned)$sp"))))
sp = int(gdb.parse_and_eval("(unsigned)$sp"))
paint(sp)
print("STACK free %%d below sp" %% (sp - LO))
end
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image")
    ap.add_argument("--unmask-at")
    ap.add_argument("--gdb", default=GDB)
    args = ap.parse_args()

    unmask = (UNMASK % args.unmask_at).replace("%%", "%") if args.unmask_at else ""
    script = GDB_SCRIPT % {"unmask": unmask}
    with tempfile.NamedTemporaryFile("w", suffix=".gdb", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        p = run_gdb(args.image, script=path, gdb=args.gdb, timeout=60)
        out = p.stdout + p.stderr
    finally:
        os.unlink(path)

    lines = [l for l in out.splitlines() if l.startswith("STACK")]
    for l in lines:
        print(l)
    size = re.search(r"STACK size (\d+)", out)
    total = re.search(r"STACK used (\d+) at OSStartHighRdy", out)
    if not size or not total:
        print(out)
        print("FAIL: no measurement")
        return 1
    size, total = int(size.group(1)), int(total.group(1))
    ok = True
    before = re.search(r"STACK used (\d+) before unmasking", out)
    worst = max(total, int(before.group(1))) if before else total
    if size != 256:
        print("FAIL: the system stack is %d bytes, not 256" % size)
        ok = False
    if worst >= size:
        print("FAIL: the system stack overflowed (%d of %d bytes written)" % (worst, size))
        ok = False
    if args.unmask_at:
        free = re.search(r"STACK free (\d+) below sp", out)
        if not free:
            print("FAIL: %s not reached" % args.unmask_at)
            return 1
        # While interrupts may arrive, the deepest point leaves room for a frame and handler.
        room = size - total - 32  # the exception frame
        if room < HANDLER_ROOM:
            print("FAIL: with interrupts unmasked only %d bytes remain for a handler" % room)
            ok = False
    print("%s: system stack %d of %d bytes used at most" % (os.path.basename(args.image), worst, size))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
