"""The gdb commands: `tezmo` (every view) and `tezmo VIEW`, each view guarded so that a
missing symbol or unreadable memory gives a line of its own, not a Python error."""

import gdb

from .console import show_console
from .events import show_events, show_flags, show_mutexes, show_queues
from .fault import fault_present, show_fault
from .partitions import show_partitions
from .state import forget_aliases
from .target import Missing, opt_val
from .tasks import show_kernel, show_ready, show_tasks
from .timers import show_timers

def _guard(fn, *args):
    forget_aliases()
    try:
        fn(*args)
    except Missing as e:
        gdb.write("tezmo: %s\n" % e)
    except gdb.MemoryError as e:
        gdb.write("tezmo: cannot read target memory: %s\n" % e)
    except gdb.error as e:
        gdb.write("tezmo: %s\n" % e)


class TezmoCommand(gdb.Command):
    """Kernel-aware views of a Tezmo image: tezmo [tasks|ready|events [all]|timers|queues|flags|mutexes|partitions|kernel|console|fault].

Without an argument: everything (the fault record only when there is one, the console only
in an image that has it). The target must be halted."""

    def __init__(self):
        super().__init__("tezmo", gdb.COMMAND_DATA, gdb.COMPLETE_NONE, True)

    def invoke(self, arg, from_tty):
        if arg.strip():
            gdb.write("tezmo: unknown view '%s'; try: help tezmo\n" % arg.strip())
            return
        if fault_present():
            gdb.write("--- fault ---\n")
            _guard(show_fault)
        for title, fn in (("kernel", show_kernel), ("tasks", show_tasks),
                          ("ready bitmap", show_ready), ("events", show_events),
                          ("timer wheel", show_timers), ("queues", show_queues),
                          ("flag groups", show_flags), ("mutexes", show_mutexes),
                          ("partitions", show_partitions)):
            gdb.write("--- %s ---\n" % title)
            _guard(fn)
        if opt_val("g_ui32Base") is not None:  # images without the console skip its view
            gdb.write("--- console ---\n")
            _guard(show_console)


class _Sub(gdb.Command):
    def __init__(self, name, fn, doc):
        self.__doc__ = doc
        super().__init__("tezmo " + name, gdb.COMMAND_DATA)
        self._fn = fn

    def invoke(self, arg, from_tty):
        words = arg.split()
        if self._fn is show_events:
            if words not in ([], ["all"]):
                gdb.write("usage: tezmo events [all]\n")
                return
            _guard(self._fn, words == ["all"])
        elif words:
            gdb.write("tezmo: this view takes no argument\n")
        else:
            _guard(self._fn)


def register():
    """Defines the commands (again, when the extension is sourced again); returns the
    views' names."""
    TezmoCommand()
    views = [
        ("tasks", show_tasks, "Task list: priority, name, state, delay, event waited on, stack "
         "used/free, switch count."),
        ("ready", show_ready, "The ready bitmap (OSRdyGrp, OSRdyTbl) and the most urgent ready "
         "priority."),
        ("events", show_events, "Event blocks: kind, count, name, waiting priorities "
         "(tezmo events all: free blocks too)."),
        ("timers", show_timers, "The timer wheel: timer clock, records, timers on each spoke."),
        ("queues", show_queues, "Message queues: messages held and size, next message, waiting "
         "priorities."),
        ("flags", show_flags, "Event-flag groups: flags, and each waiting task's wait type and "
         "bits."),
        ("mutexes", show_mutexes, "Mutexes: ceiling priority, owner (raised or at its own "
         "priority), waiting priorities."),
        ("partitions", show_partitions, "Memory partitions: area, block size, blocks, free, "
         "free chain check."),
        ("kernel", show_kernel, "Kernel globals: running, tick, current task, nesting, lock, "
         "counters."),
        ("console", show_console, "The console: rings, receiver stopped at a full ring or on, "
         "FIFO overruns (g_ui32RxOverruns)."),
        ("fault", show_fault, "The fault record: which exception, why, where, in which task."),
    ]
    for name, fn, doc in views:
        _Sub(name, fn, doc)
    return [name for name, _, _ in views]
