// One driver line of a build-level file, read as keywords each followed by its values.
#pragma once

#include <ctime>
#include <string>

namespace svcsupport {

struct DriverLine {
  std::string driver;  // its first two characters are the product's two-letter code
  std::string level;   // a letter, then the level number
  long levelNumber = 0;
  // Seconds since 1970 of the local build time; 0 when the line has none, or a date or
  // time that is no calendar value.
  time_t built = 0;
};

// Caps the level number: a longer run of digits is no level of a real build.
inline constexpr long kLevelNumberCap = 999999999;

DriverLine ReadDriverLine(const std::string& line);

}  // namespace svcsupport
