// Cortex-M4 port interface: the port's types, critical sections, context-switch requests,
// the initial task frame and the kernel hooks. The board build implements it in
// os_cpu_a.S, os_cpu_c.cpp, os_cpu_stk.cpp and os_cpu_sleep.cpp; a port that runs tasks
// otherwise keeps os_cpu_c.cpp and supplies the rest.
#pragma once

#include "cpu.h"
#ifdef __cplusplus
#include "cpu_reg.h"
#endif

typedef uint32_t OS_STK;     // one stack entry; stacks grow downward
typedef uint32_t OS_CPU_SR;  // saved PRIMASK: 0 enabled, 1 masked

// The saved context of a task that is not running, in OS_STK words from its OSTCBStkPtr
// upwards: R4-R11 stored by the PendSV handler, then the processor's exception frame.
// OSTaskStkInit builds a new task's first frame in the same layout. A task that has used
// the FPU is saved with S16-S31 between R11 and the processor's extended frame, and its
// OSTCBStkPtr then has bit 0 set (frames are 8-byte aligned; see os_cpu_a.S).
enum OS_FRAME_WORD {
  OS_FRAME_R4, OS_FRAME_R5, OS_FRAME_R6, OS_FRAME_R7,
  OS_FRAME_R8, OS_FRAME_R9, OS_FRAME_R10, OS_FRAME_R11,
  OS_FRAME_R0, OS_FRAME_R1, OS_FRAME_R2, OS_FRAME_R3,
  OS_FRAME_R12, OS_FRAME_LR, OS_FRAME_PC, OS_FRAME_XPSR,
  OS_FRAME_WORDS
};
static_assert(OS_FRAME_WORDS == 16, "16 words, 64 bytes per suspended task");

struct os_tcb;  // OS_TCB, defined by the kernel (os.h)

