// The LED blinker on the host port and the simulated board: the pins recorded after every
// tick, every write to the LED data registers with its tick, its writer and the interrupt
// mask, and the kernel state of the blinker tasks.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "blinker.h"
#include "bsp.h"
#include "os.h"
#include "port_host.h"
#include "sim_board.h"
#include "sim_cpu.h"

namespace {

constexpr unsigned kPortD = 3;
constexpr unsigned kPortF = 5;

enum Led : unsigned { kRed, kGreen, kBlue, kYellow, kLeds };
const char *const kLedName[kLeds] = {"red", "green", "blue", "yellow"};

struct Levels {
  std::uint8_t f, d;
  bool on(unsigned led) const {
    switch (led) {
      case kRed: return (f & 0x02u) != 0;
      case kGreen: return (f & 0x08u) != 0;
      case kBlue: return (f & 0x04u) != 0;
      default: return (d & 0x04u) != 0;
    }
  }
};

struct Write {
  unsigned tick;
  std::uint32_t addr, value;
  INT8U prio;             // the running task
  std::uint32_t primask;  // the interrupt mask at the write
  bool operator==(const Write &o) const {
    return tick == o.tick && addr == o.addr && value == o.value && prio == o.prio;
  }
};

void PrintTo(const Write &w, std::ostream *os) {
  *os << "{tick " << w.tick << ", 0x" << std::hex << w.addr << " <- 0x" << w.value << std::dec
      << ", prio " << unsigned{w.prio} << ", primask " << w.primask << "}";
}

// Test-owned records need stacks of their own.
OS_STK g_stacks[4][128];

class Blinker : public ::testing::Test {
protected:
  void SetUp() override {
    alarm(60);    // a blinker that never blocks would hang the run: end it instead
    host_boot();  // reset, OSInit
    init_gpio();  // the LED pins as outputs at level 0, as main does
    sim::set_write_observer(&Blinker::observe, this);
  }
  void TearDown() override {
    sim::set_write_observer(nullptr);
    alarm(0);
  }

  static void observe(std::uint32_t addr, std::uint32_t value, unsigned, void *ctx) {
    auto *self = static_cast<Blinker *>(ctx);
    if (addr == BLINK_PORTF_LEDS_DATA || addr == BLINK_PORTD_LED_DATA) {
      self->writes.push_back({self->tick, addr, value, OSTCBCur->OSTCBPrio, sim_cpu::primask});
    }
  }

  void create(const led_data_t &rec, unsigned slot) {
    ASSERT_EQ(OSTaskCreate(blink_task, const_cast<led_data_t *>(&rec), &g_stacks[slot][127],
                           rec.prio),
              OS_E_NONE);
  }

  // Starts the kernel and records the pins after the tasks' first runs: tick 0.
  void start() {
    host_start();
    record();
  }
  // Delivers ticks one at a time up to tick `end` - 1, recording the pins after each.
  void advance_to(unsigned end) {
    while (tick + 1 < end) {
      ++tick;
      host_tick(1);
      record();
    }
  }
  void run(unsigned ticks) {
    start();
    advance_to(ticks);
  }
  void record() { levels.push_back({sim::gpio_level(kPortF), sim::gpio_level(kPortD)}); }

  // The ticks at which an LED changes level (it starts dark).
  std::vector<unsigned> changes(unsigned led) const {
    std::vector<unsigned> out;
    bool prev = false;
    for (unsigned t = 0; t < levels.size(); ++t) {
      if (levels[t].on(led) != prev) {
        out.push_back(t);
        prev = !prev;
      }
    }
    return out;
  }

  unsigned writes_by(INT8U prio) const {
    unsigned n = 0;
    for (const Write &w : writes) {
      n += w.prio == prio ? 1u : 0u;
    }
    return n;
  }

