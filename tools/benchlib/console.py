"""The console's rows: output from a task in the console benchmark image, and the check
that interrupts stay masked only briefly while a long call queues its octets."""

from .region import marked_call, measure_image, runs_agree
from .report import fmt_table

# The console's benchmark image (tests/bench/console): output from a task; what matters is
# how long interrupts stay masked while a long call queues its octets.
CONSOLE = "bench_console"
G_CONSOLE = "Console output (from a task: call to return)"
CONSOLE_REGIONS = [
    marked_call("con_write_1k", G_CONSOLE, "UARTwrite of 1024 octets (1023 fit the ring)",
                "con_write"),
    marked_call("con_printf_s200", G_CONSOLE, "UARTprintf with a 200-wide %s field",
                "con_printf"),
]
CONSOLE_MASK_LIMIT = 60  # instructions


def measure_console(build, workdir, runs):
    """(image, [(region, result, image name)], identical, checks) of the console image;
    no rows when the image is not built."""
    image, res = measure_image(build, workdir, runs, CONSOLE, CONSOLE_REGIONS, False)
    if image is None:
        return None, [], True, []
    identical = runs_agree(res)
    rows = [(reg, res[0][reg.key], CONSOLE) for reg in CONSOLE_REGIONS]
    checks = [{"check": "console, %s: interrupts masked at most %d instructions at a time"
                        % (reg.title, CONSOLE_MASK_LIMIT),
               "ok": res[0][reg.key]["max_masked"] <= CONSOLE_MASK_LIMIT}
              for reg in CONSOLE_REGIONS]
    return image, rows, identical, checks


def console_table(rows):
    """The console rows as a table of their own (printed after the kernel's paths)."""
    table = ["%s:" % G_CONSOLE]
    table += [["  " + reg.title, "%s -> %s" % (reg.frm, reg.to), r["instructions"],
               r["max_masked"], r["masked_from"] or "-"] for reg, r, _ in rows]
    return fmt_table(table, ["Path", "From -> to", "Instr", "Masked", "in"])

# The support library's benchmark image (tests/bench/lib): each measured call of a memory
