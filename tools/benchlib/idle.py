"""The idle task's rows: its entry into sleep, the tickless idle's entry (the sleep length
chosen) and its wake-up correction, and the whole tick interrupt with and without the
tickless idle; measured in scaffold and in its tickless variant (scaffold_tickless, the
same image on the port tezmo_port_tickless), both free-running with SysTick live."""

import os

from .image import BenchError, Elf, find_image
from .region import Region
from .trace import Trace, run_traced_for

G_IDLE = "Idle task (scaffold; tickless: scaffold_tickless, TEZMO_TICKLESS)"


def whole_tick(key, title):
    return Region(key, G_IDLE, title, "SysTick handler entry", "first instr. after it",
                  "OS_CPU_SysTickHandler", "resume:OS_CPU_SysTickHandler")


def sleep_entry(key, title):
    return Region(key, G_IDLE, title, "OS_CPU_IdleSleep entry", "its wfi",
                  "OS_CPU_IdleSleep", "CPU_WaitForInt")


# (image, [(region, the OSTimeTick after whose entry it is looked for)]). The whole tick is
# the one that signals the timer task in both: the tickless idle takes only such ticks
# as an interrupt in scaffold (every 100th; the statistics task's poll falls on them too).
IDLE_IMAGES = [
    ("scaffold", [
        (sleep_entry("idle_sleep", "idle's entry into sleep (wfi)"), 5),
        (whole_tick("tick_irq", "whole tick interrupt, 3 tasks (6th tick)"), 5),
        (whole_tick("tick_irq_signal", "whole tick interrupt, 3 tasks, 100th tick"), 99),
    ]),
    ("scaffold_tickless", [
        (sleep_entry("idle_sleep_tickless", "tickless entry: sleep length, SysTick set"), 2),
        (Region("tickless_wake", G_IDLE, "tickless wake-up: the ticks slept through counted",
                "OS_TicklessAnnounce entry", "its return", "OS_TicklessAnnounce", "return"), 2),
        (whole_tick("tick_irq_tickless", "whole tick interrupt, 100th tick, tickless"), 2),
    ]),
]


def measure_idle(build, workdir, runs):
    """{image: ([region, ...], [results per run])} for the images that exist."""
    out = {}
    for name, regions in IDLE_IMAGES:
        image = find_image(build, name)
        if image is None:
            continue
        elf = Elf(image)
        need = max(after for _, after in regions) + 2
        per_run = []
        for r in range(runs):
            seconds = 0.25
            while True:  # long enough for the wanted tick, however fast the host is
                log = run_traced_for(image, workdir, "%s.%d" % (name, r), seconds)
                tr = Trace(log, elf)
                pos = tr.positions(elf.addr("OSTimeTick"))
                if len(pos) >= need or seconds >= 16:
                    break
                os.remove(log)
                seconds *= 4
            if len(pos) < need:
                raise BenchError("%s: only %d ticks traced in %g s" % (name, len(pos), seconds))
            res = {}
            for reg, after in regions:
                m = reg.measure_from(tr, pos[after - 1] + 1)
                m.pop("_end")
                if reg.key.startswith("tick_irq_") and "OSTmrSignal" not in m["breakdown"]:
                    raise BenchError("%s: %s is not a tick that signals the timer task"
                                     % (name, reg.key))
                res[reg.key] = m
            per_run.append(res)
            os.remove(log)
        out[name] = ([reg for reg, _ in regions], per_run)
    return out


def idle_rows(idle):
    return [(reg, per_run[0][reg.key], name) for name, (regions, per_run) in idle.items()
            for reg in regions]


def idle_agree(idle):
    return all(all(r == per_run[0] for r in per_run[1:]) for _, per_run in idle.values())


def idle_checks(idle):
    """The tickless idle costs the tick path nothing: the same whole tick in both images."""
    if "scaffold" not in idle or "scaffold_tickless" not in idle:
        return []
    off = idle["scaffold"][1][0]["tick_irq_signal"]["instructions"]
    on = idle["scaffold_tickless"][1][0]["tick_irq_tickless"]["instructions"]
    return [{"check": "the tick costs the same with and without the tickless idle",
             "ok": off == on}]
