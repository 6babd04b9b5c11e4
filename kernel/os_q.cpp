// Message-queue control block pool.
#include "os.h"

static_assert(sizeof(OS_Q[OS_CONF_Q_POOL]) <= 0xFFFFu, "OS_MemClr takes a 16-bit size");

extern "C" {

OS_Q  OSQTbl[OS_CONF_Q_POOL];
OS_Q *OSQFreeList;

void OS_QInit(void) {
  OS_MemClr(reinterpret_cast<INT8U *>(&OSQTbl), static_cast<INT16U>(sizeof(OSQTbl)));
  for (INT16U i = 0; i + 1u < OS_CONF_Q_POOL; ++i) {
    OSQTbl[i].OSQPtr = &OSQTbl[i + 1u];
  }
  OSQTbl[OS_CONF_Q_POOL - 1u].OSQPtr = nullptr;
  OSQFreeList = &OSQTbl[0];
}

}  // extern "C"
