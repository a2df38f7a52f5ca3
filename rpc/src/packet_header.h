// The 80-byte packet header, field by field, through explicit byte codecs.
//
// A received header is brought into the local integer order (little-endian)
// by the inbound check, so everything past it reads and writes little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "qfn/bytes.h"
#include "qrp/qrp.h"

namespace qrp::hdr {

inline constexpr uint32_t kSize = 80;

// Offsets.
inline constexpr uint32_t kVersion = 0;
inline constexpr uint32_t kType = 1;
inline constexpr uint32_t kFlags = 2;
inline constexpr uint32_t kFlags2 = 3;
inline constexpr uint32_t kDrep = 4;  // 3 bytes and a reserved byte
inline constexpr uint32_t kObject = 8;
inline constexpr uint32_t kInterface = 24;
inline constexpr uint32_t kActivity = 40;
inline constexpr uint32_t kBootTime = 56;
inline constexpr uint32_t kIfVersion = 60;
inline constexpr uint32_t kSequence = 64;
inline constexpr uint32_t kOpnum = 68;
inline constexpr uint32_t kIfHint = 70;
inline constexpr uint32_t kActHint = 72;
inline constexpr uint32_t kBodyLength = 74;
inline constexpr uint32_t kFragment = 76;
inline constexpr uint32_t kAuthProto = 78;
inline constexpr uint32_t kReserved = 79;

// Packet types.
enum : uint8_t {
  kRequest = 0, kPing = 1, kResponse = 2, kFault = 3, kWorking = 4, kNocall = 5,
  kReject = 6, kAck = 7, kQuit = 8, kFack = 9, kQuack = 10
};

// Flag bits.
inline constexpr uint8_t kForwarded = 0x01;
inline constexpr uint8_t kLastFrag = 0x02;
inline constexpr uint8_t kFrag = 0x04;
inline constexpr uint8_t kNoFack = 0x08;
inline constexpr uint8_t kMaybe = 0x10;
inline constexpr uint8_t kIdempotent = 0x20;
inline constexpr uint8_t kBroadcast = 0x40;
inline constexpr uint8_t kClientRequest = 0x80;

inline constexpr uint32_t kForwardInfo = 112;

// The suite's byte-order codecs.
using qfn::LoadBE16;
using qfn::LoadBE32;
using qfn::LoadLE16;
using qfn::LoadLE32;
using qfn::StoreLE16;
using qfn::StoreLE32;
using qfn::Swap16;
using qfn::Swap32;

// Field accessors on a header in local order.
inline uint16_t U16(const uint8_t* h, uint32_t offset) { return LoadLE16(h + offset); }
inline uint32_t U32(const uint8_t* h, uint32_t offset) { return LoadLE32(h + offset); }
inline void SetU16(uint8_t* h, uint32_t offset, uint16_t v) { StoreLE16(h + offset, v); }
inline void SetU32(uint8_t* h, uint32_t offset, uint32_t v) { StoreLE32(h + offset, v); }

// A UUID field: time high and time low little-endian, the rest as bytes.
inline uuid__t GetUUID(const uint8_t* h, uint32_t offset) {
  uuid__t u{};
  u.time_high = LoadLE32(h + offset);
  u.time_low = LoadLE16(h + offset + 4);
  std::memcpy(&u.reserved, h + offset + 6, 2);
  u.family = h[offset + 8];
  std::memcpy(u.host, h + offset + 9, 7);
  return u;
}
inline void SetUUID(uint8_t* h, uint32_t offset, const uuid__t& u) {
  StoreLE32(h + offset, u.time_high);
  StoreLE16(h + offset + 4, u.time_low);
  std::memcpy(h + offset + 6, &u.reserved, 2);
  h[offset + 8] = u.family;
  std::memcpy(h + offset + 9, u.host, 7);
}

// An answer built from a received header keeps the header's flags but "forwarded": the
// forwarding information that flag announces does not follow an answer, and a send
// would take it from whatever lies behind the answer.
inline void DropForwarded(uint8_t* h) { h[kFlags] &= static_cast<uint8_t>(~kForwarded); }

inline uint8_t Type(const uint8_t* h) { return h[kType]; }
inline uint8_t Flags(const uint8_t* h) { return h[kFlags]; }
inline uint16_t BodyLength(const uint8_t* h) { return U16(h, kBodyLength); }
inline uint16_t Fragment(const uint8_t* h) { return U16(h, kFragment); }
inline uint32_t Sequence(const uint8_t* h) { return U32(h, kSequence); }

// The sender's data representation word built from header bytes 4 and 5.
inline uint32_t DrepWord(const uint8_t* h) {
  uint32_t integer = (h[kDrep] >> 4) & 0x0F;
  uint32_t character = h[kDrep] & 0x0F;
  uint32_t floating = h[kDrep + 1] & 0x0F;
  return integer | (character << 4) | (floating << 8);
}

}  // namespace qrp::hdr
