// The fault record: what the fault handlers and the software trap (CPU_SW_Exception) leave
// in RAM before they halt, for a debugger to read (tools/tezmo-gdb.py: tezmo fault).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

// Exception numbers as the record holds them: the core's own (IPSR), and 0 for the trap.
#ifdef __cplusplus
inline constexpr uint32_t App_FAULT_SW_TRAP = 0u;
inline constexpr uint32_t App_FAULT_NMI = 2u;
inline constexpr uint32_t App_FAULT_HARD = 3u;
inline constexpr uint32_t App_FAULT_MEMMANAGE = 4u;
inline constexpr uint32_t App_FAULT_BUS = 5u;
inline constexpr uint32_t App_FAULT_USAGE = 6u;
#else
#define App_FAULT_SW_TRAP   ((uint32_t)0u)
#define App_FAULT_NMI       ((uint32_t)2u)
#define App_FAULT_HARD      ((uint32_t)3u)
#define App_FAULT_MEMMANAGE ((uint32_t)4u)
#define App_FAULT_BUS       ((uint32_t)5u)
#define App_FAULT_USAGE     ((uint32_t)6u)
#endif

// Where the faulting code ran.
#ifdef __cplusplus
inline constexpr uint32_t App_FAULT_CTX_HANDLER = 0u;  // an exception handler (main stack)
inline constexpr uint32_t App_FAULT_CTX_TASK = 1u;     // a task (process stack)
inline constexpr uint32_t App_FAULT_CTX_MAIN = 2u;     // start-up, before the first task
#else
#define App_FAULT_CTX_HANDLER ((uint32_t)0u)
#define App_FAULT_CTX_TASK    ((uint32_t)1u)
#define App_FAULT_CTX_MAIN    ((uint32_t)2u)
#endif

// Flag bits: which fields hold something.
#ifdef __cplusplus
inline constexpr uint32_t App_FAULT_FRAME = 1u << 0;       // pc/lr/xpsr read from a valid frame
inline constexpr uint32_t App_FAULT_MMFAR = 1u << 1;       // mmfar is the faulting address
inline constexpr uint32_t App_FAULT_BFAR = 1u << 2;        // bfar is the faulting address
inline constexpr uint32_t App_FAULT_TASK_KNOWN = 1u << 3;  // prio/name/tcb name the running task
inline constexpr uint32_t App_FAULT_STACK_OVERFLOW = 1u << 4;  // the task's stack ran out
#else
#define App_FAULT_FRAME          ((uint32_t)(1u << 0))
#define App_FAULT_MMFAR          ((uint32_t)(1u << 1))
#define App_FAULT_BFAR           ((uint32_t)(1u << 2))
#define App_FAULT_TASK_KNOWN     ((uint32_t)(1u << 3))
#define App_FAULT_STACK_OVERFLOW ((uint32_t)(1u << 4))
#endif

// "TzFR": the record is whole. Written last, with check, so a record cut short by a reset
// or RAM left from power-up is never taken for one.
#ifdef __cplusplus
inline constexpr uint32_t App_FAULT_MAGIC = 0x525A7A54u;
#else
#define App_FAULT_MAGIC ((uint32_t)0x525A7A54u)
#endif

#ifdef __cplusplus
extern "C" {
#endif
struct app_fault_record {
  uint32_t magic;       // App_FAULT_MAGIC when valid
  uint32_t exception;   // App_FAULT_*
  uint32_t context;     // App_FAULT_CTX_*
  uint32_t flags;       // App_FAULT_* flag bits
  uint32_t cfsr;        // configurable fault status (0 for the trap)
  uint32_t hfsr;        // hard fault status
  uint32_t mmfar;       // memory-management fault address (App_FAULT_MMFAR), else 0
  uint32_t bfar;        // bus fault address (App_FAULT_BFAR), else 0
  uint32_t pc;          // stacked PC; for the trap, its call instruction
  uint32_t lr;          // stacked LR; for the trap, 0
  uint32_t xpsr;        // stacked xPSR; for the trap, xPSR at the call
  uint32_t sp;          // stack pointer of the faulting code (its frame)
  uint32_t exc_return;  // the handler's exception-return value (0 for the trap)
  uint32_t os_time;     // OSTime
  uint32_t prio;        // the running task's priority (App_FAULT_TASK_KNOWN)
  const char *name;     // its name (the kernel's pointer, never copied)
  const void *tcb;           // its TCB
  uint32_t check;       // ~(exclusive-or of every word from exception to tcb)
};
typedef struct app_fault_record APP_FAULT_RECORD;

// Kept in RAM that the start-up code does not clear: a record survives a reset, to be read
// afterwards. The first fault after a reset replaces it; later ones leave it alone: a fault
// while the first is being stored halts in its own handler, an NMI returns to what it
// interrupted (the first fault's store, which finishes, so the record is whole; or the halt).
extern APP_FAULT_RECORD App_FaultRecord;

// True when App_FaultRecord holds a whole record.
bool App_FaultRecordValid(void);
// Forgets the record (an application that has reported it may call this).
void App_FaultRecordClear(void);
// The software trap's record: call_pc is the address of the call of CPU_SW_Exception.
void App_FaultTrapRecord(uint32_t call_pc);
#ifdef __cplusplus
}
#endif
