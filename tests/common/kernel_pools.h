// The lengths of the kernel's free lists of event blocks, queue control blocks and flag
// groups, for tests that check what a create takes and a delete gives back (host and
// on-target tests alike).
#pragma once

#include "os.h"

namespace kernel_pools {

inline unsigned free_events() {
  unsigned n = 0;
  for (const OS_EVENT *e = OSEventFreeList; e != nullptr; e = static_cast<const OS_EVENT *>(e->OSEventPtr)) n++;
  return n;
}

inline unsigned free_qs() {
  unsigned n = 0;
  for (const OS_Q *q = OSQFreeList; q != nullptr; q = q->OSQPtr) n++;
  return n;
}

inline unsigned free_grps() {
  unsigned n = 0;
  for (const OS_FLAG_GRP *g = OSFlagFreeList; g != nullptr; g = static_cast<const OS_FLAG_GRP *>(g->OSFlagWaitList)) n++;
  return n;
}

}  // namespace kernel_pools
