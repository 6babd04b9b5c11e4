// Port-internal: the initial frame of a new task, as OSTaskStkInit builds it (os_cpu_stk.cpp
// on the board; a port that runs tasks otherwise builds the same words and keeps more).
#pragma once

#include <cstdint>

#include "os_kernel.h"

namespace os_cpu_frame {

// Fill values of the registers a new task does not care about: the register number
// repeated in every byte, written in decimal digits (R10 is 0x10101010). kFillReg holds
// the number of each of the first 13 frame words, in frame order (R4-R11, R0, R1-R3,
// R12); R0's entry is overwritten by the task's argument.
inline constexpr OS_STK kFillBytes = 0x01010101u;
inline constexpr INT8U kFillReg[13] = {
    0x04u, 0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x10u, 0x11u,  // R4-R11
    0x00u, 0x01u, 0x02u, 0x03u, 0x12u,                       // R0-R3, R12
};
static_assert(OS_FRAME_R4 == 0u && OS_FRAME_R11 == 7u && OS_FRAME_R0 == 8u &&
              OS_FRAME_R3 == 11u && OS_FRAME_R12 == 12u, "kFillReg is in frame order");
inline constexpr OS_STK kXpsrThumb = 0x01000000u;  // xPSR with only the Thumb state bit

// Pointer -> stack word: the address's low 32 bits (all of it on the board).
template <typename T>
OS_STK word_of(T *p) {
  return static_cast<OS_STK>(reinterpret_cast<std::uintptr_t>(p));
}

// The frame below ptos: E, one past the top element rounded down to a doubleword (the
// alignment the calling standard asks of the stack pointer), is where the
// processor's part of the frame (R0..xPSR) ends, so the task starts with SP = E. Every
// create option gives the same frame: a task starts without FP state, and the switch saves
// FP registers once the task has used the FPU.
inline OS_STK *build(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos) {
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(ptos + 1) & ~std::uintptr_t{7};
  OS_STK *const frame = reinterpret_cast<OS_STK *>(top) - OS_FRAME_WORDS;
  for (unsigned i = 0u; i < sizeof kFillReg; ++i) {
    frame[i] = kFillReg[i] * kFillBytes;
  }
  frame[OS_FRAME_R0]   = word_of(p_arg);
  frame[OS_FRAME_LR]   = word_of(&OS_TaskReturn);
  frame[OS_FRAME_PC]   = word_of(task);
  frame[OS_FRAME_XPSR] = kXpsrThumb;
  return frame;
}

}  // namespace os_cpu_frame
