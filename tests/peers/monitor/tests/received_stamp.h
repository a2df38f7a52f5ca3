// The moment the double stamps into a SAMPLE or HEARTBEAT line (received_us=, wall clock
// microseconds), taken apart from the rest of the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace monitor {

inline int64_t WallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct StampedLine {
  std::string rest;          // the line without " received_us=N"
  int64_t received_us = -1;  // -1: the line has no stamp
};

inline StampedLine SplitStamp(const std::string& line) {
  const std::string name = " received_us=";
  size_t at = line.find(name);
  if (at == std::string::npos) return {line, -1};
  size_t end = line.find(' ', at + name.size());
  std::string digits =
      line.substr(at + name.size(), end == std::string::npos ? end : end - at - name.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return {line, -1};
  std::string rest = line.substr(0, at) + (end == std::string::npos ? "" : line.substr(end));
  return {rest, std::stoll(digits)};
}

}  // namespace monitor
