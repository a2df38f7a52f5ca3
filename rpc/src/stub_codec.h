// Small codec for stub bodies: integers in the sender's byte order, each read
// checked against the body length first.
#pragma once

#include <cstdint>
#include <cstring>

#include "packet_header.h"

namespace qrp {

struct BodyReader {
  const uint8_t* body;
  uint32_t length;
  bool big_endian;  // the sender's integer order

  bool Has(uint32_t offset, uint32_t size) const {
    return offset <= length && size <= length - offset;
  }
  uint16_t U16(uint32_t offset) const {
    return big_endian ? hdr::LoadBE16(body + offset) : hdr::LoadLE16(body + offset);
  }
  uint32_t U32(uint32_t offset) const {
    return big_endian ? hdr::LoadBE32(body + offset) : hdr::LoadLE32(body + offset);
  }
  uuid__t UUID(uint32_t offset) const {
    uuid__t u{};
    u.time_high = U32(offset);
    u.time_low = U16(offset + 4);
    u.reserved = U16(offset + 6);
    u.family = body[offset + 8];
    memcpy(u.host, body + offset + 9, 7);
    return u;
  }
};

// Writes in the local order (little-endian).
inline void PutUUID(uint8_t* p, const uuid__t& u) {
  hdr::StoreLE32(p, u.time_high);
  hdr::StoreLE16(p + 4, u.time_low);
  hdr::StoreLE16(p + 6, u.reserved);
  p[8] = u.family;
  memcpy(p + 9, u.host, 7);
}

inline uint32_t Align4(uint32_t offset) { return (offset + 3) & ~3u; }

}  // namespace qrp