  std::vector<Levels> levels;
  std::vector<Write> writes;
  unsigned tick = 0;
};

// Changes every `step` ticks from `first` up to (not including) `end`.
std::vector<unsigned> every(unsigned first, unsigned step, unsigned end) {
  std::vector<unsigned> out;
  for (unsigned t = first; t < end; t += step) {
    out.push_back(t);
  }
  return out;
}

bool suspended(INT8U prio) {
  const OS_TCB *t = OSTCBPrioTbl[prio];
  return t != nullptr && (t->OSTCBStat & OS_TS_SUSPENDED) != 0 &&
         (OSRdyTbl[prio >> 3] & (1u << (prio & 7u))) == 0;
}

// -- the shipped records -------------------------------------------------------------------

TEST_F(Blinker, ShippedRecordsGiveTheTimelineOverTheFirst2000Ticks) {
  start_blinking();
  ASSERT_NE(OSTCBPrioTbl[14], nullptr);
  ASSERT_NE(OSTCBPrioTbl[18], nullptr);
  ASSERT_NE(OSTCBPrioTbl[19], nullptr);
  run(2000);
  for (unsigned t = 0; t < 2000; ++t) {
    const bool yellow = (t / 250) % 2 == 0;
    const bool blue = (t / 500) % 2 == 0;
    const bool red = t >= 500 && ((t - 500) / 500) % 2 == 0;
    ASSERT_EQ(levels[t].on(kYellow), yellow) << "tick " << t;
    ASSERT_EQ(levels[t].on(kBlue), blue) << "tick " << t;
    ASSERT_EQ(levels[t].on(kRed), red) << "tick " << t;
    ASSERT_FALSE(levels[t].on(kGreen)) << "tick " << t;
  }
}

TEST_F(Blinker, ShippedRecordsWriteInPriorityOrderWithinATick) {
  start_blinking();
  run(1001);
  // Yellow (14) before blue (18) before red (19); port F writes carry all three pins.
  const std::vector<Write> want = {
      {0, BLINK_PORTD_LED_DATA, 0x04, 14, 0},    {0, BLINK_PORTF_LEDS_DATA, 0x04, 18, 0},
      {250, BLINK_PORTD_LED_DATA, 0x00, 14, 0},  {500, BLINK_PORTD_LED_DATA, 0x04, 14, 0},
      {500, BLINK_PORTF_LEDS_DATA, 0x00, 18, 0}, {500, BLINK_PORTF_LEDS_DATA, 0x02, 19, 0},
      {750, BLINK_PORTD_LED_DATA, 0x00, 14, 0},  {1000, BLINK_PORTD_LED_DATA, 0x04, 14, 0},
      {1000, BLINK_PORTF_LEDS_DATA, 0x06, 18, 0}, {1000, BLINK_PORTF_LEDS_DATA, 0x04, 19, 0},
  };
  EXPECT_EQ(writes, want);
}

// -- other records ---------------------------------------------------------------------------

struct Rec {
  INT8U prio;
  std::uint8_t led;
  std::uint32_t delay, freq;
};

struct Case {
  const char *name;
  std::vector<Rec> recs;
  unsigned ticks;
  std::vector<std::vector<unsigned>> changes;  // per LED: red, green, blue, yellow
  std::vector<INT32U> dly_after_start;         // per record; kRefused: suspended for good
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// A task that blinks is always delayed after its first run, so 0 marks a refused record.
constexpr INT32U kRefused = 0u;

class BlinkerCase : public Blinker, public ::testing::WithParamInterface<Case> {};

TEST_P(BlinkerCase, PinsAndTaskStates) {
  const Case &c = GetParam();
  std::vector<led_data_t> recs;
  for (const Rec &r : c.recs) {
    recs.push_back({r.prio, static_cast<led_t>(r.led), r.delay, r.freq});
  }
  for (unsigned i = 0; i < recs.size(); ++i) {
    create(recs[i], i);
  }
  start();
  for (unsigned i = 0; i < recs.size(); ++i) {
    const INT8U p = recs[i].prio;
    if (c.dly_after_start[i] == kRefused) {
      EXPECT_TRUE(suspended(p)) << "prio " << unsigned{p};
    } else {
      EXPECT_FALSE(suspended(p)) << "prio " << unsigned{p};
      EXPECT_EQ(OSTCBPrioTbl[p]->OSTCBDly, c.dly_after_start[i]) << "prio " << unsigned{p};
    }
  }
  advance_to(c.ticks);
  for (unsigned led = 0; led < kLeds; ++led) {
    EXPECT_EQ(changes(led), c.changes[led]) << kLedName[led];
  }
  for (unsigned i = 0; i < recs.size(); ++i) {
    if (c.dly_after_start[i] == kRefused) {
      EXPECT_EQ(writes_by(recs[i].prio), 0u) << "a refused record wrote a pin";
      EXPECT_TRUE(suspended(recs[i].prio));
    }
  }
}

const Case kCases[] = {
    {"StartDelay0LightsDuringTheFirstRun", {{20, GREEN_LED, 0, 1000}}, 1600,
     {{}, {0, 500, 1000, 1500}, {}, {}}, {500}},
    {"Freq3000GivesAHalfPeriodOf166Ticks", {{20, YELLOW_LED, 0, 3000}}, 1000,
     {{}, {}, {}, every(0, 166, 1000)}, {166}},
    // Red's first write, at 250, drives blue low until blue's own toggle at 500.
    {"FirstPortFWriteClearsTheOthers", {{18, BLUE_LED, 0, 1000}, {19, RED_LED, 250, 1000}}, 2000,
     {every(250, 500, 2000), {}, {0, 250, 500, 1000, 1500}, {}}, {500, 250}},
    // 4294968 ms x 1000 passes 2^32: the delay still comes out exact.
    {"LongStartDelayIsExactPastThe32BitProduct",
     {{20, RED_LED, 4294968u, 1000}, {21, BLUE_LED, 0xFFFFFFFFu, 1000}}, 50, {{}, {}, {}, {}},
     {4294968u, 0xFFFFFFFFu}},
    {"LedPosition7SuspendsItsTaskOthersGoOn",
     {{20, 7, 0, 1000}, {21, YELLOW_LED, 0, 2000}}, 600, {{}, {}, {}, {0, 250, 500}},
     {kRefused, 250}},
    {"Freq0IsRefused", {{20, RED_LED, 0, 0}, {21, YELLOW_LED, 0, 2000}}, 600,
     {{}, {}, {}, {0, 250, 500}}, {kRefused, 250}},
    // Above 500000 mHz half a period is below one tick: refused instead of spinning at
    // priority 20 and starving the yellow task.
    {"FreqAbove500000IsRefused",
     {{20, RED_LED, 0, 500001}, {22, BLUE_LED, 0, 0xFFFFFFFFu}, {21, YELLOW_LED, 0, 2000}}, 600,
     {{}, {}, {}, {0, 250, 500}}, {kRefused, kRefused, 250}},
    {"Freq500000TogglesEveryTickAndStarvesNobody",
     {{20, RED_LED, 0, 500000}, {21, YELLOW_LED, 0, 2000}}, 300,
     {every(0, 1, 300), {}, {}, {0, 250}}, {1, 250}},
};

INSTANTIATE_TEST_SUITE_P(Records, BlinkerCase, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// -- the toggle's read-modify-write ----------------------------------------------------------

TEST_F(Blinker, ToggleIsOneCriticalSectionTheSwitchOnAPlainStore) {
  // Two port F blinkers with half periods of 1 and 3 ticks share the register and wake on
  // common ticks. The second first write (blue's) drives red low at tick 0.
  const led_data_t fast = {20, RED_LED, 0, 500000};
  const led_data_t slow = {21, BLUE_LED, 0, 166666};
  create(fast, 0);
  create(slow, 1);
  run(30);
  ASSERT_EQ(writes.size(), 2u + 29u + 9u);
  for (unsigned i = 0; i < writes.size(); ++i) {
    const bool first = i < 2;  // the two switch-on writes before the first tick
    EXPECT_EQ(writes[i].primask, first ? 0u : 1u) << i;
  }
  EXPECT_EQ(changes(kRed), every(1, 1, 30));
  EXPECT_EQ(changes(kBlue), every(0, 3, 30));
}

// -- failed creates --------------------------------------------------------------------------

// With a priority already taken, start_blinking stops for good at the failing create. The
// child process reports, when a timer cuts the loop short, which blinkers exist.
OS_TCB *g_taken;

void report_and_exit(int) {
  int bits = 0;
  const INT8U prios[3] = {18, 19, 14};  // blue, red, yellow: the order of creation
  for (int i = 0; i < 3; ++i) {
    OS_TCB *t = OSTCBPrioTbl[prios[i]];
    bits |= (t != nullptr && t != g_taken) ? (1 << i) : 0;
  }
  _exit(OSRunning ? 99 : 100 + bits);
}

void park_task(void *) {
  for (;;) {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}

[[noreturn]] void start_blinking_with_taken(INT8U prio) {
  if (OSTaskCreate(park_task, nullptr, &g_stacks[3][127], prio) != OS_E_NONE) {
    _exit(2);
  }
  g_taken = OSTCBPrioTbl[prio];
  std::signal(SIGALRM, report_and_exit);
  itimerval t = {};
  t.it_value.tv_usec = 200000;
  setitimer(ITIMER_REAL, &t, nullptr);
  start_blinking();
  _exit(1);  // returned: the failure was not noticed
}

TEST_F(Blinker, TakenPriorityHaltsStartBlinkingAtThatCreate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    INT8U taken;
    int created;  // bits: blue, red, yellow created by start_blinking
  } const cases[] = {{18, 0b000}, {19, 0b001}, {14, 0b011}};
  for (const auto &c : cases) {
    SCOPED_TRACE(unsigned{c.taken});
    EXPECT_EXIT(start_blinking_with_taken(c.taken), ::testing::ExitedWithCode(100 + c.created), "");
  }
}

}  // namespace
