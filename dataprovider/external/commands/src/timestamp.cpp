#include "gnxhost_commands/timestamp.h"

#include <time.h>

namespace gnxhost {
namespace {
constexpr int32_t kMicrosecondsPerSecond = 1000000;
}

Timestamp::Timestamp() : seconds_(0), microseconds_(0) {}

Timestamp::Timestamp(const Timestamp& other) = default;

void Timestamp::now() {
  struct timespec clock {};
  clock_gettime(CLOCK_REALTIME, &clock);
  seconds_ = static_cast<int64_t>(clock.tv_sec);
  microseconds_ = static_cast<int32_t>(clock.tv_nsec / 1000);
}

uint32_t Timestamp::timeInSeconds() const {
  return static_cast<uint32_t>(seconds_ + (microseconds_ > 500000 ? 1 : 0));
}

Timestamp::operator unsigned long() const { return timeInSeconds(); }

uint32_t Timestamp::timeInMilliseconds() const {
  return static_cast<uint32_t>(seconds_) * 1000u + static_cast<uint32_t>(microseconds_ / 1000);
}

uint32_t Timestamp::elapsedTime() const {
  Timestamp difference;
  difference.now();
  difference -= *this;
  return difference.timeInSeconds();
}

uint32_t Timestamp::elapsedTimeMS() const {
  Timestamp difference;
  difference.now();
  difference -= *this;
  return difference.timeInMilliseconds();
}

int16_t Timestamp::operator<(uint32_t seconds) const { return timeInSeconds() < seconds; }
int16_t Timestamp::operator<=(uint32_t seconds) const { return timeInSeconds() <= seconds; }
int16_t Timestamp::operator>(uint32_t seconds) const { return timeInSeconds() > seconds; }
int16_t Timestamp::operator>=(uint32_t seconds) const { return timeInSeconds() >= seconds; }
int16_t Timestamp::operator==(uint32_t seconds) const { return timeInSeconds() == seconds; }

int16_t Timestamp::operator<(const Timestamp& other) const {
  if (seconds_ != other.seconds_) return seconds_ < other.seconds_;
  return microseconds_ < other.microseconds_;
}

int16_t Timestamp::operator>(const Timestamp& other) const {
  if (seconds_ != other.seconds_) return seconds_ > other.seconds_;
  return microseconds_ > other.microseconds_;
}

int16_t Timestamp::operator==(const Timestamp& other) const {
  return seconds_ == other.seconds_ && microseconds_ == other.microseconds_;
}

Timestamp& Timestamp::operator=(uint32_t seconds) {
  seconds_ = seconds;
  microseconds_ = 0;
  return *this;
}

Timestamp& Timestamp::operator=(const Timestamp& other) = default;

Timestamp& Timestamp::operator+=(const Timestamp& other) {
  microseconds_ += other.microseconds_;
  if (microseconds_ >= kMicrosecondsPerSecond) {
    ++seconds_;
    microseconds_ -= kMicrosecondsPerSecond;
  }
  seconds_ += other.seconds_;
  return *this;
}

Timestamp& Timestamp::operator-=(const Timestamp& other) {
  microseconds_ -= other.microseconds_;
  if (microseconds_ < 0) {
    --seconds_;
    microseconds_ += kMicrosecondsPerSecond;
  }
  seconds_ -= other.seconds_;
  return *this;
}

}  // namespace gnxhost
