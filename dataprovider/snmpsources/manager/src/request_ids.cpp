// Process-wide request ids and SNMPv3 message ids. Request ids start at a random value so
// that two processes, or two runs within one second, do not reuse each other's ids.
#include <sys/random.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "call_trace.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost_manager/snmp_mgr_build.h"

namespace gnxhost {
namespace {

uint32_t RandomStart() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) {
    // No entropy source: the monotonic clock's nanoseconds still differ between processes.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec << 20);
  }
  return value;
}

}  // namespace

uint32_t snmpNextRequestId() {
  static std::atomic<uint32_t> counter{RandomStart()};
  // Request ids are INTEGERs: kept positive, and 0 is left for "none".
  for (;;) {
    const uint32_t id = counter.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu;
    if (id != 0) return id;
  }
}

uint32_t snmpNextMessageId() {
  static std::atomic<uint32_t> counter{snmp_engine_boots() * 65536u};
  return counter.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu;
}

void LogFormat(int type, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  plfmSnmpLogMessage(type, text);
}

}  // namespace gnxhost
