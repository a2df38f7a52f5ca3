// Every stub fixture is written in both byte orders: "<base>_le.hex" as a
// little-endian ASCII sender puts it, "<base>_be.hex" as a big-endian EBCDIC one.
#pragma once

#include <cstdint>
#include <string>

#include "wire.h"

namespace monitor {

struct Order {
  const char* suffix;
  uint32_t drep;
};
inline constexpr Order kOrders[] = {{"_le.hex", kLittleAscii}, {"_be.hex", kBigEbcdic}};

// The fixture file of base in the order o.
inline std::string Name(const char* base, const Order& o) { return std::string(base) + o.suffix; }

}  // namespace monitor
