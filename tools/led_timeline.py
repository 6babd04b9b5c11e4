#!/usr/bin/env python3
"""Decodes the emulator's GPIO and SysTick trace into the board's LED changes, per tick.

usage: led_timeline.py [--all] [--ticks exception|reload] [--port X=DEVICE ...] [FILE]

Reads qemu trace lines (events pl061_set_output, and nvic_acknowledge_irq or
systick_timer_tick) from FILE or standard input as they arrive and prints one line per LED
change:

    tick 0: yellow on
    tick 250: yellow off
    tick 500: blue off
    tick 500: red on

"tick N": the change happened after the N-th SysTick interrupt and before the next one, so N
is the kernel's OSTime. Ticks are counted (--ticks):
  exception  SysTick exceptions taken (nvic_acknowledge_irq, IRQ 15), the default: exact in
             real time too, where the emulator can fold several timer periods into one
  reload     SysTick timer reloads (systick_timer_tick); the same count under -icount
Lines that are not GPIO, NVIC or SysTick trace events (emulator messages) are passed through
to standard error unchanged. --all also prints changes of GPIO pins that carry no LED.

    tools/run-image --terminal --trace pl061_set_output,nvic_acknowledge_irq IMAGE.elf \\
        2> >(tools/led_timeline.py)

As a module: parse(lines) returns the LED changes as (tick, led, level) tuples and the number
of ticks seen (parse(lines, ticks="reload") counts timer reloads); levels_per_tick() turns them into every LED's level after each tick.
"""

import argparse
import os
import re
import sys

# The board's LEDs: (GPIO port, pin) -> name.
LEDS = {("F", 1): "red", ("F", 2): "blue", ("F", 3): "green", ("D", 2): "yellow"}

# The emulator's GPIO devices (machine lm3s6965evb, qemu 7.2), created in port order A..G.
DEVICES = {"/machine/unattached/device[%d]" % (8 + i): port for i, port in enumerate("ABCDEFG")}

SET_OUTPUT = re.compile(r"pl061_set_output (\S+) setting output (\d+) to (\d+)")
TICK = re.compile(r"systick_timer_tick\b")
TICK_EXCEPTION = re.compile(r"nvic_acknowledge_irq .*IRQ: 15 now active")
TICK_SOURCES = {"reload": TICK, "exception": TICK_EXCEPTION}
OTHER_TRACE = re.compile(r"(?:\d+@[\d.]+:)?(pl061|systick|nvic)_\w+ ")


class Decoder:
    """Turns trace lines into LED changes, one line at a time."""

    def __init__(self, devices=None, all_pins=False, ticks="exception"):
        self.devices = dict(DEVICES if devices is None else devices)
        self.tick_re = TICK_SOURCES[ticks]
        self.all_pins = all_pins
        self.ticks = 0

    def feed(self, line):
        """Returns ("change", (tick, name, level)), ("tick", n), ("trace", None) for other
        GPIO/SysTick events, or ("other", line) for a line that is not one of them."""
        m = SET_OUTPUT.search(line)
        if m:
            device, pin, level = m.group(1), int(m.group(2)), int(m.group(3))
            port = self.devices.get(device)
            name = LEDS.get((port, pin))
            if name is None:
                if not self.all_pins:
                    return ("trace", None)
                name = "GPIO %s%d" % (port, pin) if port else "%s pin %d" % (device, pin)
            return ("change", (self.ticks, name, level))
        if self.tick_re.search(line):
            self.ticks += 1
            return ("tick", self.ticks)
        if OTHER_TRACE.match(line):
            return ("trace", None)
        return ("other", line)


def parse(lines, devices=None, ticks="exception"):
    """All LED changes in LINES as (tick, led, level), and the number of ticks seen."""
    dec = Decoder(devices, ticks=ticks)
    changes = []
    for line in lines:
        kind, value = dec.feed(line)
        if kind == "change":
            changes.append(value)
    return changes, dec.ticks


def levels_per_tick(changes, ticks, leds=("red", "green", "blue", "yellow")):
    """{led: [level after tick 0, after tick 1, ..., after tick TICKS]}; every LED starts at 0.
    Several changes within one tick leave the last level."""
    out = {}
    for led in leds:
        level, series, i = 0, [], 0
        mine = [(t, lv) for t, name, lv in changes if name == led]
        for t in range(ticks + 1):
            while i < len(mine) and mine[i][0] <= t:
                level = mine[i][1]
                i += 1
            series.append(level)
        out[led] = series
    return out


def main(argv):
    ap = argparse.ArgumentParser(prog="led_timeline.py",
                                 description=__doc__.split("\n")[0])
    ap.add_argument("--all", action="store_true", help="also show non-LED GPIO pins")
    ap.add_argument("--port", action="append", default=[], metavar="X=DEVICE",
                    help="GPIO port letter of an emulator device id (overrides the default map)")
    ap.add_argument("--ticks", choices=sorted(TICK_SOURCES), default="exception",
                    help="what counts as a tick (default: SysTick exceptions taken)")
    ap.add_argument("file", nargs="?")
    args = ap.parse_args(argv)
    devices = dict(DEVICES)
    for mapping in args.port:
        port, _, device = mapping.partition("=")
        if len(port) != 1 or not device:
            ap.error("--port wants X=DEVICE, e.g. F=/machine/unattached/device[13]")
        devices = {d: p for d, p in devices.items() if p != port.upper()}
        devices[device] = port.upper()
    dec = Decoder(devices, args.all, args.ticks)
    src = open(args.file, errors="replace") if args.file else sys.stdin
    try:
        for line in src:
            kind, value = dec.feed(line)
            if kind == "change":
                tick, name, level = value
                print("tick %d: %s %s" % (tick, name, "on" if level else "off"), flush=True)
            elif kind == "other":
                sys.stderr.write(value)
                sys.stderr.flush()
    except KeyboardInterrupt:
        pass
    except BrokenPipeError:  # the reader went away (e.g. | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    finally:
        if src is not sys.stdin:
            src.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
