"""The parts of tools/bench, by what they measure (tools/bench puts them together):

  image     an image's symbols, functions and instructions (nm, objdump); finding one
  trace     a traced run of an image and the trace read back (masked stretches too)
  region    a measured stretch of a trace; every region of an image, run by run
  kernel    the kernel's, port's and shipped images' paths, and the kernel's checks
  services  the queue, flag and timer paths, and their checks
  idle      the idle task's sleep, the tickless idle's entry and wake-up, the tick with both
  library   the memory primitives against a byte loop and newlib
  console   console output, and how long it masks interrupts
  sizes     image sizes, and every task's stack use read through gdb
  report    the printed tables and the JSON file
"""
