// A wall-clock time with microsecond resolution, mostly for measuring how long a step took:
// take one with now() before the step and read elapsedTimeMS() after it. The program exports
// the class by name for the other modules of the process.
//
// Seconds are held in 64 bits, so differences stay right after 2038; the results that are
// 32 bits wide (timeInSeconds, timeInMilliseconds, comparisons with a number) keep that width.
// The arithmetic keeps microseconds within 0..999999 when both operands were.
#pragma once

#include <cstdint>

namespace gnxhost {

class __attribute__((visibility("default"))) Timestamp {
 public:
  Timestamp();
  Timestamp(const Timestamp& other);

  // The current calendar time.
  void now();

  // Seconds rounded to the nearest: up only when microseconds exceed 500000.
  uint32_t timeInSeconds() const;
  operator unsigned long() const;
  // seconds * 1000 + microseconds / 1000 in 32-bit arithmetic: it wraps for absolute times
  // and is meant for differences.
  uint32_t timeInMilliseconds() const;
  // The time since this stamp, rounded to seconds or truncated to milliseconds.
  uint32_t elapsedTime() const;
  uint32_t elapsedTimeMS() const;

  // Against a number: timeInSeconds() compared as unsigned 32-bit numbers.
  int16_t operator<(uint32_t seconds) const;
  int16_t operator<=(uint32_t seconds) const;
  int16_t operator>(uint32_t seconds) const;
  int16_t operator>=(uint32_t seconds) const;
  int16_t operator==(uint32_t seconds) const;
  // Against another stamp: seconds first, then microseconds.
  int16_t operator<(const Timestamp& other) const;
  int16_t operator>(const Timestamp& other) const;
  int16_t operator==(const Timestamp& other) const;

  Timestamp& operator=(uint32_t seconds);
  Timestamp& operator=(const Timestamp& other);
  // One carry or borrow at most: the operands must be normalised.
  Timestamp& operator+=(const Timestamp& other);
  Timestamp& operator-=(const Timestamp& other);

  // Direct access to the two fields.
  int64_t seconds() const { return seconds_; }
  int32_t microseconds() const { return microseconds_; }
  void set(int64_t seconds, int32_t microseconds) {
    seconds_ = seconds;
    microseconds_ = microseconds;
  }

 private:
  int64_t seconds_;
  int32_t microseconds_;
};

}  // namespace gnxhost