#ifdef __cplusplus
extern "C" {
#endif
// Assembly module (os_cpu_a.S).
CPU_NODISCARD OS_CPU_SR OS_CPU_SR_Save(void);
void OS_CPU_SR_Restore(OS_CPU_SR cpu_sr);
CPU_NORETURN void OSStartHighRdy(void);
void OSCtxSw(void);
void OSIntCtxSw(void);
void OS_CPU_PendSVHandler(void);
// Tickless idle: SysTick restarted to wrap when its counter would have read tick_at, then
// every period clocks (board only).
void OS_CPU_SysTickRestart(uint32_t tick_at, uint32_t period);

// Frame, hook and tick module (os_cpu_c.cpp).
// True when the port is built with the stack guard (TEZMO_STACK_GUARD): the running task's
// lowest stack block (OS_CPU_StkGuardBase) cannot be read or written.
extern const bool OS_CPU_StkGuardOn;
extern OS_STK  OS_CPU_ExceptStk[128];
extern OS_STK *OS_CPU_ExceptStkBase;

OS_STK *OSTaskStkInit(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, uint16_t opt);
void OSInitHookBegin(void);
void OSInitHookEnd(void);
void OSTCBInitHook(struct os_tcb *ptcb);
void OSTaskCreateHook(struct os_tcb *ptcb);
void OSTaskDelHook(struct os_tcb *ptcb);
void OSTaskReturnHook(struct os_tcb *ptcb);
void OSTaskIdleHook(void);
void OSTaskStatHook(void);
void OSTaskSwHook(void);
void OSTimeTickHook(void);
void OS_CPU_SysTickHandler(void);
void OS_CPU_SysTickInit(uint32_t cnts);
// The timer task's divider, for the tickless idle: ticks up to and including the next
// timer signal (1 to 100), and ticks that passed without their interrupt (fewer than that).
uint32_t OS_CPU_TmrSignalTicks(void);
void OS_CPU_TmrTicksSkip(uint32_t ticks);

// Idle sleep (os_cpu_sleep.cpp). Called by the idle task with
// interrupts masked: waits until an interrupt is pending, which is taken once the caller
// unmasks, and returns the SysTick clocks spent waiting. With TEZMO_TICKLESS it sleeps
// through the ticks nothing waits for and counts them before it returns.
uint32_t OS_CPU_IdleSleep(void);
// Non-zero keeps the core awake: the idle task then polls for a pending interrupt instead
// of sleeping in wfi (a debugger that loses the core in sleep, a peripheral whose clock
// stops in sleep). An application sets it at any time; the next idle round follows it.
extern volatile uint8_t OS_CPU_IdleAwake;
// True when the port is built with the tickless idle (TEZMO_TICKLESS): ticks the idle
// sleeps through come without their interrupt and without App_TimeTickHook.
extern const bool OS_CPU_TicklessOn;

// Non-zero while the processor serves an exception: the caller runs at interrupt level,
// whether or not its handler brackets its work with OSIntEnter and OSIntExit. On the board
// the exception number (IPSR), inline; a port that runs tasks otherwise supplies it.
#if defined(TEZMO_BOARD)
static inline uint32_t OS_CPU_IntActive(void) {
  uint32_t n;
  __asm__ volatile("mrs %0, ipsr" : "=r"(n));
  return n;
}
#else
uint32_t OS_CPU_IntActive(void);
#endif

// The critical-section primitives in place, for the kernel and for the fast paths the
// kernel's headers define inline (C and C++): on the board the same instructions as
// OS_CPU_SR_Save and OS_CPU_SR_Restore, which stay exported for everyone else; the
// "memory" clobbers keep every access to shared state inside the section. Elsewhere they
// are the routines themselves.
#if defined(TEZMO_BOARD)
static inline OS_CPU_SR OS_CPU_SR_SaveInline(void) {
  OS_CPU_SR sr;
  __asm__ volatile("mrs %0, primask\n\tcpsid i" : "=r"(sr) : : "memory");
  return sr;
}
static inline void OS_CPU_SR_RestoreInline(OS_CPU_SR sr) {
  __asm__ volatile("msr primask, %0" : : "r"(sr) : "memory");
}
#else
static inline OS_CPU_SR OS_CPU_SR_SaveInline(void) { return OS_CPU_SR_Save(); }
static inline void OS_CPU_SR_RestoreInline(OS_CPU_SR sr) { OS_CPU_SR_Restore(sr); }
#endif

// A read-modify-write of one aligned word without masking interrupts: OS_CPU_LoadExcl
// reads the word and opens the exclusive access, OS_CPU_StoreExcl stores the new value
// only if nothing can have changed the word since, and returns 0 then (1: nothing stored,
// start again from the load). On a single core every other writer runs in an exception,
// and the processor ends the exclusive access on every exception entry and return, so a
// store that succeeds follows its load with nothing in between. The word's other writers
// may use critical sections. On the board ldrex and strex; a port that runs tasks
// otherwise supplies both and ends the access wherever it delivers an interrupt.
// The semaphore post's slow path runs between the two (a call: its register saves are
// plain stores). On the Cortex-M4 a plain store leaves the exclusive access open; a port
// to a core whose monitor a plain store may end must not use this pair there (the post
// would start again for ever), but a critical section around the read-modify-write.
#if defined(TEZMO_BOARD)
// The word is a memory operand, so its offset from a record's base goes into the
// instruction (ldrex and strex take word offsets up to 1020).
static inline uint32_t OS_CPU_LoadExcl(volatile void *p) {
  uint32_t v;
  __asm__ volatile("ldrex %0, %1" : "=r"(v) : "m"(*(volatile uint32_t *)p) : "memory");
  return v;
}
static inline uint32_t OS_CPU_StoreExcl(volatile void *p, uint32_t v) {
  uint32_t failed;
  __asm__ volatile("strex %0, %2, %1"
                   : "=&r"(failed), "=m"(*(volatile uint32_t *)p)
                   : "r"(v)
                   : "memory");
  return failed;
}
#else
uint32_t OS_CPU_LoadExcl(volatile void *p);
uint32_t OS_CPU_StoreExcl(volatile void *p, uint32_t v);
#endif

#ifdef __cplusplus
}
#endif

