// The datagram RPC packet header as the double's relays read and rewrite it: byte offsets
// of its fields, packet types and flag bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace monitor::packet {

constexpr size_t kHeader = 80;
constexpr size_t kVersion = 0;
constexpr size_t kType = 1;
constexpr size_t kFlags = 2;
constexpr size_t kRepresentation = 4;  // three bytes: integers and characters, floats, zero
constexpr size_t kObject = 8;          // three identifiers of 16 bytes
constexpr size_t kInterface = 24;
constexpr size_t kActivity = 40;
constexpr size_t kBootTime = 56;  // three 32-bit words
constexpr size_t kInterfaceVersion = 60;
constexpr size_t kSequence = 64;
constexpr size_t kOpnum = 68;  // five 16-bit words
constexpr size_t kInterfaceHint = 70;
constexpr size_t kActivityHint = 72;
constexpr size_t kBodyLength = 74;
constexpr size_t kFragment = 76;
constexpr size_t kAuthentication = 78;

constexpr uint8_t kProtocolVersion = 4;

// Packet types.
constexpr uint8_t kRequest = 0, kPing = 1, kResponse = 2, kAck = 7, kFack = 9;

// Flag bits.
constexpr uint8_t kForwarded = 0x01, kLastFrag = 0x02, kFrag = 0x04, kNoFack = 0x08,
                  kMaybe = 0x10;

// The first representation byte this host's runtime writes: little-endian ASCII.
constexpr uint8_t kLittleEndianAscii = 0x10;

// The largest datagram read.
constexpr size_t kMaxDatagram = 65536;

}  // namespace monitor::packet
