"""The services' rows: queue, flag and timer paths of the services benchmark image, and the
checks of their performance rules."""

from .kernel import SCHEDULER
from .region import Region

# The services' benchmark image (tests/bench/services): queue, flag and timer paths, with
# the semaphore switch repeated in the same image as the reference of the queue's.
SERVICES = "bench_services"
G_SVC = "Message queues, event flags, timers (from a task: call with its argument set-up, to return)"
SERVICES_REGIONS = [
    Region("svc_empty", None, "marker overhead", "bm_empty_start", "bm_empty_end",
           "bm_empty_start", "bm_empty_end"),
    Region("svc_sem_switch", G_SVC, "OSSemPost readies a more urgent task (reference)",
           "post call in task 30", "task 10 past its OSSemPend",
           "bm_sem_ref_start", "bm_sem_ref_end"),
    Region("q_switch", G_SVC, "OSQPost readies a more urgent task",
           "post call in task 30", "task 10 past its OSQPend",
           "bm_q_switch_start", "bm_q_switch_end"),
    Region("flag_wake", G_SVC, "OSFlagPost readies its one waiter (consuming)",
           "post call in task 30", "task 10 past its OSFlagPend",
           "bm_flag_wake_start", "bm_flag_wake_end"),
    Region("q_post_fast", G_SVC, "OSQPost, no waiter", "call", "return",
           "bm_q_post_fast_start", "bm_q_post_fast_end"),
    Region("q_accept_fast", G_SVC, "OSQAccept, a message held", "call", "return",
           "bm_q_accept_fast_start", "bm_q_accept_fast_end"),
    Region("q_pend_fast", G_SVC, "OSQPend, a message held", "call", "return",
           "bm_q_pend_fast_start", "bm_q_pend_fast_end"),
    Region("flag_post_fast", G_SVC, "OSFlagPost, no waiter", "call", "return",
           "bm_flag_post_fast_start", "bm_flag_post_fast_end"),
    Region("flag_accept_fast", G_SVC, "OSFlagAccept, met", "call", "return",
           "bm_flag_accept_fast_start", "bm_flag_accept_fast_end"),
    Region("tmr_start", G_SVC, "OSTmrStart of a stopped timer", "call", "return",
           "bm_tmr_start_start", "bm_tmr_start_end"),
    Region("tmr_stop", G_SVC, "OSTmrStop of a running timer", "call", "return",
           "bm_tmr_stop_start", "bm_tmr_stop_end"),
]
# The queue post that readies a task may cost this much more than the semaphore's.
Q_SWITCH_MARGIN = 10


def services_checks(svc):
    """Checks of the services' rules on their measured paths."""
    if not svc:
        return []
    checks = []
    for key, what in (("q_post_fast", "OSQPost without a waiter does not schedule"),
                      ("q_accept_fast", "OSQAccept does not schedule"),
                      ("q_pend_fast", "OSQPend with a message does not schedule"),
                      ("flag_post_fast", "OSFlagPost without a waiter does not schedule")):
        checks.append({"check": what,
                       "ok": not any(f in svc[key]["breakdown"] for f in SCHEDULER)})
    q, sem = svc["q_switch"]["instructions"], svc["svc_sem_switch"]["instructions"]
    checks.append({"check": "OSQPost readying a task costs at most %d instructions more than "
                            "OSSemPost (%d vs %d)" % (Q_SWITCH_MARGIN, q, sem),
                   "ok": q <= sem + Q_SWITCH_MARGIN})
    return checks
