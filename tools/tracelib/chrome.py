"""The timeline as trace-event JSON, the format the Perfetto and Chrome trace viewers
open: one lane (thread) per task and per handler, and one for the ticks; a complete event
per running stretch, instant events for the kernel's events, a flow from each readying
call to the stretch its task then ran; time stamps in microseconds of kernel time, exact
instruction counts in the arguments."""

import json

PID = 1
TICK_TID = 1


def tid_of(lane):
    kind, n = lane.key
    return 100 + n if kind == "handler" else 1000 + n


def events(tl, image):
    us = tl.us
    out = [{"ph": "M", "name": "process_name", "pid": PID, "args": {"name": image}},
           {"ph": "M", "name": "thread_name", "pid": PID, "tid": TICK_TID,
            "args": {"name": "ticks"}},
           {"ph": "M", "name": "thread_sort_index", "pid": PID, "tid": TICK_TID,
            "args": {"sort_index": 0}}]
    for k, i in enumerate(tl.ticks, start=1):  # tick k begins at k x 1000 us by definition
        out.append({"ph": "i", "s": "t", "name": "tick %d" % k, "pid": PID, "tid": TICK_TID,
                    "ts": 1000.0 * k, "args": {"instruction": i}})
    for lane in sorted(tl.lanes.values(), key=lambda ln: ln.order):
        tid = tid_of(lane)
        out.append({"ph": "M", "name": "thread_name", "pid": PID, "tid": tid,
                    "args": {"name": lane.name}})
        out.append({"ph": "M", "name": "thread_sort_index", "pid": PID, "tid": tid,
                    "args": {"sort_index": lane.order + 1}})
        for start, end in lane.intervals:
            t0 = us(start)
            out.append({"ph": "X", "name": lane.name, "pid": PID, "tid": tid,
                        "ts": round(t0, 3), "dur": round(us(end) - t0, 3),
                        "args": {"instructions": end - start, "first": start,
                                 "tick": tl.tick_of(start)}})
        for at, name, args in lane.instants:
            if name == "readies":  # named once the task's name is known
                name = "%s readies %s" % (args["call"], tl.lanes[("task", args["task"])].name)
            out.append({"ph": "i", "s": "t", "name": name, "pid": PID, "tid": tid,
                        "ts": round(us(at), 3), "args": dict(args, instruction=at)})
    for n, (src, at, dst, to) in enumerate(tl.flows, start=1):
        common = {"name": "readies", "cat": "kernel", "id": n, "pid": PID}
        out.append(dict(common, ph="s", tid=tid_of(src), ts=round(us(at), 3)))
        out.append(dict(common, ph="f", bp="e", tid=tid_of(dst), ts=round(us(to), 3)))
    uart = {"tx": "UART0 sends", "rx": "UART0 receives"}
    for at, kind, byte in tl.uart:
        out.append({"ph": "i", "s": "t", "name": "%s %r" % (uart[kind], chr(byte)),
                    "pid": PID, "tid": tid_of_uart(tl), "ts": round(us(at), 3),
                    "args": {"byte": byte, "instruction": at}})
    return out


def tid_of_uart(tl):
    lane = tl.lanes.get(("handler", 21))
    return tid_of(lane) if lane else TICK_TID


def write(path, tl, image, summary):
    doc = {"traceEvents": events(tl, image), "displayTimeUnit": "ms",
           "otherData": {"image": image, "ticks": len(tl.ticks), "instructions": tl.end,
                         "summary": summary}}
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))
