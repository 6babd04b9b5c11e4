// CPU layer: processor-neutral scalar types and the processor primitives.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <assert.h>   // static_assert
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

// One spelling for both languages: [[noreturn]] / [[nodiscard]] in C++, their C forms.
#ifdef __cplusplus
#define CPU_NORETURN  [[noreturn]]
#define CPU_NODISCARD [[nodiscard]]
#else
#define CPU_NORETURN  _Noreturn
#define CPU_NODISCARD __attribute__((warn_unused_result))
#endif

typedef void              CPU_VOID;
typedef uint8_t           CPU_CHAR;  // plain characters are unsigned on this target
typedef uint8_t           CPU_BOOLEAN;
typedef uint8_t           CPU_INT08U;
typedef int8_t            CPU_INT08S;
typedef uint16_t          CPU_INT16U;
typedef int16_t           CPU_INT16S;
typedef uint32_t          CPU_INT32U;
typedef int32_t           CPU_INT32S;
typedef uint64_t          CPU_INT64U;
typedef int64_t           CPU_INT64S;
typedef float             CPU_FP32;
typedef double            CPU_FP64;
typedef volatile uint8_t  CPU_REG08;
typedef volatile uint16_t CPU_REG16;
typedef volatile uint32_t CPU_REG32;
typedef volatile uint64_t CPU_REG64;

typedef void (*CPU_FNCT_VOID)(void);
typedef void (*CPU_FNCT_PTR)(void *p_obj);

typedef CPU_INT32U CPU_ADDR;  // address-sized unsigned type
typedef CPU_INT32U CPU_DATA;  // natural data word; result type of the bit counts
typedef CPU_DATA   CPU_ALIGN;  // alignment word
typedef CPU_ADDR   CPU_SIZE_T;
typedef CPU_INT32U CPU_STK;
typedef CPU_ADDR   CPU_STK_SIZE;
typedef CPU_INT32U CPU_SR;
typedef CPU_INT32U CPU_TS32;
typedef CPU_INT64U CPU_TS64;
typedef CPU_TS32   CPU_TS;
typedef CPU_INT32U CPU_TS_TMR_FREQ;

#ifdef __cplusplus
inline constexpr CPU_BOOLEAN DEF_FALSE = 0u;
inline constexpr CPU_BOOLEAN DEF_TRUE  = 1u;
#else
#define DEF_FALSE ((CPU_BOOLEAN)0u)
#define DEF_TRUE  ((CPU_BOOLEAN)1u)
#endif

// 16 bits in both languages: C++ gives the enumeration that width, C a 16-bit type.
#ifdef __cplusplus
enum CPU_ERR : CPU_INT16U {
#else
typedef CPU_INT16U CPU_ERR;
enum {
#endif
  CPU_ERR_NONE            = 0u,
  CPU_ERR_NULL_PTR        = 10u,
  CPU_ERR_NAME_SIZE       = 1000u,
  CPU_ERR_TS_FREQ_INVALID = 2000u,
};

static_assert(sizeof(CPU_INT64U) == 8 && sizeof(CPU_DATA) == 4 && sizeof(CPU_CHAR) == 1,
              "the layer's widths");
static_assert(sizeof(CPU_ERR) == 2, "CPU_ERR is 16 bits in C and C++");

#ifdef __cplusplus
extern "C" {
#endif
// Single-instruction primitives (assembly on the board; a build without the core supplies
// its own).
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
CPU_NORETURN void CPU_SW_Exception(void);
CPU_DATA CPU_CntLeadZeros08(CPU_INT08U val);
CPU_DATA CPU_CntLeadZeros16(CPU_INT16U val);
CPU_DATA CPU_CntLeadZeros32(CPU_INT32U val);
CPU_DATA CPU_CntLeadZeros64(CPU_INT64U val);
CPU_DATA CPU_CntTrailZeros08(CPU_INT08U val);
CPU_DATA CPU_CntTrailZeros16(CPU_INT16U val);
CPU_DATA CPU_CntTrailZeros32(CPU_INT32U val);
CPU_DATA CPU_CntTrailZeros64(CPU_INT64U val);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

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
#endif  // __cplusplus
