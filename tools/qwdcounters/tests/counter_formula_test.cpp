// The value of every counter type from its raw values, bases and times, and the range
// markers.
#include <gtest/gtest.h>

#include <cmath>

#include "src/counter_types.h"

namespace qwdc {
namespace {

constexpr uint32_t kRawBase = 0x40030403;

// Raw values: v 600 (previous 100), base 2000 (previous 1000); 2 s of ticks at 10 MHz,
// 10,000 units of the 100-ns clock, 5,000 of the object's; the object's time 1e9.
FormulaTerms Terms(uint32_t type) {
  // The candidate divisors all differ (20,000,000 ticks, 10,000 and 5,000 clock units, a base of
  // 2000 and a base change of 1000), so a formula that picks the wrong one gives a visibly
  // different result.
  FormulaTerms t;
  t.type = type;
  t.value = 600;
  t.previous = 100;
  t.baseType = kRawBase;
  t.base = 2000;
  t.previousBase = 1000;
  t.deltaTick = 20000000;
  t.delta100ns = 10000;
  t.deltaObject = 5000;
  t.frequency = 10000000;
  t.objectTime = 1000000000;
  t.objectFrequency = 10000000;
  return t;
}

// The value change is 500 throughout. COUNTER is 500 over 2 seconds, or 250; 100NSEC_TIMER is 500
// / 10,000 * 100, or 5, and its inverse 95. PRECISION_100NS_TIMER divides by the base change, 500
// / 1000 * 100, or 50, while RAW_FRACTION takes the current values, 600 / 2000 * 100, or 30. The
// multi timers divide by the base 2000 itself, not by its change. An unknown type gives 0.
TEST(CounterFormula, EveryTypeFromItsTerms) {
  struct Case {
    const char* name;
    uint32_t type;
    double expected;
  } cases[] = {
      {"RAWCOUNT_HEX", PERF_COUNTER_RAWCOUNT_HEX, 600},
      {"RAWCOUNT", PERF_COUNTER_RAWCOUNT, 600},
      {"LARGE_RAWCOUNT", PERF_COUNTER_LARGE_RAWCOUNT, 600},
      {"SAMPLE_COUNTER", PERF_SAMPLE_COUNTER, 500 / 2e7},
      {"100NS_QUEUELEN", PERF_COUNTER_100NS_QUEUELEN_TYPE, 500 / 1e4},
      {"QUEUELEN", PERF_COUNTER_QUEUELEN_TYPE, (1e9 * 2000 + 600) / 2e7},
      {"COUNTER", PERF_COUNTER_COUNTER, 250},
      {"BULK_COUNT", PERF_COUNTER_BULK_COUNT, 250},
      {"RAW_FRACTION", PERF_RAW_FRACTION, 30},
      {"COUNTER_TIMER", PERF_COUNTER_TIMER, 500 / 2e7 * 100},
      {"100NSEC_TIMER", PERF_100NSEC_TIMER, 5},
      {"PRECISION_100NS_TIMER", PERF_PRECISION_100NS_TIMER, 50},
      {"SAMPLE_FRACTION", PERF_SAMPLE_FRACTION, 50},
      {"COUNTER_TIMER_INV", PERF_COUNTER_TIMER_INV, (1 - 500 / 2e7) * 100},
      {"100NSEC_TIMER_INV", PERF_100NSEC_TIMER_INV, 95},
      {"MULTI_TIMER", PERF_COUNTER_MULTI_TIMER, 500 / 2e7 / 2000 * 100},
      {"100NSEC_MULTI_TIMER", PERF_100NSEC_MULTI_TIMER, 500 / 1e4 / 2000 * 100},
      {"MULTI_TIMER_INV", PERF_COUNTER_MULTI_TIMER_INV, (1 - 500 / 2e7 / 2000) * 100},
      {"100NSEC_MULTI_TIMER_INV", PERF_100NSEC_MULTI_TIMER_INV, (1 - 500 / 1e4 / 2000) * 100},
      {"AVERAGE_TIMER", PERF_AVERAGE_TIMER, 500 / 1e7 / 1000},
      {"ELAPSED_TIME", PERF_ELAPSED_TIME, (1e9 - 600) / 1e7},
      {"AVERAGE_BULK", PERF_AVERAGE_BULK, 0.5},
      {"unknown", 0x12345678, 0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // The comparison allows a few units in the last place, so the expected expressions need not
    // round in the same order as the formula.
    EXPECT_DOUBLE_EQ(CounterFormula(Terms(one.type)), one.expected);
  }
}

// A zero divisor must give 0, never an infinity or a NaN. The size cases use 0x100000005, which is
// 4294967301 in full but 5 in its low 32 bits.
TEST(CounterFormula, ZeroDivisorsFirstProcessingAndSizes) {
  struct Case {
    const char* name;
    uint32_t type;
    // The lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*change)(FormulaTerms*);
    double expected;
  } cases[] = {
      {"rate without time", PERF_COUNTER_COUNTER, [](FormulaTerms* t) { t->deltaTick = 0; }, 0},
      {"bulk without frequency", PERF_COUNTER_BULK_COUNT, [](FormulaTerms* t) { t->frequency = 0; },
       0},
      {"fraction without base", PERF_RAW_FRACTION, [](FormulaTerms* t) { t->base = 0; }, 0},
      {"precision timer without base change", PERF_PRECISION_100NS_TIMER,
       [](FormulaTerms* t) { t->previousBase = t->base; }, 0},
      {"multi timer without base", PERF_100NSEC_MULTI_TIMER, [](FormulaTerms* t) { t->base = 0; },
       0},
      {"elapsed without object frequency", PERF_ELAPSED_TIME,
       [](FormulaTerms* t) { t->objectFrequency = 0; }, 0},
      {"elapsed without value", PERF_ELAPSED_TIME, [](FormulaTerms* t) { t->value = 0; }, 0},
      {"first processing has no time", PERF_100NSEC_TIMER, [](FormulaTerms* t) { t->first = true; },
       0},
      // A counter that went back: 2^32 - 1 is added, not 2^32.
      {"average timer wrapped", PERF_AVERAGE_TIMER,
       [](FormulaTerms* t) {
         // The change is 100 - 600 = -500; adding 4294967295 gives 4294966795, and dividing by 1e7
         // and then by 1000 gives about 0.4295.
         t->value = 100;
         t->previous = 600;
       },
       (4294967295.0 - 500) / 1e7 / 1000},
      // A 32-bit counter reads only its low 32 bits.
      {"dword reads 32 bits", PERF_COUNTER_RAWCOUNT,
       [](FormulaTerms* t) { t->value = 0x100000005ull; }, 5},
      {"large reads signed 64 bits", PERF_COUNTER_LARGE_RAWCOUNT,
       [](FormulaTerms* t) { t->value = 0x100000005ull; }, 4294967301.0},
      {"zero size reads nothing", 0x00010200, [](FormulaTerms* t) { t->value = 7; }, 0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // Built afresh for each case, so one case's change cannot reach the next.
    FormulaTerms terms = Terms(one.type);
    one.change(&terms);
    EXPECT_DOUBLE_EQ(CounterFormula(terms), one.expected);
  }
}

// A value outside its type's range is replaced by a marker: -1 for the hexadecimal count, -1.5 for
// the other counts and rates. The pairs sit on either side of each limit: 4294967295 passes as
// hexadecimal and 4294967296 does not; 2147483647 passes as a 32-bit count and 2147483648 does
// not. NaN needs its own case because every ordered comparison with it is false, so a plain limit
// check could let it through.
TEST(CounterFormula, RangeMarkers) {
  struct Case {
    uint32_t type;
    double value;
    double expected;
  } cases[] = {
      {PERF_COUNTER_RAWCOUNT_HEX, 4294967295.0, 4294967295.0},
      {PERF_COUNTER_RAWCOUNT_HEX, 4294967296.0, -1.0},
      {PERF_COUNTER_RAWCOUNT, 4294967295.0, -1.5},
      {PERF_COUNTER_RAWCOUNT, 2147483647.0, 2147483647.0},
      {PERF_COUNTER_RAWCOUNT, 2147483648.0, -1.5},
      {PERF_COUNTER_BULK_COUNT, -3, -1.5},
      {PERF_100NSEC_TIMER_INV, -20, 0},  // a percentage below 0 shows 0
      {PERF_100NSEC_TIMER, 250, 250},    // percentages are not held at 100
      {PERF_COUNTER_RAWCOUNT, std::nan(""), -1.5},
      // A 64-bit counter keeps its value: 20 GB of available memory, 3 GB a second.
      {PERF_COUNTER_LARGE_RAWCOUNT, 20e9, 20e9},
      {PERF_COUNTER_BULK_COUNT, 3e9, 3e9},
      {PERF_COUNTER_LARGE_RAWCOUNT, -1, -1.5},
      {PERF_COUNTER_COUNTER, 2147483648.0, -1.5},  // a 32-bit rate
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.value);
    EXPECT_DOUBLE_EQ(ApplyRangeMarkers(one.type, one.value), one.expected);
  }
}

}  // namespace
}  // namespace qwdc
