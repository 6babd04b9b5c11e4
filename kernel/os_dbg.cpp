// Debugger support. OSInit calls OSDebugInit last; it has nothing to set up. This module
// also names the hot globals and the timer globals for the debugger (see below).
#include "os.h"

namespace {
// The kernel's hot globals are symbols inside OSKernelHot (os.h), the timer globals inside
// OSTmrData (os_tmr.h); a debugger takes their types from a module that refers to them by
// name. This table does: it is never used, so the link drops it, and only its debug
// information stays.
[[gnu::used]] const void *const os_dbg_hot_names[] = {
    &OSTCBCur,  &OSTCBHighRdy, &OSPrioCur, &OSPrioHighRdy, &OSRdyGrp,   &OSTickStepState,
    &OSIntNesting, &OSLockNesting, &OSRunning, OSRdyTbl, const_cast<INT32U *>(&OSTime),
    &OSCtxSwCtr, &OSTCBList, OSTCBPrioTbl,
    const_cast<INT32U *>(&OSIdleCtr), &OSIdleCtrRun, &OSIdleCtrMax, &OSTaskCtr, &OSStatRdy,
    &OSTaskRegNextAvailID, &OSCPUUsage, &OSTCBFreeList, OSTCBTbl, &OSEventFreeList, OSEventTbl,
    OSTmrWheelTbl, &OSTmrFreeList, &OSTmrFree, &OSTmrUsed, &OSTmrTime, &OSTmrSem,
    &OSTmrSemSignal, OSTmrTbl,
};
}  // namespace

extern "C" {

void OSDebugInit(void) {}

}  // extern "C"
