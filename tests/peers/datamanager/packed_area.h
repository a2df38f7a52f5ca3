// The packed descriptor area as a server of this data manager sends it, laid out here from
// the wire description (not from the request base's constants), so that a layout mistake
// of the request base cannot pass both sides: a 16-byte header ("SQLDA" and three zero
// bytes, the total length of header and entries, the number of entries, the number in
// use), 40-byte entries (type, length, value offset, name length, 30-byte name), then the
// values back to back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datamanager::packed {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kTotalLength = 8;
constexpr uint32_t kEntries = 12;
constexpr uint32_t kEntriesInUse = 14;
constexpr uint32_t kEntrySize = 40;
constexpr uint32_t kType = 0;
constexpr uint32_t kLength = 2;
constexpr uint32_t kOffset = 4;
constexpr uint32_t kNameLength = 8;
constexpr uint32_t kName = 10;
constexpr uint32_t kNameSize = 30;

// One entry as this server writes it; with values, its length is the value's.
struct WireEntry {
  uint16_t type, length;
  std::string name, value;
};

// The area as a big-endian EBCDIC server sends it.
std::vector<unsigned char> BigEndianEbcdicArea(const std::vector<WireEntry>& entries,
                                               bool withValues);

}  // namespace datamanager::packed
