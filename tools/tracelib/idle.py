"""The idle loop's silent part. Nearly every instruction of a run is the idle task's loop;
only its first instruction (the head) is traced, and each traced head stands for the whole
loop, whose instructions follow one another in a fixed order (no conditional branch, calls
and returns that always go the same way). That cuts the trace tenfold; the counts stay
exact, and an interrupt that lands inside the loop is placed at its end (at most one loop
length late)."""

import re

IDLE = "OS_TaskIdle"
MAX_LOOP = 48  # instructions; a longer idle loop (an idle hook that works) is traced whole

BRANCH = re.compile(r"^(b|bl|b\.n|b\.w|bx)\s+(\S+)")


def loop_of(elf):
    """(head, [the loop's addresses after the head, in execution order]) of the idle task's
    loop, or None when it is not a fixed sequence."""
    try:
        start, end = elf.func_range(IDLE)
    except Exception:
        return None
    head = None
    for a in sorted(x for x in elf.insn_text if start <= x < end):
        m = BRANCH.match(elf.insn_text[a])
        if m and m.group(1) in ("b", "b.n", "b.w"):
            target = int(m.group(2), 16)
            if start <= target < a:
                head = target
                break
    if head is None:
        return None
    seq, returns, pc = [], [], head
    for _ in range(MAX_LOOP):
        text = elf.insn_text.get(pc)
        if text is None:
            return None
        m = BRANCH.match(text)
        if m is None:
            if "pc" in text.split(None, 1)[-1] or text.startswith(("cb", "it", "tb", "pop", "ldm")):
                return None
            nxt = pc + elf.insn_size[pc]
        elif m.group(1) == "bx":
            if m.group(2) != "lr" or not returns:
                return None
            nxt = returns.pop()
        else:
            nxt = int(m.group(2), 16)
            if m.group(1) == "bl":
                returns.append(pc + elf.insn_size[pc])
        if nxt == head and not returns:
            return head, seq
        seq.append(nxt)
        pc = nxt
    return None


def dfilter(elf, silent):
    """The emulator's -dfilter argument that traces every address except the instructions
    at the addresses `silent`."""
    ranges, lo = [], 0
    for a in sorted(set(silent)):
        if a > lo:
            ranges.append("0x%x..0x%x" % (lo, a - 1))
        lo = a + elf.insn_size[a]
    ranges.append("0x%x..0xffffffff" % lo)
    return ",".join(ranges)
