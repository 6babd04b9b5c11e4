"""A benchmark image read from its ELF file: symbols, function ranges, instruction sizes
and the instructions that mask or unmask interrupts (nm and objdump); finding an image in
the build tree."""

import bisect
import os
import re
import subprocess

NM = os.environ.get("TEZMO_NM", "arm-none-eabi-nm")
OBJDUMP = os.environ.get("TEZMO_OBJDUMP", "arm-none-eabi-objdump")


class BenchError(Exception):
    pass


class Elf:
    def __init__(self, path):
        self.path = path
        self.sym = {}        # name -> address (Thumb bit cleared)
        funcs = []           # (start, end, name)
        out = subprocess.run([NM, "-S", "-C", "--defined-only", path], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split(None, 3)
            if len(parts) < 3:
                continue
            if len(parts[1]) == 1:  # no size: address, kind, name
                addr, kind = parts[0], parts[1]
                name = line.split(None, 2)[2]
                size = None
            elif len(parts) == 4:
                addr, size, kind, name = parts
            else:
                continue
            a = int(addr, 16) & ~1
            self.sym.setdefault(name, a)
            if size is not None and kind in "tTwW":
                funcs.append((a, a + int(size, 16), name))
        funcs.sort()
        self._fstart = [f[0] for f in funcs]
        self._funcs = funcs
        self.insn_size = {}  # address -> bytes
        self.insn_text = {}  # address -> "mnemonic operands"
        self.mask_kind = {}  # address -> "mask" | "unmask" | "save" | "restore"
        dis = subprocess.run([OBJDUMP, "-d", path], check=True, capture_output=True,
                             text=True).stdout
        line_re = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")
        for line in dis.splitlines():
            m = line_re.match(line)
            if not m:
                continue
            a = int(m.group(1), 16)
            raw = m.group(2).replace(" ", "")
            text = m.group(3).split("@")[0].strip()
            self.insn_size[a] = len(raw) // 2
            self.insn_text[a] = text
            t = re.sub(r"\s+", " ", text).lower()
            if t.startswith("cpsid") and "i" in t.split(" ", 1)[-1]:
                self.mask_kind[a] = "mask"
            elif t.startswith("cpsie") and "i" in t.split(" ", 1)[-1]:
                self.mask_kind[a] = "unmask"
            elif re.match(r"^mrs \w+, primask$", t):
                self.mask_kind[a] = "save"
            elif re.match(r"^msr primask, \w+$", t):
                self.mask_kind[a] = "restore"

    def addr(self, name):
        if name not in self.sym:
            raise BenchError("%s: no symbol %s" % (os.path.basename(self.path), name))
        return self.sym[name]

    def func_range(self, name):
        for a, b, n in self._funcs:
            if n == name:
                return a, b
        raise BenchError("%s: no function %s" % (os.path.basename(self.path), name))

    def func_at(self, pc):
        i = bisect.bisect_right(self._fstart, pc) - 1
        if i >= 0 and self._funcs[i][0] <= pc < self._funcs[i][1]:
            return self._funcs[i][2]
        return "?"

    def call_return(self, func, callee):
        """Address right after the first call to `callee` inside `func`."""
        a, b = self.func_range(func)
        target = "<%s>" % callee
        for addr in sorted(x for x in self.insn_text if a <= x < b):
            t = self.insn_text[addr]
            if t.startswith("bl") and target in t:
                return addr + self.insn_size[addr]
        raise BenchError("%s: no call to %s in %s" % (os.path.basename(self.path), callee, func))


def find_image(build, name):
    # The shallowest match: the tree's own image, not a copy that a test built deeper down
    # (the own-repository test builds a whole clone inside the build tree).
    found = None
    for dirpath, _, files in os.walk(build):
        if name + ".elf" in files:
            path = os.path.join(dirpath, name + ".elf")
            if found is None or path.count(os.sep) < found.count(os.sep):
                found = path
    return found
