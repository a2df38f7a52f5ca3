// The counter types of performance data that the provider computes values for.
#pragma once

#include <cstdint>

namespace qwdc {

inline constexpr uint32_t PERF_COUNTER_RAWCOUNT_HEX = 0x00000000;
inline constexpr uint32_t PERF_COUNTER_RAWCOUNT = 0x00010000;
inline constexpr uint32_t PERF_COUNTER_LARGE_RAWCOUNT = 0x00010100;
inline constexpr uint32_t PERF_SAMPLE_COUNTER = 0x00410400;
inline constexpr uint32_t PERF_COUNTER_100NS_QUEUELEN_TYPE = 0x00550500;
inline constexpr uint32_t PERF_COUNTER_QUEUELEN_TYPE = 0x00450400;
inline constexpr uint32_t PERF_COUNTER_COUNTER = 0x10410400;
inline constexpr uint32_t PERF_COUNTER_BULK_COUNT = 0x10410500;
inline constexpr uint32_t PERF_RAW_FRACTION = 0x20020400;
inline constexpr uint32_t PERF_COUNTER_TIMER = 0x20410500;
inline constexpr uint32_t PERF_100NSEC_TIMER = 0x20510500;
inline constexpr uint32_t PERF_PRECISION_100NS_TIMER = 0x20570500;
inline constexpr uint32_t PERF_SAMPLE_FRACTION = 0x20C20400;
inline constexpr uint32_t PERF_COUNTER_TIMER_INV = 0x21410500;
inline constexpr uint32_t PERF_100NSEC_TIMER_INV = 0x21510500;
inline constexpr uint32_t PERF_COUNTER_MULTI_TIMER = 0x22410500;
inline constexpr uint32_t PERF_100NSEC_MULTI_TIMER = 0x22510500;
inline constexpr uint32_t PERF_COUNTER_MULTI_TIMER_INV = 0x23410500;
inline constexpr uint32_t PERF_100NSEC_MULTI_TIMER_INV = 0x23510500;
inline constexpr uint32_t PERF_AVERAGE_TIMER = 0x30020400;
inline constexpr uint32_t PERF_ELAPSED_TIME = 0x30240500;
inline constexpr uint32_t PERF_AVERAGE_BULK = 0x40020500;

inline constexpr uint32_t PERF_SIZE_MASK = 0x00000300;
inline constexpr uint32_t PERF_SIZE_DWORD = 0x00000000;
inline constexpr uint32_t PERF_SIZE_LARGE = 0x00000100;
inline constexpr uint32_t PERF_TIMER_MASK = 0x00300000;
inline constexpr uint32_t PERF_TIMER_TICK = 0x00000000;
inline constexpr uint32_t PERF_TIMER_100NS = 0x00100000;
inline constexpr uint32_t PERF_OBJECT_TIMER = 0x00200000;
inline constexpr uint32_t PERF_DISPLAY_MASK = 0xF0000000;
inline constexpr uint32_t PERF_DISPLAY_PERCENT = 0x20000000;

// Whether the definition after one of this type holds its base.
bool TakesBase(uint32_t type);

// What one computation of a counter's value needs.
struct FormulaTerms {
  uint32_t type = 0;
  uint64_t value = 0;  // raw bytes, little-endian, current and previous
  uint64_t previous = 0;
  uint32_t baseType = 0;
  uint64_t base = 0;
  uint64_t previousBase = 0;
  int64_t deltaTick = 0;  // differences of the block's PerfTime, PerfTime100nSec
  int64_t delta100ns = 0;
  int64_t deltaObject = 0;  // of the object's PerfTime
  int64_t frequency = 0;    // the block's PerfFreq
  int64_t objectTime = 0;   // the object's current PerfTime (the block's when 0)
  int64_t objectFrequency = 0;
  bool first = false;  // no previous values: no time has passed
};

// The counter's value by its type's formula, before scale and range markers.
double CounterFormula(const FormulaTerms& terms);

// Range markers: -1.0 for a hex raw count above 2^32 - 1, -1.5 for any other value below
// 0, above 2^31 - 1 for a 32-bit counter type (a 64-bit one keeps a larger value), or not a
// number; then 0 for a negative percentage.
double ApplyRangeMarkers(uint32_t type, double value);

}  // namespace qwdc
