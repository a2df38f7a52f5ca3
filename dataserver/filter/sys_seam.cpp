/*
 * Forwards settings, time and trace output to the basic services, using one trace block for all
 * output and a clock source that can be replaced at run time.
 */
#include "sys_seam.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "qfn/bss1.h"
#include "qfn/ras1.h"

namespace qlbsieve::sys {

namespace {
RAS1_EPB g_block = {"QLBSIEVE", "filter", "QLB", 0, 0};
std::atomic<Clock (*)()> g_clock{nullptr};
}  // namespace

Clock now() {
  // Loaded once, so a setClock(nullptr) from another thread cannot come between the test and the
  // call.
  if (auto source = g_clock.load()) return source();
  BSS1_Time t{};
  BSS1_GetTime(&t);
  return Clock{uint32_t(t.seconds), t.nanoseconds};
}

void setClock(Clock (*source)()) { g_clock.store(source); }

std::string setting(const char* name, const char* defaultValue) {
  const char* v = BSS1_GetEnv(name, defaultValue);
  // A std::string must not be built from a null pointer.
  return v ? std::string(v) : std::string();
}

uint32_t traceLevel() { return RAS1_Sync(&g_block); }

void tracef(const char* format, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // The text goes through "%s" so that percent signs in it are not read as formats. Messages are
  // cut at 2047 characters.
  RAS1_Printf(&g_block, __LINE__, "%s", buf);
}

void traceDump(const void* data, int32_t length) {
  RAS1_Dump(&g_block, __LINE__, data, length > 0 ? size_t(length) : 0, nullptr);
}

void traceEvent(const char* routine, bool entry, int32_t status) {
  if (!traceOn(kEvents)) return;
  if (entry) {
    RAS1_Printf(&g_block, __LINE__, "Entry %s", routine);
  } else {
    RAS1_Printf(&g_block, __LINE__, "Exit %s status=%d", routine, int(status));
  }
}

}  // namespace qlbsieve::sys
