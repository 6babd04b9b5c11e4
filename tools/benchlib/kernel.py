"""The kernel's rows: the paths of the kernel benchmark image (switches, interrupts, the
tick, the timer task, fast paths), the same switch in the port's images, the tick in the
shipped images, and the checks of the kernel's performance rules on them."""

import os

from .image import BenchError, Elf, find_image
from .region import Region
from .trace import Trace, run_traced_for

KERNEL = "bench_kernel"
G_SWITCH = "Task-to-task switch"
G_IRQ = "Interrupt to task"
G_TICK = "Clock tick and timer task"
G_FAST = "Fast paths (from a task: call with its argument set-up, to return)"

KERNEL_REGIONS = [
    Region("empty", None, "marker overhead", "bm_empty_start", "bm_empty_end",
           "bm_empty_start", "bm_empty_end"),
    Region("sem_switch", G_SWITCH, "OSSemPost readies a more urgent task",
           "post call in task 30", "task 10 past its OSSemPend",
           "bm_sem_switch_start", "bm_sem_switch_end"),
    Region("sem_switch_resume", G_SWITCH, "  ... until the task resumes",
           "post call in task 30", "first instr. after PendSV",
           "bm_sem_switch_start", "resume:OS_CPU_PendSVHandler"),
    Region("tick_switch", G_SWITCH, "tick ends a more urgent task's OSTimeDly(1)",
           "SysTick handler entry", "task 10 past its OSTimeDly",
           "OS_CPU_SysTickHandler", "bm_tick_switch_end", arm="bm_tick_switch_arm"),
    Region("isr_switch", G_IRQ, "handler's OSSemPost readies a task",
           "handler entry", "task 10 past its OSSemPend",
           "bench_isr", "bm_isr_switch_end", arm="bm_isr_switch_arm"),
    Region("isr_switch_resume", G_IRQ, "  ... until the task resumes",
           "handler entry", "first instr. after PendSV",
           "bench_isr", "resume:OS_CPU_PendSVHandler", arm="bm_isr_switch_arm"),
    Region("isr_post_nowait", G_IRQ, "handler's OSSemPost, no task waits",
           "handler entry", "back in the interrupted task",
           "bench_isr_nowait", "bm_isr_nowait_back", arm="bm_isr_nowait_arm"),
    Region("tick5", G_TICK, "OSTimeTick, 5 tasks", "OSTimeTick entry", "its return",
           "OSTimeTick", "return", arm="bm_tick5_arm"),
    Region("tick5_irq", G_TICK, "whole tick interrupt, 5 tasks, no switch",
           "SysTick handler entry", "task resumes",
           "OS_CPU_SysTickHandler", "bm_tick5_back", arm="bm_tick5_arm"),
    Region("tick21", G_TICK, "OSTimeTick, 21 tasks (16 delays count down)",
           "OSTimeTick entry", "its return", "OSTimeTick", "return", arm="bm_tick21_arm"),
    Region("tick21_irq", G_TICK, "whole tick interrupt, 21 tasks, no switch",
           "SysTick handler entry", "task resumes",
           "OS_CPU_SysTickHandler", "bm_tick21_back", arm="bm_tick21_arm"),
    Region("tick21x", G_TICK, "OSTimeTick, 21 tasks, 16 delays expire",
           "OSTimeTick entry", "its return", "OSTimeTick", "return", arm="bm_tick21x_arm"),
    Region("tick100", G_TICK, "OSTimeTick, 100th tick (signals timer task)",
           "OSTimeTick entry", "its return", "OSTimeTick", "return", arm="bm_tick100_arm"),
    Region("tmr_round", G_TICK, "timer-task round, empty wheel",
           "its OSSemPend returns", "its next OSSemPend",
           "ret:OSTmr_Task:OSSemPend", "OSSemPend", arm="bm_tmr_round_arm"),
    Region("tmr_round2", G_TICK, "timer-task round, one timer expires (callback)",
           "its OSSemPend returns", "its next OSSemPend",
           "ret:OSTmr_Task:OSSemPend", "OSSemPend", arm="bm_tmr_round2_arm"),
    Region("sem_pend_fast", G_FAST, "OSSemPend, count > 0", "call", "return",
           "bm_sem_pend_fast_start", "bm_sem_pend_fast_end"),
    Region("sem_post_fast", G_FAST, "OSSemPost, no waiter", "call", "return",
           "bm_sem_post_fast_start", "bm_sem_post_fast_end"),
    Region("mem_get", G_FAST, "OSMemGet", "call", "return",
           "bm_mem_get_start", "bm_mem_get_end"),
    Region("mem_put", G_FAST, "OSMemPut", "call", "return",
           "bm_mem_put_start", "bm_mem_put_end"),
    Region("sched_lock", G_FAST, "OSSchedLock", "call", "return",
           "bm_sched_lock_start", "bm_sched_lock_end"),
    Region("sched_unlock", G_FAST, "OSSchedUnlock (no switch)", "call", "return",
           "bm_sched_lock_end", "bm_sched_unlock_end"),
]



