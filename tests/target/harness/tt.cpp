// The on-target test harness: semihosting output and exit, check bookkeeping.
#include "tt.h"

namespace tt {
namespace {

constexpr std::uint32_t kSysWrite0 = 0x04u;
constexpr std::uint32_t kSysExit = 0x18u;
constexpr std::uint32_t kAdpStoppedApplicationExit = 0x20026u;  // exit code 0
constexpr std::uint32_t kAdpStoppedRunTimeError = 0x20023u;     // exit code 1

unsigned g_checks = 0;
unsigned g_failures = 0;

// The operation number goes in r0 and its argument in r1, where the host looks for them when
// breakpoint 0xab stops the core; the result comes back in r0. The memory clobber makes the
// compiler store a string's bytes before the host reads them.
std::uint32_t semihost(std::uint32_t op, const void *arg) {
  register std::uint32_t r0 __asm("r0") = op;
  register const void *r1 __asm("r1") = arg;
  __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

// Digits are written backwards from the end of the buffer, so 255 in base 16 stores an 'f' and
// then another before it. The largest value has 20 decimal digits and fits with its terminator;
// base 2 would need 65 bytes.
void print_unsigned(std::uint64_t v, unsigned base) {
  char buf[24];
  char *p = buf + sizeof buf;
  *--p = '\0';
  // Testing after the first pass lets zero print as one digit.
  do {
    const unsigned d = static_cast<unsigned>(v % base);
    *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= base;
  } while (v != 0);
  print(p);
}

void location(const char *expr, const char *file, int line) {
  print("FAIL ");
  print(file);
  print(":");
  print_dec(static_cast<std::uint64_t>(line));
  print(": ");
  println(expr);
}

}  // namespace

void print(const char *s) { (void)semihost(kSysWrite0, s); }
void println(const char *s) {
  print(s);
  print("\n");
}
void print_dec(std::uint64_t v) { print_unsigned(v, 10); }
void print_hex(std::uint64_t v) {
  print("0x");
  print_unsigned(v, 16);
}

bool check(bool ok, const char *expr, const char *file, int line) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    location(expr, file, line);
  }
  return ok;
}

bool check_eq(std::uint64_t got, std::uint64_t expected, const char *expr, const char *file, int line) {
  // check() does the counting and prints the FAIL line, so a comparison counts once and the two
  // values follow its location.
  const bool ok = check(got == expected, expr, file, line);
  if (!ok) {
    print("     got ");
    print_dec(got);
    print(" (");
    print_hex(got);
    print("), expected ");
    print_dec(expected);
    print(" (");
    print_hex(expected);
    println(")");
  }
  return ok;
}

unsigned checks() { return g_checks; }
unsigned failures() { return g_failures; }

void exit_with(bool pass) {
  // SYS_EXIT takes the reason code in r1 directly on 32-bit targets.
  const std::uint32_t reason = pass ? kAdpStoppedApplicationExit : kAdpStoppedRunTimeError;
  (void)semihost(kSysExit, reinterpret_cast<const void *>(reason));
  for (;;) {  // without semihosting there is nowhere to go
  }
}

void finish() {
  print("tt: ");
  print_dec(g_checks);
  print(" checks, ");
  print_dec(g_failures);
  println(g_failures == 0 ? " failed: PASS" : " failed: FAIL");
  // A run that made no checks also exits with code 1.
  exit_with(g_failures == 0 && g_checks > 0);
}

void fail_now(const char *why) {
  print("FAIL ");
  println(why);
  exit_with(false);
}

}  // namespace tt
