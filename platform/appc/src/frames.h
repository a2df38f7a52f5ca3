// The frames of a conversation between two stand-in nodes: a 6-byte header (type, flags,
// big-endian payload length) and a payload held to a cap per type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wappc {

enum class FrameType : uint8_t {
  kAllocate = 1,  // payload: sync level, mode (8), TP name (64), source LU (17), ASCII
  kAccept = 2,
  kRefuse = 3,  // payload: big-endian secondary return code
  kData = 4,    // flags: AP_SEND, AP_CONFIRM, AP_CONFIRM_DEALLOCATE after the data
  kConfirmed = 5,
  kDeallocate = 6,  // the partner deallocated without confirmation
  kTpEnded = 7,     // the partner's program ended the conversation
};

inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kMaxData = 65535;
inline constexpr size_t kAllocatePayload = 1 + 8 + 64 + 17;

struct FrameHeader {
  FrameType type;
  uint8_t flags;
  uint32_t length;
};

// The header of the 6 bytes, or none when the type is unknown or the length is beyond
// what the type may carry.
std::optional<FrameHeader> DecodeHeader(const uint8_t* bytes);
void EncodeHeader(const FrameHeader& header, uint8_t* bytes);

struct AllocateFrame {
  uint8_t sync_level;
  std::string mode;     // 8, blank-filled
  std::string tp_name;  // 64, blank-filled
  std::string source;   // 17, blank-filled qualified LU name
};
std::vector<uint8_t> EncodeAllocate(const AllocateFrame& frame);
// None when the payload is not an allocation of printable names and a sync level 0 or 1.
std::optional<AllocateFrame> DecodeAllocate(const uint8_t* payload, size_t length);

struct Frame {
  FrameHeader header;
  std::vector<uint8_t> payload;
};

// Frames out of a byte stream as it arrives: Feed hands over bytes; Next gives a whole
// frame when one is complete. A bad header makes the reader fail for good.
class FrameParser {
 public:
  // Bytes it took (all of them unless a frame completed or the stream failed).
  size_t Feed(const uint8_t* data, size_t length);
  bool HasFrame() const { return complete_; }
  bool Failed() const { return failed_; }
  // True while a frame is begun and not complete.
  bool InFrame() const { return !complete_ && (got_ > 0); }
  Frame Take();

 private:
  uint8_t header_[kHeaderSize] = {};
  size_t got_ = 0;  // header bytes, then header plus payload bytes
  FrameHeader current_{};
  std::vector<uint8_t> payload_;
  bool complete_ = false;
  bool failed_ = false;
};

}  // namespace wappc
