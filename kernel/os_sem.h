// Counting semaphores: the signalling object between tasks and interrupt handlers.
#pragma once

#include "os.h"

#ifdef __cplusplus
extern "C" {
#endif
// Task level. Null when called at interrupt level or when the event pool is exhausted.
CPU_NODISCARD OS_EVENT *OSSemCreate(INT16U cnt);
// Task level. timeout in ticks, 0 waits for ever.
void OSSemPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
// Task or interrupt level.
INT8U OSSemPost(OS_EVENT *pevent);
#ifdef __cplusplus
}
#endif
