// Reassembly of the data collector's byte stream into messages: a 4-byte network-order
// total length (itself included) in front of fields. The stream keeps the incomplete
// tail of a receive until the next one completes it, within a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xdpudp {

// Shortest message (the length and one field header) and longest message taken; a
// length outside them closes the connection, since the stream can no longer be framed.
inline constexpr int32_t kMinCollectorMessage = 10;
inline constexpr int32_t kMaxCollectorMessage = 1 << 20;

// Request types the collector sends.
inline constexpr uint16_t kProvideActionRequest = 0x1060;
inline constexpr uint16_t kApplNameListRequest = 0x204C;

// What a message decodes to, one call per message in arrival order.
class CollectorMessageSink {
 public:
  virtual ~CollectorMessageSink() = default;
  // A reply: field 17 first, and field 128 when it follows.
  virtual void OnStatus(int32_t status, bool hasHandle, uint32_t handle) = 0;
  // The last value of a 0x204C message (empty when the message has no further field).
  virtual void OnApplNameList(const std::string& list) = 0;
  // A 0x1060 message, whole, its fields still in network order.
  virtual void OnAction(const uint8_t* message, int32_t length) = 0;
  // Any other first field or request type.
  virtual void OnUnsupported(int32_t fieldId, int32_t requestType, int32_t length) = 0;
};

class CollectorStream {
 public:
  enum class Result { kOk, kBadLength };

  // Appends the bytes and hands every complete message to the sink. kBadLength when a
  // message declares a length outside the limits; the stream is then unusable and is
  // emptied (the length is in badLength()).
  Result Feed(const uint8_t* bytes, size_t count, CollectorMessageSink& sink);
  // Bytes of an incomplete message held for the next receive.
  size_t residual() const { return pending_.size(); }
  int64_t badLength() const { return badLength_; }
  void Clear() { pending_.clear(); }

 private:
  std::vector<uint8_t> pending_;  // never more than one message of kMaxCollectorMessage
  int64_t badLength_ = 0;
};

// Decodes one whole message (its length prefix included) for the sink; the bytes are
// converted in place.
void DispatchCollectorMessage(uint8_t* message, int32_t length, CollectorMessageSink& sink);

}  // namespace xdpudp