# The port's switch benchmark image (tests/bench/port): a task posts a semaphore a more
# urgent task waits on, four times; the rounds must agree.
PORT = "bench_port"
PORT_REGIONS = [
    Region("port_switch", G_SWITCH, "the same in the port's bench image, 4 rounds",
           "OSSemPost entry", "woken task past its OSSemPend", "OSSemPost",
           "bench_port_woken", repeat=4),
    Region("port_switch_resume", G_SWITCH, "  ... until the task resumes",
           "OSSemPost entry", "first instr. after PendSV", "OSSemPost",
           "resume:OS_CPU_PendSVHandler", repeat=4),
    Region("port_switch_fpu", G_SWITCH, "  the same between two tasks that use the FPU",
           "OSSemPost entry", "woken task past its OSSemPend", "OSSemPost",
           "bench_port_woken", arm="bench_port_fpu_arm", repeat=4),
    Region("port_switch_fpu_resume", G_SWITCH, "    ... until the task resumes",
           "OSSemPost entry", "first instr. after PendSV", "OSSemPost",
           "resume:OS_CPU_PendSVHandler", arm="bench_port_fpu_arm", repeat=4),
]

# The same image with the port's stack guard (tezmo_port_guard): the switch also moves the
# memory-protection region onto the incoming task's stack.
PORT_GUARD = "bench_port_guard"
PORT_GUARD_REGIONS = [
    Region("port_switch_guard", G_SWITCH, "  ... with the stack guard (TEZMO_STACK_GUARD)",
           "OSSemPost entry", "woken task past its OSSemPend", "OSSemPost",
           "bench_port_woken", repeat=4),
    Region("port_switch_guard_resume", G_SWITCH, "  ... with the guard, until the task resumes",
           "OSSemPost entry", "first instr. after PendSV", "OSSemPost",
           "resume:OS_CPU_PendSVHandler", repeat=4),
]

# The console's benchmark image (tests/bench/console): output from a task; what matters is

SCHEDULER = ("OS_Sched", "OSCtxSw", "OS_CPU_PendSVHandler")


def constraint_checks(kernel):
    """Checks of the kernel's performance rules on the measured paths."""
    checks = []

    def add(what, ok):
        checks.append({"check": what, "ok": bool(ok)})

    for key, what in (("sem_pend_fast", "OSSemPend with a count does not schedule"),
                      ("sem_post_fast", "OSSemPost without a waiter does not schedule"),
                      ("mem_get", "OSMemGet does not schedule"),
                      ("mem_put", "OSMemPut does not schedule")):
        add(what, not any(f in kernel[key]["breakdown"] for f in SCHEDULER))
    pend = kernel["sem_switch"]["breakdown"].get("OS_CPU_PendSVHandler", 0)
    isr = kernel["isr_switch"]["breakdown"].get("OS_CPU_PendSVHandler", 0)
    add("the PendSV switch costs the same from a task and from an interrupt", pend == isr)
    exit5 = kernel["tick5_irq"]["breakdown"].get("OSIntExit")
    exit21 = kernel["tick21_irq"]["breakdown"].get("OSIntExit")
    add("choosing the next task (OSIntExit) costs the same with 5 and with 21 tasks",
        exit5 is not None and exit5 == exit21)
    return checks



# Measured in the shipped images themselves (free-running, SysTick live): the tick lands
# asynchronously, but OSTimeTick runs at interrupt level where nothing preempts it.
SHIPPED_REGIONS = {
    "scaffold": Region("tick3", G_TICK, "OSTimeTick in scaffold, 3 tasks (5th tick)",
                       "OSTimeTick entry", "its return", "OSTimeTick", "return"),
    "chroma": Region("tick4", G_TICK, "OSTimeTick in chroma, 4 tasks (5th tick)",
                     "OSTimeTick entry", "its return", "OSTimeTick", "return"),
}
SHIPPED_TICK = 5


def measure_shipped(build, workdir, runs):
    out = {}
    for name, reg in SHIPPED_REGIONS.items():
        image = find_image(build, name)
        if image is None:
            continue
        elf = Elf(image)
        res = []
        for r in range(runs):
            seconds = 0.25
            while True:  # long enough for the wanted tick, however fast the host is
                log = run_traced_for(image, workdir, "%s.%d" % (name, r), seconds)
                tr = Trace(log, elf)
                pos = tr.positions(elf.addr("OSTimeTick"))
                if len(pos) >= SHIPPED_TICK + 1 or seconds >= 16:
                    break
                os.remove(log)
                seconds *= 4
            if len(pos) < SHIPPED_TICK + 1:
                raise BenchError("%s: only %d ticks traced in %g s" % (name, len(pos), seconds))
            # Arm on the entry of the wanted tick: measure from there.
            nth = Region(reg.key, reg.group, reg.title, reg.frm, reg.to, reg.start, reg.end)
            i = pos[SHIPPED_TICK - 1]
            r = nth.measure_from(tr, i)
            r.pop("_end")
            res.append(r)
            os.remove(log)
        out[name] = (reg, res)
    return out

