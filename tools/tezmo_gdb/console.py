"""The console view (`tezmo console`): the UART's rings, whether receiving is stopped, the
receive FIFO's overruns."""

import gdb

from .target import addr_of, array_len, opt_val, val

def show_console():
    """The console (console/uartstdio): its rings, whether receiving is stopped at a full
    receive ring (input then waits in the UART's FIFO), and the FIFO overruns counted."""
    base = opt_val("g_ui32Base")
    if base is None:
        gdb.write("no console in this image\n")
        return
    if int(base) == 0:
        gdb.write("Console: not configured\n")
        return
    port = int(val("g_ui32PortNum"))
    echo = "off" if int(val("g_bDisableEcho")) else "on"
    gdb.write("Console: UART%d at 0x%08x, echo %s\n" % (port, int(base), echo))
    for label, buf, w, r in (("receive ring", "g_pcUARTRxBuffer", "g_ui32UARTRxWriteIndex",
                              "g_ui32UARTRxReadIndex"),
                             ("transmit ring", "g_pcUARTTxBuffer", "g_ui32UARTTxWriteIndex",
                              "g_ui32UARTTxReadIndex")):
        size = array_len(val(buf))
        wi, ri = int(val(w)), int(val(r))
        gdb.write("  %-14s %4d/%d used (write %d, read %d)\n" % (
            label, (wi - ri) % size, size - 1, wi, ri))
    held = opt_val("g_bRxHeld")
    if held is not None:
        gdb.write("  receiving      %s\n" % (
            "stopped: ring full, input waits in the UART's FIFO" if int(held) else "on"))
    overruns = opt_val("g_ui32RxOverruns")
    if overruns is not None:
        gdb.write("  FIFO overruns  %d (g_ui32RxOverruns; each lost one or more octets)\n"
                  % int(overruns))
    sem = opt_val("uart_rcv_sem_ptr")
    if sem is not None and addr_of(sem):
        gdb.write("  uart_rcv_sem_ptr count %d\n" % int(sem.dereference()["OSEventCnt"]))
