"""The parts of tools/trace-image, by what they do:

  rsp       a small client of the emulator's gdb stub
  capture   a traced run: the instruction trace and the scheduler's state at each change
  idle      the idle loop's silent part (traced by its head alone)
  timeline  the run read back: ticks, running stretches, kernel events, latencies
  chrome    the timeline as trace-event JSON (Perfetto, Chrome)
  picture   the timeline over a window of ticks as SVG
  summary   the printed figures
"""
