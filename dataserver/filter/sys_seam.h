// What the filter engine takes from the basic services: settings, the clock
// and trace output (component "QLB").
#pragma once

#include <cstdint>
#include <string>

namespace qlbsieve::sys {

struct Clock {
  uint32_t sec;
  uint32_t nsec;
};
Clock now();
// Tests drive the sample clock; null restores the system clock.
void setClock(Clock (*source)());

// The setting's value, or the default when it is not set.
std::string setting(const char* name, const char* defaultValue);

// Trace level bits.
constexpr uint32_t kDetail = 0x01;
constexpr uint32_t kHashStats = 0x02;
constexpr uint32_t kDumps = 0x10;
constexpr uint32_t kEvents = 0x40;
constexpr uint32_t kError = 0x80;

uint32_t traceLevel();
inline bool traceOn(uint32_t bits) { return (traceLevel() & bits) != 0; }
inline bool traceAll(uint32_t bits) { return (traceLevel() & bits) == bits; }
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceDump(const void* data, int32_t length);
void traceEvent(const char* routine, bool entry, int32_t status);

}  // namespace qlbsieve::sys
