// Trace capture for the tests that run the stand-in itself.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qfn/ras1.h"

namespace scripted {

// Function-local statics in inline functions give every source file that includes this header the
// same lock and vector, with no separate definition needed.
inline std::mutex& TraceLock() {
  static std::mutex lock;
  return lock;
}
inline std::vector<std::string>& TraceLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CaptureTrace(const char* levels) {
  TraceLines().clear();
  RAS1_SetWriter(
      [](void*, const char* line, size_t length) {
        std::lock_guard<std::mutex> hold(TraceLock());
        TraceLines().emplace_back(line, length);
      },
      nullptr);
  RAS1_Configure(levels);
}
// Captured lines stay in TraceLines until the next CaptureTrace clears them.
inline void StopTrace() {
  RAS1_Configure("NONE");
  RAS1_SetWriter(nullptr, nullptr);
}

}  // namespace scripted
