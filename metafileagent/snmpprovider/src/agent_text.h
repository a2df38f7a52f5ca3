// Pieces of the AGENTINFO grammar shared by the agent list and its alternates.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "xdpudp/storage.h"

namespace xdpudp::snmp {

inline std::string_view SkipBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The text up to the first of the stop characters.
inline std::string_view UpTo(std::string_view text, const char* stops) {
  size_t end = text.find_first_of(stops);
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// A copy in engine storage (free with QAV0_FreeStorage), or null.
inline char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr && !text.empty()) memcpy(copy, text.data(), text.size());
  return copy;
}

}  // namespace xdpudp::snmp

struct AlternateSNMPMonitorNodeEntry;

namespace xdpudp::snmp {

// A copy of the chain for one more agent entry, so that freeing one entry never frees
// another's alternates.
AlternateSNMPMonitorNodeEntry* CopyAlternates(const AlternateSNMPMonitorNodeEntry* chain);

}  // namespace xdpudp::snmp
