/*
 * Keeps one locale id per thread, so setting it on one thread leaves the others unchanged.
 */
#include "globalc/win32_locale.h"

namespace {
thread_local uint32_t threadLocaleId = 0x0409;
}

extern "C" {

int SetThreadLocale(uint32_t windowsLocaleId) {
  if (windowsLocaleId == 0) return 0;
  threadLocaleId = windowsLocaleId;
  return 1;
}

uint32_t GetThreadLocale(void) { return threadLocaleId; }

}  // extern "C"
