#!/usr/bin/env python3
"""tools/trace-image on the shipped images, read back from the JSON it writes.

usage: test_trace.py PULSAR.elf CHROMA.elf HELLO_C.elf

pulsar over 3000 ticks: each blinker task runs in exactly the ticks its record gives, the
tick lane has one entry per tick 1000 us apart, and no two task stretches overlap. chroma
fed a line: the UART handler, its post, the task it readies and the task's answer come in
this order, and the latency from the post to the task running is the instruction count
that make bench measures for that path in a trace of its own. hello_c: its own timer
handler's lane is named by the chip's line and the handler (TIMER0A (TIMER0A_Handler)).
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      "..", "..", "..", "tools"))
sys.path.insert(0, TOOLS)
from benchlib.image import Elf  # noqa: E402
from benchlib.kernel import FED_LINE, FED_REGION  # noqa: E402
from benchlib.trace import Trace, run_traced_fed  # noqa: E402
from tezmo_emu import is_tickless  # noqa: E402

PULSAR = CHROMA = HELLO_C = None
TICKLESS = ("built with the tickless idle: the bench's fed run waits for ticks counted as "
            "SysTick interrupts, which most ticks there have none of")
PULSAR_TICKS = 3000
# Each blinker's priority, its start delay and its half period, in ticks (apps/blinker.cpp).
BLINKERS = {14: (0, 250), 18: (0, 500), 19: (500, 500)}


def trace(image, out, *args):
    done = subprocess.run([sys.executable, os.path.join(TOOLS, "trace-image"), "--out", out]
                          + list(args) + [image], capture_output=True, text=True, timeout=150)
    if done.returncode != 0:
        raise AssertionError("trace-image failed: %s%s" % (done.stdout, done.stderr))
    name = os.path.splitext(os.path.basename(image))[0]
    with open(os.path.join(out, name + ".json")) as f:
        return json.load(f), done.stdout


def lanes(doc):
    """tid -> lane name, and tid -> the lane's events (metadata left out)."""
    names, events = {}, {}
    for ev in doc["traceEvents"]:
        if ev["ph"] == "M":
            if ev["name"] == "thread_name":
                names[ev["tid"]] = ev["args"]["name"]
            continue
        events.setdefault(ev["tid"], []).append(ev)
    return names, events


def lane_named(names, text):
    found = [tid for tid, n in names.items() if text in n]
    if len(found) != 1:
        raise AssertionError("lanes named like %r: %r" % (text, sorted(names.values())))
    return found[0]


