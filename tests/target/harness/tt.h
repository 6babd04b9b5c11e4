// tt: the on-target test harness. A test image (tezmo_target_test in cmake/tezmo.cmake)
// brings its own main, runs its checks and ends through tt::finish(), which leaves the
// emulator with exit code 0 when no check failed and 1 otherwise. Output goes to the
// emulator's standard output through semihosting (run with tools/run-image --semihost).
//
//   #include "tt.h"
//   int main() {
//     TT_CHECK(SysCtlClockGet() == 80000000u);         // condition
//     TT_CHECK_EQ(CPU_CntLeadZeros(1u), 31u);          // both values printed on failure
//     tt::print("note: ..."); tt::print_hex(x);        // free-form output
//     tt::finish();                                    // "tt: N checks, M failed", exit
//   }
//
// A failing check prints "FAIL file:line: expression" (and "got X, expected Y" for
// TT_CHECK_EQ) and carries on, so one run reports every failure. tt::fail_now() ends the
// run at once (for example from a fault handler); tt::finish() never returns.
#pragma once

#include <cstdint>

namespace tt {

void print(const char *s);            // SYS_WRITE0: a zero-terminated string, as is
void print_dec(std::uint64_t v);
void print_hex(std::uint64_t v);      // 0x followed by at least one hex digit
void println(const char *s);          // s and a newline

// Records one check; prints its location when it failed. Returns ok.
bool check(bool ok, const char *expr, const char *file, int line);
bool check_eq(std::uint64_t got, std::uint64_t expected, const char *expr, const char *file, int line);

unsigned checks();
unsigned failures();

[[noreturn]] void finish();            // exit code 0 if no check failed, else 1
[[noreturn]] void exit_with(bool pass);
[[noreturn]] void fail_now(const char *why);

}  // namespace tt

#define TT_CHECK(cond) ::tt::check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define TT_CHECK_EQ(got, expected)                                                         \
  ::tt::check_eq(static_cast<std::uint64_t>(got), static_cast<std::uint64_t>(expected),    \
                 #got " == " #expected, __FILE__, __LINE__)
