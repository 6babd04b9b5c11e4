"""The kernel-aware gdb extension (sourced as tools/tezmo-gdb.py), by what each part does:

  target      reading the halted target: values, memory, strings, symbols, bitmaps, lists
  state       the kernel's state in words: what a task waits on, its state, its stack use
  tasks       `tezmo kernel`, `tezmo tasks`, `tezmo ready`
  events      `tezmo events`, `tezmo queues`, `tezmo flags`
  timers      `tezmo timers`
  partitions  `tezmo partitions`
  console     `tezmo console`
  fault       `tezmo fault`: the fault record in words
  commands    the gdb commands, each view guarded against missing symbols and memory
"""
