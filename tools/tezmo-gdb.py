# Kernel-aware debugging for Tezmo images, as a gdb extension (gdb-multiarch, Python).
#
#   (gdb) source tools/tezmo-gdb.py
#   (gdb) tezmo                  kernel summary, then every view below
#   (gdb) tezmo tasks            task list: priority, name, state, delay, event, stack, switches
#   (gdb) tezmo ready            the ready bitmap and the task the scheduler would pick
#   (gdb) tezmo events [all]     event blocks in use (all: free ones too): kind, count, waiters
#   (gdb) tezmo timers           the timer wheel: timer clock, spokes, timers on each spoke,
#                                and the timers created but not running
#   (gdb) tezmo queues           message queues: messages held, size, next message, waiters
#   (gdb) tezmo flags            event-flag groups: flags, waiting tasks and what they wait for
#   (gdb) tezmo partitions       memory partitions: blocks, sizes, free counts, free chains
#   (gdb) tezmo kernel           kernel globals: running, tick, nesting, lock, counters
#   (gdb) tezmo console          the console: rings, receiver stopped or on, FIFO overruns
#   (gdb) tezmo fault            the fault record the fault handlers and the software trap
#                                leave before they halt (also first in `tezmo` when present)
#
# Works on any target gdb can read memory from: the emulator's gdb stub (make debug) or a
# board behind a gdb server (target extended-remote :3333 with OpenOCD). Everything is read
# through the image's symbols and debug information (structure fields by name), so the
# extension follows the kernel's layout without knowing any offset. The target must be
# halted; nothing is written.
#
# The views live in the package tools/tezmo_gdb (see its __init__.py); this file is what gdb
# sources.

import os
import sys

import gdb

_TOOLS = os.path.dirname(os.path.abspath(__file__))
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)
from tezmo_gdb import commands  # noqa: E402

views = commands.register()
gdb.write("Tezmo kernel views loaded: tezmo [%s]\n" % "|".join(views))