// The stack guard's block size: the memory protection unit's smallest region.
#ifdef __cplusplus
inline constexpr unsigned OS_CPU_STK_GUARD_SIZE = 32u;
#else
#define OS_CPU_STK_GUARD_SIZE 32u
#endif

// The kernel's and the port's own inline steps and scoped critical sections (C++).
#ifdef __cplusplus

// The two switch requests as the kernel makes them: on the board the single store of
// OSCtxSw/OSIntCtxSw inlined (both stay exported), elsewhere the routines themselves.
#if defined(TEZMO_BOARD)
[[gnu::always_inline]] inline void OS_CPU_CtxSwRequest() {
  cpu_reg::wr32(0xE000ED04u, 0x10000000u);  // NVIC_INT_CTRL: PendSV pending
  // At task level with interrupts unmasked the switch is taken before the next instruction:
  // a pend that has made its task wait reads its outcome right after the request.
  __asm volatile("dsb\n\tisb" ::: "memory");
}
// At interrupt level the request needs no barrier: PendSV, the least urgent exception, is
// taken only once the last handler has returned.
[[gnu::always_inline]] inline void OS_CPU_IntCtxSwRequest() {
  cpu_reg::wr32(0xE000ED04u, 0x10000000u);  // NVIC_INT_CTRL: PendSV pending
}
#else
inline void OS_CPU_CtxSwRequest() { OSCtxSw(); }
inline void OS_CPU_IntCtxSwRequest() { OSIntCtxSw(); }
#endif

// A kernel critical section for the rest of the enclosing scope: saves the interrupt mask,
// masks interrupts, and restores exactly the saved mask on every exit path.
class OS_CriticalSection {
public:
  [[gnu::always_inline]] OS_CriticalSection() : cpu_sr_(OS_CPU_SR_SaveInline()) {}
  [[gnu::always_inline]] ~OS_CriticalSection() { OS_CPU_SR_RestoreInline(cpu_sr_); }
  OS_CriticalSection(const OS_CriticalSection &) = delete;
  OS_CriticalSection &operator=(const OS_CriticalSection &) = delete;
private:
  OS_CPU_SR cpu_sr_;
};

// A series of short kernel critical sections in one routine (a walk that masks interrupts
// for one element at a time): the mask is read once, enter() masks, leave() puts back
// exactly the mask that was found. Each section is as the guard above makes it.
class OS_CriticalSeries {
public:
#if defined(TEZMO_BOARD)
  OS_CriticalSeries() { __asm volatile("mrs %0, primask" : "=r"(cpu_sr_)); }
  // A series that goes on from a section the caller ended with found, its saved mask.
  explicit OS_CriticalSeries(OS_CPU_SR found) : cpu_sr_(found) {}
  void enter() { __asm volatile("cpsid i" : : : "memory"); }
  void leave() { __asm volatile("msr primask, %0" : : "r"(cpu_sr_) : "memory"); }
#else
  OS_CriticalSeries() : cpu_sr_(0u) {}
  explicit OS_CriticalSeries(OS_CPU_SR found) : cpu_sr_(found) {}
  void enter() { cpu_sr_ = OS_CPU_SR_Save(); }
  void leave() { OS_CPU_SR_Restore(cpu_sr_); }
#endif
  OS_CriticalSeries(const OS_CriticalSeries &) = delete;
  OS_CriticalSeries &operator=(const OS_CriticalSeries &) = delete;
private:
  OS_CPU_SR cpu_sr_;
};

// The stack guard's block of a stack whose lowest entry is pbos: the lowest block of
// OS_CPU_STK_GUARD_SIZE, aligned to its size (the protection unit's rule), that lies wholly
// in the stack.
inline std::uintptr_t OS_CPU_StkGuardBase(const OS_STK *pbos) {
  return (reinterpret_cast<std::uintptr_t>(pbos) + (OS_CPU_STK_GUARD_SIZE - 1u)) &
         ~std::uintptr_t{OS_CPU_STK_GUARD_SIZE - 1u};
}
#endif  // __cplusplus
