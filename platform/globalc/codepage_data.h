// Code-page data built from an ICU converter: the tables GlobalC hands out
// and the per-character conversions behind GCEncode and GCDecode.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "globalc/globalc.h"

namespace globalc {

struct CodepageTables {
  GCObject object;      // the code page with data pointing at the member below
  GCCodepageData data;
  std::vector<std::array<uint8_t, 4>> encode;      // per BMP unit: count, then the bytes
  std::unordered_map<uint32_t, uint16_t> decode;   // multi-byte character -> unit
  std::array<uint8_t, 4> substitution{};           // count, then the bytes
};

// The code page's tables, built at the first request and kept for the
// process; null when ICU has no converter of that name.
const CodepageTables* codepageTables(const GCObject& codepage, const char* icuName);

}  // namespace globalc
