// The process's trigger log: a line for each percentage above the high threshold, set up
// from "qwdcounters.ini" when the first counter is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace qwdc {

struct TriggerHit {
  double value;
  const std::string& object;
  uint32_t counterIndex;
  const std::string& instance;
  uint32_t counterType;
  uint64_t value64, previous64, base64, previousBase64;
  int64_t elapsed;
};

class TriggerLog {
 public:
  // The process's log, read from the settings at the first call.
  static TriggerLog& Instance();
  // A log set up from the named profile file (for tests).
  explicit TriggerLog(const std::string& profile);
  TriggerLog(const TriggerLog&) = delete;
  TriggerLog& operator=(const TriggerLog&) = delete;

  bool on() const { return file_ != nullptr; }
  double high() const { return high_; }
  void Hit(const TriggerHit& hit);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::mutex mutex_;  // the file and its time stamps
  std::unique_ptr<std::FILE, Closer> file_;
  double low_ = -1;
  double high_ = 1000;
  bool details_ = true;
};

}  // namespace qwdc
