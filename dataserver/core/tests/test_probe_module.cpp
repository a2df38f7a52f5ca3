// A probe module for the loading tests: one source built as several modules, each telling
// which one it is.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t TESTPROBE(void) {
  return PROBE_MODULE_ID;
}
