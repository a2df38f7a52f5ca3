// The in-memory timer and pulsar objects, taken from the timer area. They hold pointers, so
// they keep the natural layout; the area's maximum is sizeof(PulsarObject).
#pragma once

#include <atomic>
#include <cstdint>

#include "qbsmem/tmr1.h"

namespace qbsmem {

class TimerService;

struct TimerObject {
  uint16_t check = 0;  // the handle's check number; 0 once the timer is driven or cancelled
  uint16_t reserved = 0;
  const TMR1_Vector* vector = nullptr;
  uint32_t zero = 0;
  TimerObject* self = this;
  // Queue links; an object off the queue links to itself.
  TimerObject* next = this;
  TimerObject* previous = this;
  // Expiry on the service clock's monotonic time, in nanoseconds.
  std::atomic<int64_t> expiry{0};
  int32_t unit = 0;
  TMR1_Exit exit = nullptr;
  void* argument = nullptr;
  TimerService* service = nullptr;
  std::atomic<int32_t> reason{TMR1_REASON_GENERAL};
  std::atomic<int32_t> cancelled{0};
  int32_t periodic = 0;

  bool Linked() const { return next != this; }
};

struct PulsarObject {
  TimerObject timer;
  uint32_t intervalSeconds = 0;
  uint32_t intervalNanoseconds = 0;  // below 1,000,000,000
  std::atomic<int32_t> state{TMR1_PULSAR_NEW};
  int32_t aligned = 0;

  int64_t Interval() const {
    return static_cast<int64_t>(intervalSeconds) * 1'000'000'000 + intervalNanoseconds;
  }
};

inline PulsarObject* AsPulsar(TimerObject* timer) {
  return reinterpret_cast<PulsarObject*>(timer);  // the timer is the pulsar's first member
}

}  // namespace qbsmem
