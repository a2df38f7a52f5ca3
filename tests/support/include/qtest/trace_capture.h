// Trace lines written through the basic-services trace while a capture is installed,
// for tests that check what a routine traced.
#pragma once

#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "qfn/ras1.h"

namespace qtest {

class TraceCapture {
 public:
  // Takes the trace at the given levels ("ALL", "ERROR", ...) until destroyed. With null
  // levels the trace settings are left as they are, for tests that set them themselves.
  explicit TraceCapture(const char* levels = "ALL") : configured_(levels != nullptr) {
    RAS1_SetWriter(&TraceCapture::Write, this);
    if (configured_) RAS1_Configure(levels);
  }
  ~TraceCapture() {
    if (configured_) RAS1_Configure("NONE");
    RAS1_SetWriter(nullptr, nullptr);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // A capture of every level that stays for the rest of the process, for tests whose
  // threads (the RPC runtime's, say) may still be writing when the test ends.
  static TraceCapture& Lasting() {
    static TraceCapture* capture = new TraceCapture("ALL");
    return *capture;
  }

  bool Has(const std::string& text) { return !Find(text).empty(); }
  // The text of the first line holding text, from text on; "" when none does.
  std::string Find(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& line : lines_) {
      size_t at = line.find(text);
      if (at != std::string::npos) return line.substr(at);
    }
    return "";
  }
  // How many lines hold text.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    int count = 0;
    for (const std::string& line : lines_) count += line.find(text) != std::string::npos;
    return count;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // Every line followed by "\n".
  std::string Text() { return Tail(std::numeric_limits<size_t>::max()); }
  // The last `count` lines, each followed by "\n": for the failure messages of tests that
  // take the whole trace.
  std::string Tail(size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string text;
    size_t from = lines_.size() > count ? lines_.size() - count : 0;
    for (size_t i = from; i < lines_.size(); ++i) text.append(lines_[i]).append("\n");
    return text;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }

 private:
  static void Write(void* context, const char* line, size_t length) {
    auto* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->lines_.emplace_back(line, length);
  }
  const bool configured_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace qtest
