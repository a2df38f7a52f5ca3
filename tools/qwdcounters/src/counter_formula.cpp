#include <cmath>

#include "src/counter_types.h"

namespace qwdc {

namespace {

// A raw value read by the size bits of its type.
double Reading(uint32_t type, uint64_t raw) {
  switch (type & PERF_SIZE_MASK) {
    case PERF_SIZE_DWORD:
      return static_cast<double>(static_cast<uint32_t>(raw));
    case PERF_SIZE_LARGE:
      return static_cast<double>(static_cast<int64_t>(raw));
    default:
      return 0;
  }
}

double ElapsedTime(const FormulaTerms& t) {
  if (t.first) return 0;
  switch (t.type & PERF_TIMER_MASK) {
    case PERF_TIMER_TICK:
      return static_cast<double>(t.deltaTick);
    case PERF_TIMER_100NS:
      return static_cast<double>(t.delta100ns);
    case PERF_OBJECT_TIMER:
      return static_cast<double>(t.deltaObject);
    default:
      return 0;
  }
}

}  // namespace

bool TakesBase(uint32_t type) {
  switch (type) {
    case PERF_SAMPLE_COUNTER:
    case PERF_COUNTER_QUEUELEN_TYPE:
    case PERF_RAW_FRACTION:
    case PERF_PRECISION_100NS_TIMER:
    case PERF_SAMPLE_FRACTION:
    case PERF_COUNTER_MULTI_TIMER:
    case PERF_100NSEC_MULTI_TIMER:
    case PERF_COUNTER_MULTI_TIMER_INV:
    case PERF_100NSEC_MULTI_TIMER_INV:
    case PERF_AVERAGE_TIMER:
    case PERF_AVERAGE_BULK:
      return true;
    default:
      return false;
  }
}

double CounterFormula(const FormulaTerms& t) {
  double v = Reading(t.type, t.value);
  double dv = v - Reading(t.type, t.previous);
  double b = Reading(t.baseType, t.base);
  double db = b - Reading(t.baseType, t.previousBase);
  double dt = ElapsedTime(t);
  double f = static_cast<double>(t.frequency);
  switch (t.type) {
    case PERF_COUNTER_RAWCOUNT_HEX:
    case PERF_COUNTER_RAWCOUNT:
    case PERF_COUNTER_LARGE_RAWCOUNT:
      return v;
    case PERF_SAMPLE_COUNTER:
    case PERF_COUNTER_100NS_QUEUELEN_TYPE:
      return dt == 0 ? 0 : dv / dt;
    case PERF_COUNTER_QUEUELEN_TYPE:
      return dt == 0 ? 0 : (static_cast<double>(t.objectTime) * b + v) / dt;
    case PERF_COUNTER_COUNTER:
      return f == 0 || dt / f == 0 ? 0 : dv / (dt / f);
    case PERF_COUNTER_BULK_COUNT:
      return dt == 0 || f == 0 ? 0 : dv / (dt / f);
    case PERF_RAW_FRACTION:
      return b == 0 ? 0 : v / b * 100;
    case PERF_COUNTER_TIMER:
    case PERF_100NSEC_TIMER:
      return dt == 0 ? 0 : dv / dt * 100;
    case PERF_PRECISION_100NS_TIMER:
    case PERF_SAMPLE_FRACTION:
      return db == 0 ? 0 : dv / db * 100;
    case PERF_COUNTER_TIMER_INV:
    case PERF_100NSEC_TIMER_INV:
      return dt == 0 ? 0 : (1 - dv / dt) * 100;
    case PERF_COUNTER_MULTI_TIMER:
    case PERF_100NSEC_MULTI_TIMER:
      return dt == 0 || b == 0 ? 0 : dv / dt / b * 100;
    case PERF_COUNTER_MULTI_TIMER_INV:
    case PERF_100NSEC_MULTI_TIMER_INV:
      return dt == 0 || b == 0 ? 0 : (1 - dv / dt / b) * 100;
    case PERF_AVERAGE_TIMER:
      // A counter that wrapped: 2^32 - 1 is added, as the system this follows does.
      if (dv < 0) dv += 4294967295.0;
      return db == 0 ? 0 : (dv / f) / db;
    case PERF_ELAPSED_TIME:
      return t.objectFrequency == 0 || v == 0
                 ? 0
                 : (static_cast<double>(t.objectTime) - v) / static_cast<double>(t.objectFrequency);
    case PERF_AVERAGE_BULK:
      return db == 0 ? 0 : dv / db;
    default:
      return 0;
  }
}

double ApplyRangeMarkers(uint32_t type, double value) {
  // The upper bound is that of a 32-bit counter's values; a 64-bit one's may pass it.
  const bool large = (type & PERF_SIZE_MASK) == PERF_SIZE_LARGE;
  if (type == PERF_COUNTER_RAWCOUNT_HEX) {
    if (!std::isfinite(value) || value > 4294967295.0) value = -1.0;
  } else if (!std::isfinite(value) || value < 0 || (!large && value > 2147483647.0)) {
    value = -1.5;
  }
  if ((type & PERF_DISPLAY_MASK) == PERF_DISPLAY_PERCENT && value < 0) value = 0;
  return value;
}

}  // namespace qwdc
