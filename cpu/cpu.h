// CPU layer: processor-neutral scalar types and the processor primitives.
#pragma once

#include <cstddef>
#include <cstdint>

using CPU_VOID    = void;
using CPU_CHAR    = std::uint8_t;   // plain characters are unsigned on this target
using CPU_BOOLEAN = std::uint8_t;
using CPU_INT08U  = std::uint8_t;
using CPU_INT08S  = std::int8_t;
using CPU_INT16U  = std::uint16_t;
using CPU_INT16S  = std::int16_t;
using CPU_INT32U  = std::uint32_t;
using CPU_INT32S  = std::int32_t;
using CPU_INT64U  = std::uint64_t;
using CPU_INT64S  = std::int64_t;
using CPU_FP32    = float;
using CPU_FP64    = double;
using CPU_REG08   = volatile std::uint8_t;
using CPU_REG16   = volatile std::uint16_t;
using CPU_REG32   = volatile std::uint32_t;
using CPU_REG64   = volatile std::uint64_t;

using CPU_FNCT_VOID = void (*)(void);
using CPU_FNCT_PTR  = void (*)(void *p_obj);

using CPU_ADDR         = CPU_INT32U;  // address-sized unsigned type
using CPU_DATA         = CPU_INT32U;  // natural data word; result type of the bit counts
using CPU_ALIGN        = CPU_DATA;    // alignment word
using CPU_SIZE_T       = CPU_ADDR;
using CPU_STK          = CPU_INT32U;
using CPU_STK_SIZE     = CPU_ADDR;
using CPU_SR           = CPU_INT32U;
using CPU_TS32         = CPU_INT32U;
using CPU_TS64         = CPU_INT64U;
using CPU_TS           = CPU_TS32;
using CPU_TS_TMR_FREQ  = CPU_INT32U;

inline constexpr CPU_BOOLEAN DEF_FALSE = 0u;
inline constexpr CPU_BOOLEAN DEF_TRUE  = 1u;

enum CPU_ERR : CPU_INT16U {
  CPU_ERR_NONE            = 0u,
  CPU_ERR_NULL_PTR        = 10u,
  CPU_ERR_NAME_SIZE       = 1000u,
  CPU_ERR_TS_FREQ_INVALID = 2000u,
};

static_assert(sizeof(CPU_INT64U) == 8 && sizeof(CPU_DATA) == 4 && sizeof(CPU_CHAR) == 1);

extern "C" {
// Single-instruction primitives (assembly on the board, portable forms on the host).
void     CPU_IntDis(void);
void     CPU_IntEn(void);
CPU_SR   CPU_SR_Save(void);
void     CPU_SR_Restore(CPU_SR cpu_sr);
void     CPU_WaitForInt(void);
void     CPU_WaitForExcept(void);
CPU_DATA CPU_CntLeadZeros(CPU_DATA val);
CPU_DATA CPU_CntTrailZeros(CPU_DATA val);
CPU_DATA CPU_RevBits(CPU_DATA val);

// Core module.
extern const CPU_INT32U CPU_EndiannessTest;
void     CPU_Init(void);
[[noreturn]] void CPU_SW_Exception(void);
CPU_DATA CPU_CntLeadZeros08(CPU_INT08U val);
CPU_DATA CPU_CntLeadZeros16(CPU_INT16U val);
CPU_DATA CPU_CntLeadZeros32(CPU_INT32U val);
CPU_DATA CPU_CntLeadZeros64(CPU_INT64U val);
CPU_DATA CPU_CntTrailZeros08(CPU_INT08U val);
CPU_DATA CPU_CntTrailZeros16(CPU_INT16U val);
CPU_DATA CPU_CntTrailZeros32(CPU_INT32U val);
CPU_DATA CPU_CntTrailZeros64(CPU_INT64U val);
}

// Scoped critical section on the CPU layer's save/restore pair: the saved mask is handed
// back on every exit path.
class CPU_CriticalSection {
public:
  CPU_CriticalSection() : sr_(CPU_SR_Save()) {}
  ~CPU_CriticalSection() { CPU_SR_Restore(sr_); }
  CPU_CriticalSection(const CPU_CriticalSection &) = delete;
  CPU_CriticalSection &operator=(const CPU_CriticalSection &) = delete;
private:
  CPU_SR sr_;
};
