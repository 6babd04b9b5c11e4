"""The kernel's rows: the paths of the kernel benchmark image (switches, interrupts, the
tick, the timer task, fast paths), the same switch in the port's images, the tick in the
shipped images, and the checks of the kernel's performance rules on them."""

import os

from .image import BenchError, Elf, find_image
from .region import Region, marked_call, marker_overhead, post_switch
from .trace import Trace, run_traced_fed, run_traced_for

KERNEL = "bench_kernel"
G_SWITCH = "Task-to-task switch"
G_IRQ = "Interrupt to task"
G_TICK = "Clock tick and timer task"
G_FAST = "Fast paths (from a task: call with its argument set-up, to return)"


def tick(key, title, arm=None):
    """One OSTimeTick, from its entry to its return (armed at the marker `arm`)."""
    return Region(key, G_TICK, title, "OSTimeTick entry", "its return", "OSTimeTick", "return",
                  arm=arm)


KERNEL_REGIONS = [
    marker_overhead("empty"),
    post_switch("sem_switch", G_SWITCH, "OSSemPost readies a more urgent task", "OSSemPend",
                "sem_switch"),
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
    Region("isr_post_bare", G_IRQ, "  ... the same handler without OSIntEnter/OSIntExit",
           "handler entry", "back in the interrupted task",
           "bench_isr_bare", "bm_isr_bare_back", arm="bm_isr_bare_arm"),
    Region("pend_block_switch", G_SWITCH, "OSSemPend must wait: to the next task",
           "pend call in task 10", "first instr. after PendSV",
           "bm_pend_block_start", "resume:OS_CPU_PendSVHandler"),
    tick("tick5", "OSTimeTick, 5 tasks", arm="bm_tick5_arm"),
    Region("tick5_irq", G_TICK, "whole tick interrupt, 5 tasks, no switch",
           "SysTick handler entry", "task resumes",
           "OS_CPU_SysTickHandler", "bm_tick5_back", arm="bm_tick5_arm"),
    tick("tick21", "OSTimeTick, 21 tasks (16 delays count down)", arm="bm_tick21_arm"),
    Region("tick21_irq", G_TICK, "whole tick interrupt, 21 tasks, no switch",
           "SysTick handler entry", "task resumes",
           "OS_CPU_SysTickHandler", "bm_tick21_back", arm="bm_tick21_arm"),
    tick("tick21x", "OSTimeTick, 21 tasks, 16 delays expire", arm="bm_tick21x_arm"),
    tick("tick100", "OSTimeTick, 100th tick (signals timer task)", arm="bm_tick100_arm"),
    Region("tmr_round", G_TICK, "timer-task round, empty wheel",
           "its OSSemPend returns", "its next OSSemPend",
           "ret:OSTmr_Task:OSSemPend", "OSSemPend", arm="bm_tmr_round_arm"),
    Region("tmr_round2", G_TICK, "timer-task round, one timer expires (callback)",
           "its OSSemPend returns", "its next OSSemPend",
           "ret:OSTmr_Task:OSSemPend", "OSSemPend", arm="bm_tmr_round2_arm"),
    marked_call("sem_pend_fast", G_FAST, "OSSemPend, count > 0"),
    marked_call("sem_post_fast", G_FAST, "OSSemPost, no waiter"),
    marked_call("mem_get", G_FAST, "OSMemGet"),
    marked_call("mem_put", G_FAST, "OSMemPut"),
    marked_call("sched_lock", G_FAST, "OSSchedLock"),
    Region("sched_unlock", G_FAST, "OSSchedUnlock (no switch)", "call", "return",
           "bm_sched_lock_end", "bm_sched_unlock_end"),
]


def port_switch(key, title, resume_title, arm=None):
    """The port image's switch, four rounds: OSSemPost's entry to the woken task past its
    OSSemPend, and to the first instruction after PendSV."""
    return [Region(key, G_SWITCH, title, "OSSemPost entry", "woken task past its OSSemPend",
                   "OSSemPost", "bench_port_woken", arm=arm, repeat=4),
            Region(key + "_resume", G_SWITCH, resume_title, "OSSemPost entry",
                   "first instr. after PendSV", "OSSemPost", "resume:OS_CPU_PendSVHandler",
                   arm=arm, repeat=4)]


# The port's switch benchmark image (tests/bench/port): a task posts a semaphore a more
# urgent task waits on, four times; the rounds must agree.
PORT = "bench_port"
PORT_REGIONS = (
    port_switch("port_switch", "the same in the port's bench image, 4 rounds",
                "  ... until the task resumes") +
    port_switch("port_switch_fpu", "  the same between two tasks that use the FPU",
                "    ... until the task resumes", arm="bench_port_fpu_arm"))

# The same image with the port's stack guard (tezmo_port_guard): the switch also moves the
# memory-protection region onto the incoming task's stack.
PORT_GUARD = "bench_port_guard"
PORT_GUARD_REGIONS = port_switch("port_switch_guard",
                                 "  ... with the stack guard (TEZMO_STACK_GUARD)",
                                 "  ... with the guard, until the task resumes")


# The same image counting each task's run time (tezmo_port_runtime): the switch hook also
# reads the time base and charges the outgoing task.
PORT_RUNTIME = "bench_port_runtime"
PORT_RUNTIME_REGIONS = port_switch("port_switch_runtime",
                                   "  ... with run time per task (TEZMO_TASK_RUNTIME)",
                                   "  ... with run time, until the task resumes")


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
    "scaffold": tick("tick3", "OSTimeTick in scaffold, 3 tasks (5th tick)"),
    "chroma": tick("tick4", "OSTimeTick in chroma, 4 tasks (5th tick)"),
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


# Measured in chroma fed a line: the console's receive handler posts the semaphore its task
# waits on. From the post's entry (in the handler, for the line's first octet) to the
# task's first instruction after the switch: the latency from readied to running that
# tools/trace-image reports for this wake-up.
FED_IMAGE = "chroma"
FED_LINE = b"hello\r"
FED_REGION = Region("chroma_rx_wake", G_IRQ,
                    "chroma fed a line: the UART handler's post readies chroma_task",
                    "OSSemPost entry in the handler", "first instr. after PendSV",
                    "OSSemPost", "resume:OS_CPU_PendSVHandler", arm="ReceiveFromFifo")


def measure_fed(build, workdir, runs):
    """{image: (region, [result per run])} of the fed image, if it is built."""
    image = find_image(build, FED_IMAGE)
    if image is None:
        return {}
    elf = Elf(image)
    res = []
    for r in range(runs):
        log = run_traced_fed(image, workdir, "%s-fed.%d" % (FED_IMAGE, r), FED_LINE)
        out = FED_REGION.measure(Trace(log, elf))
        out.pop("_end", None)
        res.append(out)
        os.remove(log)
    return {FED_IMAGE: (FED_REGION, res)}
