#!/usr/bin/env python3
"""The services target test in the emulator with its GPIO and SysTick trace: the image must
pass its own checks (semihosting exit 0), and the green LED, toggled by a periodic
software timer of 5 timer ticks, must change exactly at ticks 500, 1000, 1500, 2000 and
2500, on, off, on, off, on, and at no other time.

usage: check_services.py TT_SERVICES.elf
"""

import os
import subprocess
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")
sys.path.insert(0, os.path.normpath(TOOLS))
from tezmo_emu import is_tickless, qemu_command  # noqa: E402
import led_timeline  # noqa: E402


def main(image):
    cmd = qemu_command(image, "null", semihost=True, icount=True,
                       trace=["pl061_set_output,nvic_acknowledge_irq"])
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       errors="replace", timeout=50)
    sys.stdout.write(p.stdout)
    if p.returncode != 0:
        print("check_services: the image failed (exit %d)" % p.returncode)
        return 1
    if is_tickless(image):
        print("check_services: LED trace not checked: " + "built with the tickless idle: its ticks are not in the SysTick trace")
        return 0
    changes, ticks = led_timeline.parse(p.stderr.splitlines())
    green = [(t, lv) for t, led, lv in changes if led == "green"]
    want = [(500, 1), (1000, 0), (1500, 1), (2000, 0), (2500, 1)]
    print("green LED changes (tick, level): %s; %d ticks traced" % (green, ticks))
    if green != want:
        print("check_services: expected %s" % want)
        return 1
    others = [c for c in changes if c[1] != "green"]
    if others:
        print("check_services: other LEDs changed: %s" % others[:8])
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
