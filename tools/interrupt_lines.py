"""The chip's interrupt lines by vector-table entry, read from board/interrupts.h, the list
the vector table and its handler names (NAME_Handler) are made from."""

import os
import re

INTERRUPTS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board",
                            "interrupts.h")


def interrupt_lines():
    """Vector-table entry -> the line's name (GPIOA ... TIMER0A ...)."""
    with open(INTERRUPTS_H) as f:
        return {int(entry): name for name, entry in re.findall(r"X\((\w+), (\d+)\)", f.read())}


def handler_names():
    """The handler name of every line: GPIOA_Handler ..."""
    return {name + "_Handler" for name in interrupt_lines().values()}
