#!/usr/bin/env python3
"""Every public header compiles alone as C11 and as C++20 for the board, and both languages
see the same constants and the same layouts.

usage: check_headers.py TEZMO_ROOT [--cc CC] [--cxx CXX] [--gdb GDB]

The public headers are every .h of cpu/, port/, kernel/, lib/, console/ and board/ but the
internal ones listed in INTERNAL, so a new header is checked without editing this file.
For each header:
- it compiles alone, as the whole translation unit, in C (-std=c11 -pedantic -Werror) and
  in C++ (-std=c++20 -pedantic -Werror), with the firmware's warnings;
- every constant it defines (an object-like macro whose value is an expression, or an
  `inline constexpr` variable) exists in both languages with the same value and size: a
  probe object of each language stores value and sizeof of each, read back from the ELF;
- every struct and union it defines for C has the same fields at the same offsets with the
  same sizes in C++ (gdb's `ptype/o` of each probe object, compared line by line); types
  C does not see (C++ helpers under __cplusplus) are not compared.
Exit code 0 when everything holds; each difference is printed.
"""

import argparse
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

DIRS = ("cpu", "port", "kernel", "lib", "console", "board")
# The kernel's and the layers' own headers: not for applications, C++ only.
INTERNAL = {"os_kernel.h", "os_hot.h", "os_tickless.h", "os_mutex_prio.h", "os_task_del.h",
            "periph_regs.h", "lib_mem_word.h", "cpu_reg.h", "os_cpu_frame.h"}
TARGET = ["-mcpu=cortex-m4", "-mthumb", "-mfloat-abi=soft", "-DTEZMO_BOARD=1"]
WARN = ["-Wall", "-Wextra", "-Werror", "-Wshadow", "-Wundef", "-pedantic"]
C_FLAGS = ["-std=c11"] + WARN + TARGET
CXX_FLAGS = ["-std=c++20", "-fno-exceptions", "-fno-rtti"] + WARN + TARGET
DEBUG = ["-g", "-fno-eliminate-unused-debug-types", "-O0"]
# Constants that are pointers (an object converting to one in C++): present in both
# languages as that pointer type; their value is no integer to compare.
POINTERS = {"OS_TCB_PLACEHOLDER": "OS_TCB *"}

MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)[ \t]+(\S.*)$", re.M)
CONSTEXPR = re.compile(r"\binline\s+constexpr\s+[\w:]+\s+([A-Za-z_]\w*)\s*(?:=|\{)")
RECORD = re.compile(r"\b(struct|union)\s+([A-Za-z_]\w*)\s*\{")
NAMESPACE = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)\s*\{")


def public_headers(root):
    found = []
    for d in DIRS:
        for path in sorted(glob.glob(os.path.join(root, d, "*.h"))):
            if os.path.basename(path) not in INTERNAL:
                found.append(path)
    return found


def constants(text):
    """Names of the constants a header defines, in either language."""
    names = set()
    for name, value in MACRO.findall(text):
        if re.match(r"[-~(0-9]", value.strip()):
            names.add(name)
    names |= set(CONSTEXPR.findall(text))
    return sorted(names)


class Elf:
    """Just enough of a 32-bit little-endian relocatable object: its symbols' bytes."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = d = f.read()
        shoff, = struct.unpack_from("<I", d, 0x20)
        shentsize, shnum, _ = struct.unpack_from("<HHH", d, 0x2E)
        self.sections = [struct.unpack_from("<IIIIIIIIII", d, shoff + i * shentsize)
                         for i in range(shnum)]
        self.symbols = {}
        for sec in self.sections:
            if sec[1] != 2:  # SHT_SYMTAB
                continue
            strtab = self.sections[sec[6]]
            for off in range(sec[4], sec[4] + sec[5], 16):
                name, value, size, _, _, shndx = struct.unpack_from("<IIIBBH", d, off)
                end = d.index(b"\0", strtab[4] + name)
                self.symbols[d[strtab[4] + name:end].decode()] = (value, size, shndx)

    def u64(self, name):
        value, _, shndx = self.symbols[name]
        return struct.unpack_from("<Q", self.data, self.sections[shndx][4] + value)[0]


def compile_tu(compiler, flags, includes, source, obj, suffix):
    src = obj[:-2] + suffix
    with open(src, "w") as f:
        f.write(source)
    out = subprocess.run([compiler] + flags + includes + ["-c", src, "-o", obj],
                         capture_output=True, text=True)
    return out.returncode == 0, out.stderr


def probe_source(header, names, cxx):
    lines = ['#include "%s"' % os.path.basename(header)]
    with open(header) as f:
        for ns in sorted(set(NAMESPACE.findall(f.read()))):
            if cxx:
                lines.append("using namespace %s;" % ns)
    lines.append('#ifdef __cplusplus\nextern "C" {\n#endif')
    for n in names:
        if n in POINTERS:
            lines.append("void *tz_p_%s(void) { return (%s)(%s); }" % (n, POINTERS[n], n))
            continue
        lines.append("extern const unsigned long long tz_v_%s;" % n)
        lines.append("__attribute__((used)) const unsigned long long tz_v_%s = "
                     "(unsigned long long)(%s);" % (n, n))
        lines.append("extern const unsigned long long tz_s_%s;" % n)
        lines.append("__attribute__((used)) const unsigned long long tz_s_%s = sizeof(%s);"
                     % (n, n))
    lines.append('#ifdef __cplusplus\n}\n#endif')
    return "\n".join(lines) + "\n"


def layouts(gdb, obj, records):
    if not records:
        return {}
    args = [gdb, "-q", "-nx", "-batch", obj]
    for kind, name in records:
        args += ["-ex", "echo ==%s %s==\\n" % (kind, name), "-ex", "ptype/o %s %s" % (kind, name)]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    found = {}
    parts = re.split(r"^==(\w+ \w+)==$", out, flags=re.M)
    for key, body in zip(parts[1::2], parts[2::2]):
        body = re.sub(r"\b_Bool\b", "bool", body)
        found[key] = [line.rstrip() for line in body.strip().splitlines()]
    return found


def main(argv):
    ap = argparse.ArgumentParser(prog="check_headers.py", description=__doc__.split("\n")[0])
    ap.add_argument("root")
    ap.add_argument("--cc", default="arm-none-eabi-gcc")
    ap.add_argument("--cxx", default="arm-none-eabi-g++")
    ap.add_argument("--gdb", default="gdb-multiarch")
    args = ap.parse_args(argv)
    includes = ["-I" + os.path.join(args.root, d) for d in DIRS]
    headers = public_headers(args.root)
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for header in headers:
            base = os.path.basename(header)
            stem = os.path.join(tmp, base[:-2])
            with open(header) as f:
                text = f.read()
            alone = '#include "%s"\n' % base
            ok_c, err = compile_tu(args.cc, C_FLAGS, includes, alone, stem + "_alone_c.o", ".c")
            if not ok_c:
                problems.append("%s does not compile alone as C11:\n%s" % (base, err))
            ok_cxx, err = compile_tu(args.cxx, CXX_FLAGS, includes, alone, stem + "_alone_cxx.o",
                                     ".cpp")
            if not ok_cxx:
                problems.append("%s does not compile alone as C++20:\n%s" % (base, err))
            if not (ok_c and ok_cxx):
                continue
            names = constants(text)
            objs = {}
            for lang, compiler, flags, suffix in (("C", args.cc, C_FLAGS, ".c"),
                                                  ("C++", args.cxx, CXX_FLAGS, ".cpp")):
                obj = "%s_probe_%s.o" % (stem, "c" if lang == "C" else "cxx")
                ok, err = compile_tu(compiler, flags + DEBUG, includes,
                                     probe_source(header, names, lang == "C++"), obj, suffix)
                if not ok:
                    problems.append("%s: a constant is missing or not a constant in %s (each "
                                    "inline constexpr needs a C macro of the same name and value "
                                    "in the block's #else branch):\n%s" % (base, lang, err))
                    break
                objs[lang] = obj
            if len(objs) != 2:
                continue
            c, cxx = Elf(objs["C"]), Elf(objs["C++"])
            for n in names:
                if n in POINTERS:
                    continue
                for kind in ("v", "s"):
                    sym = "tz_%s_%s" % (kind, n)
                    if c.u64(sym) != cxx.u64(sym):
                        problems.append("%s: %s of %s is %d in C, %d in C++" % (
                            base, "value" if kind == "v" else "size", n, c.u64(sym), cxx.u64(sym)))
            records = sorted(set(RECORD.findall(text)))
            lc, lx = layouts(args.gdb, objs["C"], records), layouts(args.gdb, objs["C++"], records)
            for kind, name in records:
                key = "%s %s" % (kind, name)
                if key not in lc or not lc[key] or "No struct type" in lc[key][0]:
                    continue  # a C++ helper type (defined under __cplusplus)
                if lc.get(key) != lx.get(key):
                    problems.append("%s: %s is laid out differently:\nC:\n%s\nC++:\n%s" % (
                        base, key, "\n".join(lc.get(key, ["?"])), "\n".join(lx.get(key, ["?"]))))
            print("%-18s C11 and C++20 alone; %3d constants, %2d records agree" % (
                base, len(names), len(records)))
    for p in problems:
        print("FAIL " + p)
    print("%d public headers, %d problems" % (len(headers), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
