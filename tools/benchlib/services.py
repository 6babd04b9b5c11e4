"""The services' rows: queue, flag, timer, mutex and task-resume paths of the services
benchmark image, and the checks of their performance rules."""

from .kernel import SCHEDULER
from .region import Region, marked_call, marker_overhead, post_switch

# The services' benchmark image (tests/bench/services): queue, flag, timer, mutex and
# task-resume paths, with the semaphore switch repeated in the same image as the reference
# of the queue's.
SERVICES = "bench_services"
G_SVC = ("Message queues, event flags, timers, mutexes, task resume (from a task: call with its "
         "argument set-up, to return)")
SERVICES_REGIONS = [
    marker_overhead("svc_empty"),
    post_switch("svc_sem_switch", G_SVC, "OSSemPost readies a more urgent task (reference)",
                "OSSemPend", "sem_ref"),
    post_switch("q_switch", G_SVC, "OSQPost readies a more urgent task", "OSQPend", "q_switch"),
    post_switch("flag_wake", G_SVC, "OSFlagPost readies its one waiter (consuming)",
                "OSFlagPend", "flag_wake"),
    Region("flag_post_8", G_SVC, "OSFlagPost readies its eight waiters (one bit each)",
           "post call in task 30", "task 20 past its OSFlagPend",
           "bm_flag_post_8_start", "bm_flag_post_8_end"),
    Region("sem_del_switch", G_SVC, "OSSemDel readies a more urgent waiter",
           "del call in task 30", "first instr. after PendSV",
           "bm_sem_del_start", "resume:OS_CPU_PendSVHandler"),
    marked_call("q_post_fast", G_SVC, "OSQPost, no waiter"),
    marked_call("q_accept_fast", G_SVC, "OSQAccept, a message held"),
    marked_call("q_pend_fast", G_SVC, "OSQPend, a message held"),
    marked_call("flag_post_fast", G_SVC, "OSFlagPost, no waiter"),
    marked_call("flag_accept_fast", G_SVC, "OSFlagAccept, met"),
    marked_call("tmr_start", G_SVC, "OSTmrStart of a stopped timer"),
    marked_call("tmr_stop", G_SVC, "OSTmrStop of a running timer"),
    marked_call("mutex_pend_fast", G_SVC, "OSMutexPend, the mutex free"),
    marked_call("mutex_post_fast", G_SVC, "OSMutexPost, no waiter"),
    Region("mutex_switch", G_SVC, "OSMutexPend raises owner, post hands over",
           "pend in task 10", "task 10 past its OSMutexPend",
           "bm_mutex_switch_start", "bm_mutex_switch_end"),
    Region("task_resume_switch", G_SVC, "OSTaskResume readies a more urgent task",
           "resume call in task 30", "task 10 past OSTaskSuspend",
           "bm_task_resume_start", "bm_task_resume_end"),
]
# The queue post that readies a task may cost this much more than the semaphore's.
Q_SWITCH_MARGIN = 10
# An uncontended mutex pend or post may cost this much more than the semaphore's fast path
# (the kernel image's sem_pend_fast, sem_post_fast): both are inline in the caller.
MUTEX_FAST_MARGIN = 6


def services_checks(svc, kernel):
    """Checks of the services' rules on their measured paths."""
    if not svc:
        return []
    checks = []
    for key, what in (("q_post_fast", "OSQPost without a waiter does not schedule"),
                      ("q_accept_fast", "OSQAccept does not schedule"),
                      ("q_pend_fast", "OSQPend with a message does not schedule"),
                      ("flag_post_fast", "OSFlagPost without a waiter does not schedule"),
                      ("mutex_pend_fast", "OSMutexPend of a free mutex does not schedule"),
                      ("mutex_post_fast", "OSMutexPost without a waiter does not schedule")):
        checks.append({"check": what,
                       "ok": not any(f in svc[key]["breakdown"] for f in SCHEDULER)})
    q, sem = svc["q_switch"]["instructions"], svc["svc_sem_switch"]["instructions"]
    checks.append({"check": "OSQPost readying a task costs at most %d instructions more than "
                            "OSSemPost (%d vs %d)" % (Q_SWITCH_MARGIN, q, sem),
                   "ok": q <= sem + Q_SWITCH_MARGIN})
    for mkey, skey, what in (("mutex_pend_fast", "sem_pend_fast", "OSMutexPend"),
                             ("mutex_post_fast", "sem_post_fast", "OSMutexPost")):
        m, s = svc[mkey]["instructions"], kernel[skey]["instructions"]
        checks.append({"check": "%s uncontended costs at most %d instructions more than the "
                                "semaphore's fast path (%d vs %d)" % (what, MUTEX_FAST_MARGIN, m, s),
                       "ok": m <= s + MUTEX_FAST_MARGIN})
    return checks
