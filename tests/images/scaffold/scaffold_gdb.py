# gdb side of the scaffold image test (gdb-multiarch -batch -x this-file IMAGE.elf).
# Connects to the emulator's gdb stub, runs the image to each tick count N in TEZMO_STOPS
# and prints one line
# "TEZMO-STOPS <json>" with what it found at every stop. Breakpoints on every fault and
# spurious-interrupt handler end the run early, with the handler named in the result.
#
# The stop for tick N (a multiple of 100) is the call of OSTmrSignal from the tick hook
# during tick N, before OSTime counts it (OSTime = N - 1). Stopping there, every 100th
# tick, rather than at every tick matters: each time the emulator halts for gdb, its
# virtual clock warps to the next timer deadline when it resumes, so a stop (even one
# gdb resumes at once because a condition is false) makes the next tick come at once. A
# breakpoint hit on every tick would starve the tasks; one per 100 ticks barely shows.
# Breakpoints go on the addresses in TEZMO_ADDRS ("name=hex,..."), taken from the
# image's symbol table: a weak declaration elsewhere can make gdb pick a wrong location
# for a name.
import json
import os
import time

import gdb

FAULT_HANDLERS = ["App_NMI_ISR", "App_Fault_ISR", "App_MemFault_ISR", "App_BusFault_ISR",
                  "App_UsageFault_ISR", "App_Spurious_ISR"]
MAX_TASKS = 64


def connect(port):
    deadline = time.monotonic() + 10.0
    while True:
        try:
            gdb.execute("target remote :%d" % port, to_string=True)
            return
        except gdb.error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def value(expr):
    return int(gdb.parse_and_eval(expr))


def c_string(ptr, limit=64):
    addr = int(ptr)
    if addr == 0:
        return None
    data = bytes(gdb.selected_inferior().read_memory(addr, limit))
    return data.split(b"\0", 1)[0].decode("latin-1")


def tasks():
    out = []
    p = gdb.parse_and_eval("OSTCBList")
    while int(p) != 0 and len(out) < MAX_TASKS:
        out.append({"prio": int(p["OSTCBPrio"]), "name": c_string(p["OSTCBTaskName"])})
        p = p["OSTCBNext"]
    return out


def snapshot():
    frame = gdb.selected_frame()
    return {
        "pc": value("$pc"),
        "function": frame.name(),
        "OSTime": value("OSTime"),
        "OSTmrTime": value("OSTmrTime"),
        "OSTmrCtr": value("OSTmrCtr"),
        "OSRunning": value("OSRunning"),
        "OSTaskCtr": value("OSTaskCtr"),
        "OSIntNesting": value("OSIntNesting"),
        "tasks": tasks(),
    }


def main():
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    connect(int(os.environ["TEZMO_GDB_PORT"]))
    addrs = dict(item.split("=") for item in os.environ["TEZMO_ADDRS"].split(","))
    for name in FAULT_HANDLERS:
        gdb.Breakpoint("*0x%s" % addrs[name], internal=True)
    stops = []
    for n in [int(x) for x in os.environ["TEZMO_STOPS"].split(",")]:
        bp = gdb.Breakpoint("*0x%s" % addrs["OSTmrSignal"], internal=True)
        bp.condition = "OSTime + 1 >= %d" % n
        gdb.execute("continue", to_string=True)
        bp.delete()
        snap = snapshot()
        snap["target"] = n
        stops.append(snap)
        if snap["function"] in FAULT_HANDLERS:
            break
    print("TEZMO-STOPS " + json.dumps(stops))


try:
    main()
except Exception as e:  # reported to the test, which fails on a missing result
    print("TEZMO-ERROR %s" % e)
