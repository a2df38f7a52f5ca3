// The request context's sockets anchor (slot 45): the RPC sockets the host program already
// listens on, absent when it listens on none. A u32 count, then one 216-byte record per
// socket: a word, the socket address (104 bytes), its length (u32), the printable name (100
// characters; it may end in the port in brackets) and the port (u32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlbcore::sockets_anchor {

inline constexpr size_t kCount = 0;  // u32
inline constexpr size_t kRecordSize = 216;
// Places in a record.
inline constexpr size_t kAddress = 4;
inline constexpr size_t kAddressSize = 104;
inline constexpr size_t kAddressLength = 108;  // u32
inline constexpr size_t kName = 112;
inline constexpr size_t kNameSize = 100;
inline constexpr size_t kPort = 212;  // u32
static_assert(kPort + 4 == kRecordSize && kName + kNameSize == kPort);

inline const unsigned char* Record(const unsigned char* anchor, uint32_t index) {
  return anchor + 4 + size_t{index} * kRecordSize;
}

}  // namespace qlbcore::sockets_anchor
