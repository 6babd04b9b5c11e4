"""The timeline over a window of ticks as an SVG picture: a row per lane, a bar per
running stretch, a mark per kernel event, an arrow from each readying call to the stretch
its task then ran, and the tick boundaries."""

import math
from xml.sax.saxutils import escape

COLOURS = ["#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948", "#b07aa1",
           "#ff9da7", "#9c755f", "#bab0ac"]
LABEL_W, PLOT_W, ROW_H, TOP = 210, 900, 24, 34
GRID_US = (1000, 500, 200, 100, 50, 20, 10, 5, 2, 1)  # grid steps, the widest that gives 4 lines


def svg(tl, image, first_tick, end_tick):
    """The window from tick first_tick to end_tick (not included; fractions allowed)."""
    t0, t1 = first_tick * 1000.0, end_tick * 1000.0
    lanes = [ln for ln in sorted(tl.lanes.values(), key=lambda ln: ln.order)
             if any(tl.us(e) > t0 and tl.us(s) < t1 for s, e in ln.intervals)]
    height = TOP + ROW_H * len(lanes) + 30
    width = LABEL_W + PLOT_W + 20

    def x(us):
        return LABEL_W + (min(max(us, t0), t1) - t0) * PLOT_W / (t1 - t0)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="8" y="18" font-size="14">%s: %g to %g ms of kernel time (tick n begins '
           'at n ms)</text>' % (escape(image), first_tick, end_tick)]
    step = next(s for s in GRID_US if (t1 - t0) / s >= 4) if t1 - t0 >= 4 else 1
    t = math.ceil(t0 / step) * step
    while t <= t1:
        xx = x(t)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ccc"/>'
                   % (xx, TOP - 6, xx, height - 24))
        label = "tick %d" % (t // 1000) if t % 1000 == 0 else "+%g us" % (t % 1000)
        if t < t1:
            out.append('<text x="%.1f" y="%d" fill="#666">%s</text>' % (xx + 3, height - 10, label))
        t += step
    row = {}
    for n, lane in enumerate(lanes):
        y = TOP + n * ROW_H
        row[lane.key] = y
        colour = COLOURS[n % len(COLOURS)]
        out.append('<text x="8" y="%d">%s</text>' % (y + 15, escape(lane.name)))
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#eee"/>'
                   % (LABEL_W, y + ROW_H - 2, LABEL_W + PLOT_W, y + ROW_H - 2))
        for s, e in lane.intervals:
            a, b = tl.us(s), tl.us(e)
            if b <= t0 or a >= t1:
                continue
            out.append('<rect x="%.2f" y="%d" width="%.2f" height="%d" fill="%s">'
                       '<title>%s: %d instructions</title></rect>'
                       % (x(a), y + 3, max(x(b) - x(a), 1.0), ROW_H - 8, colour,
                          escape(lane.name), e - s))
        for at, name, _ in lane.instants:
            u = tl.us(at)
            if t0 <= u < t1:
                out.append('<path d="M%.2f %d l-3 -5 h6 z" fill="black"><title>%s</title>'
                           '</path>' % (x(u), y + 3, escape(name)))
    for src, at, dst, to in tl.flows:
        a, b = tl.us(at), tl.us(to)
        if src.key in row and dst.key in row and t0 <= a and b < t1:
            out.append('<line x1="%.2f" y1="%d" x2="%.2f" y2="%d" stroke="#c00" '
                       'stroke-width="1"/>' % (x(a), row[src.key] + 12, x(b),
                                               row[dst.key] + 12))
    out.append("</svg>")
    return "\n".join(out) + "\n"
