// One call of an operation of the data server's interface: the request area (the call's
// own 1024-byte buffer, or a packet of the runtime when the body's bound does not fit it),
// the exchange through rpc__sar, and the reply area read in the sender's representation.
// Whatever ends the call, the destructor gives back the request packet and a reply packet
// the runtime handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "qlbreq/call_limit.h"
#include "qrp/qrp.h"
#include "qrp/stub_body.h"

namespace qlbreq::wire {

// The size of the call's own request and reply buffers, packet header included.
inline constexpr size_t kOwnBuffer = 1024;

// Whether a request body of the given bound is built in the call's own buffer.
constexpr bool FitsOwnBuffer(size_t headerLength, size_t bound) {
  return headerLength + bound <= kOwnBuffer;
}

// The status of a reply that ends before its fields: it converts to the requester's
// unknown-failure status.
inline constexpr status__t kShortReply = QRP1_STC_INVALID_BOUND;

// Every call of the requester runs under the call limit (qrp::CallTimeLimit).
using qlbreq::CallLimitSeconds;

// This host's representation and tables, filled once per process from the runtime.
const QRPR1_static_t& LocalDataBlock();

// The conversion of a reply in the given representation to this host's.
qrp::StubConversion ReplyConversion(uint32_t drep);

struct PacketRelease {
  void operator()(uint8_t* packet) const { rpc__free_pkt(packet); }
};
using RuntimePacket = std::unique_ptr<uint8_t, PacketRelease>;

class StubCall {
 public:
  // bound: the most bytes the request body can take, computed before anything is written.
  StubCall(handle_t handle, size_t bound);
  StubCall(const StubCall&) = delete;
  StubCall& operator=(const StubCall&) = delete;

  qrp::StubWriter& Request() { return writer_; }
  bool UsesPacket() const { return requestPacket_ != nullptr; }
  // Sends what Request() holds and waits; the reply is then read through Reply().
  void Send(uint32_t operation, uint32_t options);
  qrp::StubReader& Reply() { return *reader_; }
  uint32_t ReplyRepresentation() const { return drep_; }

 private:
  handle_t handle_;
  size_t header_;
  uint8_t own_[kOwnBuffer];
  uint8_t offered_[kOwnBuffer];
  RuntimePacket requestPacket_;
  RuntimePacket replyPacket_;
  uint8_t* request_;
  qrp::StubWriter writer_;
  uint32_t drep_ = QRP_LOCAL_DREP;
  std::optional<qrp::StubReader> reader_;
};

}  // namespace qlbreq::wire
