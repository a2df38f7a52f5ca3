// Frame header and allocation payload coding.
#include "frames.h"

#include <cstring>

#include "qfn/bytes.h"

namespace wappc {
namespace {

size_t MaxPayload(FrameType type) {
  switch (type) {
    case FrameType::kAllocate:
      return kAllocatePayload;
    case FrameType::kRefuse:
      return 4;
    case FrameType::kData:
      return kMaxData;
    case FrameType::kAccept:
    case FrameType::kConfirmed:
    case FrameType::kDeallocate:
    case FrameType::kTpEnded:
      return 0;
  }
  return 0;
}

bool Printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

std::optional<FrameHeader> DecodeHeader(const uint8_t* bytes) {
  const uint8_t type = bytes[0];
  if (type < 1 || type > 7) return std::nullopt;
  FrameHeader header{static_cast<FrameType>(type), bytes[1], qfn::LoadBE32(bytes + 2)};
  if (header.length > MaxPayload(header.type)) return std::nullopt;
  if (header.type == FrameType::kAllocate && header.length != kAllocatePayload) return std::nullopt;
  if (header.type == FrameType::kRefuse && header.length != 4) return std::nullopt;
  return header;
}

void EncodeHeader(const FrameHeader& header, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(header.type);
  bytes[1] = header.flags;
  qfn::StoreBE32(bytes + 2, header.length);
}

std::vector<uint8_t> EncodeAllocate(const AllocateFrame& frame) {
  std::vector<uint8_t> payload(kAllocatePayload, ' ');
  payload[0] = frame.sync_level;
  memcpy(payload.data() + 1, frame.mode.data(), std::min<size_t>(frame.mode.size(), 8));
  memcpy(payload.data() + 9, frame.tp_name.data(), std::min<size_t>(frame.tp_name.size(), 64));
  memcpy(payload.data() + 73, frame.source.data(), std::min<size_t>(frame.source.size(), 17));
  return payload;
}

std::optional<AllocateFrame> DecodeAllocate(const uint8_t* payload, size_t length) {
  if (length != kAllocatePayload || payload[0] > 1) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(payload);
  AllocateFrame frame{payload[0], std::string(text + 1, 8), std::string(text + 9, 64),
                      std::string(text + 73, 17)};
  if (!Printable(frame.mode) || !Printable(frame.tp_name) || !Printable(frame.source))
    return std::nullopt;
  return frame;
}

size_t FrameParser::Feed(const uint8_t* data, size_t length) {
  size_t used = 0;
  while (used < length && !complete_ && !failed_) {
    if (got_ < kHeaderSize) {
      header_[got_++] = data[used++];
      if (got_ < kHeaderSize) continue;
      auto header = DecodeHeader(header_);
      if (!header) {
        failed_ = true;
        break;
      }
      current_ = *header;
      payload_.clear();
      payload_.reserve(current_.length);
      if (current_.length == 0) complete_ = true;
      continue;
    }
    const size_t want = current_.length - payload_.size();
    const size_t take = std::min(want, length - used);
    payload_.insert(payload_.end(), data + used, data + used + take);
    used += take;
    got_ += take;
    if (payload_.size() == current_.length) complete_ = true;
  }
  return used;
}

Frame FrameParser::Take() {
  Frame frame{current_, std::move(payload_)};
  payload_.clear();
  got_ = 0;
  complete_ = false;
  return frame;
}

}  // namespace wappc
