// Semaphore services that never wait: accept (take from the count if it holds one), query
// and set the count.
#include "os.h"

extern "C" {

INT16U OSSemAccept(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    return 0u;
  }
  OS_CriticalSection cs;
  const INT16U cnt = pevent->OSEventCnt;
  if (cnt > 0u) {
    pevent->OSEventCnt = static_cast<INT16U>(cnt - 1u);
  }
  return cnt;
}

INT8U OSSemQuery(OS_EVENT *pevent, OS_SEM_DATA *p_sem_data) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    return OS_E_EVENT_KIND;
  }
  OS_CriticalSection cs;
  p_sem_data->OSCnt      = pevent->OSEventCnt;
  p_sem_data->OSEventGrp = pevent->OSEventGrp;
  for (unsigned y = 0u; y < OS_EVENT_TBL_SIZE; ++y) {
    p_sem_data->OSEventTbl[y] = pevent->OSEventTbl[y];
  }
  return OS_E_NONE;
}

void OSSemSet(OS_EVENT *pevent, INT16U cnt, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  OS_CriticalSection cs;
  // With waiters the count is 0 already: setting it to 0 changes nothing, any other count
  // would leave a count and waiters together.
  if (pevent->OSEventGrp != 0u && cnt != 0u) {
    *perr = OS_E_TASK_WAITING;
    return;
  }
  pevent->OSEventCnt = cnt;
  *perr = OS_E_NONE;
}

}  // extern "C"
