"""Reading the halted target through gdb: values by name (missing ones reported or
defaulted), addresses, memory, strings, symbols, arrays, ready-style bitmaps and lists."""

import re

import gdb

# Code values the kernel publishes; read from the image when its debug information carries
# them, these defaults otherwise.
_DEFAULTS = {
    "OS_TS_SEM": 0x01,
    "OS_TS_Q": 0x04,
    "OS_TS_FLAG": 0x20,
    "OS_TS_MUTEX": 0x10,
    "OS_TS_SUSPENDED": 0x08,
    "OS_TS_PEND_ANY": 0x37,
    "OS_EVT_UNUSED": 0,
    "OS_EVT_SEM": 3,
    "OS_EVT_Q": 2,
    "OS_EVT_FLAG": 5,
    "OS_EVT_MUTEX": 4,
    "OS_FLAG_CONSUME": 0x80,
    "OS_TOPT_STK_CHECK": 0x0001,
    "OS_CONF_IDLE_PRIO": 63,
    "OS_TMRO_PERIODIC": 2,
    "OS_PEND_OK": 0,
    "OS_PEND_TIMEOUT": 1,
    "OS_PEND_ABORT": 2,
    "OS_PEND_DEL": 3,
}


MAX_LIST = 64       # no kernel list is longer; a longer walk means a corrupt chain
_NAME_MAX = 40


class Missing(Exception):
    pass


def val(name):
    try:
        return gdb.parse_and_eval(name)
    except gdb.error as e:
        raise Missing("symbol %s not found in the image (%s)" % (name, e))


def opt_val(name):
    try:
        return gdb.parse_and_eval(name)
    except gdb.error:
        return None


def const(name):
    v = opt_val(name)
    if v is not None:
        try:
            return int(v)
        except (gdb.error, ValueError, TypeError):
            pass
    return _DEFAULTS[name]


def addr_of(v):
    return int(v.cast(gdb.lookup_type("unsigned long"))) if v is not None else 0


def mem(addr, size):
    return bytes(gdb.selected_inferior().read_memory(addr, size))


def word_size():
    return gdb.lookup_type("void").pointer().sizeof


def stack_entry_size():
    try:
        return gdb.lookup_type("OS_STK").sizeof
    except gdb.error:
        return 4


def cstr(ptr):
    """The NUL-terminated string at ptr, or a marker for a pointer that cannot be a name."""
    a = addr_of(ptr)
    if a == 0:
        return "(null)"
    if a < 0x100:
        return "(bad 0x%x)" % a
    try:
        raw = mem(a, _NAME_MAX)
    except gdb.MemoryError:
        return "(unreadable 0x%x)" % a
    end = raw.find(b"\0")
    text = raw if end < 0 else raw[:end]
    s = text.decode("latin-1")
    return s + ("..." if end < 0 else "")


def symbol_of(addr):
    """(name, offset) of the symbol a code address lies in, from the image's symbol table
    (the debug blocks can mislead: code dropped by the linker leaves blocks at address 0);
    None when it lies in none."""
    try:
        text = gdb.execute("info symbol 0x%x" % (addr & ~1), to_string=True).strip()
    except gdb.error:
        text = ""
    m = re.match(r"^(.*?)(?: \+ (\d+))? in section \S+", text)
    return (m.group(1), int(m.group(2) or 0)) if m else None


def symbol_at(addr):
    """The name of the function at a code address, "-" for none (0)."""
    if addr == 0:
        return "-"
    sym = symbol_of(addr)
    if sym:
        return sym[0]
    return "0x%08x" % addr


def zero_entries(raw, entry, n):
    """How many of the n entries of `entry` bytes at the start of raw are all zero, counted
    up to the first that is not: the free part of a stack filled with zeros."""
    free = 0
    while free < n and raw[free * entry:(free + 1) * entry] == b"\0" * entry:
        free += 1
    return free


def array_len(v):
    lo, hi = v.type.strip_typedefs().range()
    return hi - lo + 1


def bits(byte):
    return [i for i in range(8) if byte & (1 << i)]


def bitmap_prios(grp, tbl):
    """Priorities present in a (group, 8-row table) bitmap, and whether the two agree."""
    prios = []
    consistent = True
    for y in range(8):
        row = int(tbl[y])
        if bool(row) != bool(grp & (1 << y)):
            consistent = False
        prios += [8 * y + x for x in bits(row)]
    return prios, consistent


def walk(first, next_field):
    """The nodes of a null-terminated list, stopping at MAX_LIST (and saying so). Links
    held as untyped pointers are followed as pointers of the head's type."""
    nodes = []
    p = first
    ptype = first.type
    while addr_of(p) != 0:
        if len(nodes) >= MAX_LIST:
            gdb.write("warning: list longer than %d nodes, stopped (corrupt chain?)\n"
                      % MAX_LIST)
            break
        nodes.append(p)
        p = p.dereference()[next_field].cast(ptype)
    return nodes