class Pulsar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.doc, cls.summary = trace(PULSAR, cls.dir.name, "--ticks", str(PULSAR_TICKS))
        cls.names, cls.events = lanes(cls.doc)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_blinkers_run_when_their_schedule_says(self):
        for prio, (delay, half) in BLINKERS.items():
            tid = lane_named(self.names, "(%d)" % prio)
            ran = {ev["args"]["tick"] for ev in self.events[tid] if ev["ph"] == "X"}
            want = {0} | set(range(delay or half, PULSAR_TICKS + 1, half))
            self.assertEqual(sorted(ran), sorted(want), self.names[tid])

    def test_tick_lane_has_one_entry_per_tick_1000_us_apart(self):
        ticks = [ev for ev in self.events[1] if ev["ph"] == "i"]
        self.assertEqual([ev["name"] for ev in ticks],
                         ["tick %d" % k for k in range(1, PULSAR_TICKS + 1)])
        self.assertEqual([ev["ts"] for ev in ticks],
                         [1000.0 * k for k in range(1, PULSAR_TICKS + 1)])
        systick = lane_named(self.names, "SysTick")
        starts = [ev["ts"] for ev in self.events[systick] if ev["ph"] == "X"]
        if is_tickless(PULSAR):  # the ticks slept through have no interrupt
            self.assertTrue(set(starts) <= {ev["ts"] for ev in ticks})
            self.assertLess(len(starts), PULSAR_TICKS / 10)
        else:
            self.assertEqual(starts, [ev["ts"] for ev in ticks])

    def test_no_two_task_stretches_overlap(self):
        stretches = sorted((ev["args"]["first"], ev["args"]["first"] + ev["args"]["instructions"],
                            ev["ts"], ev["ts"] + ev["dur"])
                           for tid, evs in self.events.items() if tid >= 1000
                           for ev in evs if ev["ph"] == "X")
        runs = sum(1 + PULSAR_TICKS // half for _, half in BLINKERS.values())
        self.assertGreater(len(stretches), runs)  # the blinkers' runs and the others
        for a, b in zip(stretches, stretches[1:]):
            self.assertLessEqual(a[1], b[0])
            self.assertLessEqual(a[3], b[2] + 1e-3)

    def test_summary_names_the_tasks_and_handlers(self):
        for text in ("blink_task (14)", "Tezmo Idle (63)", "SysTick", "PendSV",
                     "Longest stretch with interrupts masked"):
            self.assertIn(text, self.summary)


class Chroma(unittest.TestCase):
    def test_line_wakes_task_in_order_with_bench_latency(self):
        if is_tickless(CHROMA):
            self.skipTest(TICKLESS)
        with tempfile.TemporaryDirectory() as out:
            doc, _ = trace(CHROMA, out, "--ticks", "200", "--send", FED_LINE.decode()
                           .replace("\r", "\\r"))
            names, events = lanes(doc)
            uart = lane_named(names, "UART0")
            task = lane_named(names, "chroma_task")
            post = next(ev for ev in events[uart] if ev["name"] == "OSSemPost")
            handler = next(ev for ev in events[uart] if ev["ph"] == "X" and
                           ev["args"]["first"] <= post["args"]["instruction"] <
                           ev["args"]["first"] + ev["args"]["instructions"])
            readied = next(ev for ev in events[uart] if "readies chroma_task" in ev["name"])
            flow = [ev for evs in events.values() for ev in evs if ev["ph"] in "sf"]
            start = next(ev for ev in events[task] if ev["ph"] == "X" and
                         ev["args"]["first"] > readied["args"]["instruction"])
            sent = [ev for ev in events[uart] if ev["name"].startswith("UART0 sends")]
            answer = next(ev for ev in sent if ev["args"]["instruction"] > start["args"]["first"])
            self.assertEqual(answer["args"]["byte"], ord("h"))  # "hello" comes back
            order = [handler["args"]["first"], post["args"]["instruction"],
                     readied["args"]["instruction"], start["args"]["first"],
                     answer["args"]["instruction"]]
            self.assertEqual(order, sorted(order))
            self.assertTrue(any(ev["ph"] == "f" and ev["tid"] == task and
                                ev["ts"] == start["ts"] for ev in flow))
            latency = start["args"]["first"] - post["args"]["instruction"]
        with tempfile.TemporaryDirectory() as work:
            log = run_traced_fed(CHROMA, work, "chroma", FED_LINE)
            bench = FED_REGION.measure(Trace(log, Elf(CHROMA)))["instructions"]
        self.assertEqual(latency, bench)


class HelloC(unittest.TestCase):
    def test_own_handler_lane_named_by_line_and_function(self):
        with tempfile.TemporaryDirectory() as out:
            # The emulator's timer 0 interrupts about every 250 ticks of instruction time.
            doc, summary_text = trace(HELLO_C, out, "--ticks", "600")
        names, events = lanes(doc)
        tid = lane_named(names, "TIMER0A")
        self.assertEqual(names[tid], "TIMER0A (TIMER0A_Handler)")
        self.assertGreaterEqual(sum(ev["ph"] == "X" for ev in events[tid]), 2)
        self.assertIn("TIMER0A (TIMER0A_Handler)", summary_text)


if __name__ == "__main__":
    PULSAR, CHROMA, HELLO_C = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
