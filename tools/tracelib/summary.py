"""The printed summary of a timeline: per task its share of the CPU (of kernel time; an
idle task that sleeps is charged its sleep), how often it was
switched in, and its latency from the call that readied it to its first instruction
running; per handler how often it ran and its longest run; the longest stretch with
interrupts masked."""


def figures(tl):
    total = max(tl.us(tl.end), 1e-9)
    tasks, handlers = [], []
    for lane in sorted(tl.lanes.values(), key=lambda ln: ln.order):
        busy = sum(e - s for s, e in lane.intervals)
        time = sum(tl.us(e) - tl.us(s) for s, e in lane.intervals)
        if lane.key[0] == "task":
            lat = [to - at for at, to, _ in lane.latencies]
            tasks.append({"task": lane.name, "prio": lane.key[1], "instructions": busy,
                          "share": time / total, "runs": lane.dispatches,
                          "latency_max": max(lat) if lat else None,
                          "latency_mean": sum(lat) / len(lat) if lat else None,
                          "readied": len(lat)})
        else:
            longest = max((n for _, n in lane.runs), default=0)
            handlers.append({"handler": lane.name, "count": len(lane.runs),
                             "longest": longest, "instructions": busy})
    def stretch(m):
        length, start, where = m
        return {"longest": length, "at": start, "in": where,
                "tick": tl.tick_of(start) if start is not None else None}

    return {"instructions": tl.end, "ticks": len(tl.ticks), "tasks": tasks,
            "handlers": handlers, "masked": stretch(tl.masked),
            "masked_tasks": stretch(tl.masked_tasks)}


def text(fig, image):
    lines = ["%s: %d ticks, %d instructions" % (image, fig["ticks"], fig["instructions"]),
             "",
             "%-28s %8s %6s %13s %13s" % ("Task", "CPU", "Runs", "Latency max", "mean"),
             "%-28s %8s %6s %13s %13s" % ("", "", "", "(instr.)", "(instr.)")]
    for t in fig["tasks"]:
        lat = ("%13d %13.1f" % (t["latency_max"], t["latency_mean"])
               if t["latency_max"] is not None else "%13s %13s" % ("-", "-"))
        lines.append("%-28s %6.3f%% %6d %s" % (t["task"], 100 * t["share"], t["runs"], lat))
    lines += ["", "%-28s %7s %13s" % ("Handler", "Count", "Longest run")]
    for h in fig["handlers"]:
        lines.append("%-28s %7d %13d" % (h["handler"], h["count"], h["longest"]))
    lines.append("")
    for key, when in (("masked", ""), ("masked_tasks", " once tasks run")):
        m = fig[key]
        lines.append("Longest stretch with interrupts masked%s: %d instructions, in %s "
                     "(tick %s, instruction %s)" % (when, m["longest"], m["in"] or "-",
                                                    "-" if m["tick"] is None else m["tick"],
                                                    "-" if m["at"] is None else m["at"]))
    return "\n".join(lines)
