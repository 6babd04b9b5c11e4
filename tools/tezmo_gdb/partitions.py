"""The partition view (`tezmo partitions`): each memory partition's blocks, and its free
chain followed through the blocks and checked against the free count."""

import gdb

from .target import addr_of, array_len, cstr, mem, val, walk, word_size

def show_partitions():
    tbl = val("OSMemTbl")
    n = array_len(tbl)
    free_cbs = len(walk(val("OSMemFreeList"), "OSMemFreeList"))
    gdb.write("%2s  %-10s %-16s %6s %6s %6s %6s  %s\n" % (
        "#", "Area", "Name", "Block", "Blocks", "Free", "Used", "Free chain"))
    ptr_size = word_size()
    for i in range(n):
        m = tbl[i]
        area = addr_of(m["OSMemAddr"])
        if area == 0:
            continue
        nblks = int(m["OSMemNBlks"])
        nfree = int(m["OSMemNFree"])
        # Follow the chain through the blocks' first words, no further than the block count.
        chain = 0
        p = addr_of(m["OSMemFreeList"])
        ok = True
        while p != 0 and chain <= nblks:
            chain += 1
            try:
                p = int.from_bytes(mem(p, ptr_size), "little")
            except gdb.MemoryError:
                ok = False
                break
        if not ok:
            ctext = "unreadable after %d" % chain
        elif chain == nfree:
            ctext = "%d ok" % chain
        else:
            ctext = "%s blocks, OSMemNFree says %d" % (
                "more than %d" % nblks if chain > nblks else str(chain), nfree)
        gdb.write("%2d  0x%08x %-16s %6d %6d %6d %6d  %s\n" % (
            i, area, cstr(m["OSMemName"])[:16], int(m["OSMemBlkSize"]), nblks, nfree,
            nblks - nfree, ctext))
    used = sum(1 for i in range(n) if addr_of(tbl[i]["OSMemAddr"]) != 0)
    gdb.write("%d of %d partition control blocks in use, %d on the free list\n" % (
        used, n, free_cbs))
