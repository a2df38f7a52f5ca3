// Framing and first-field dispatch of what the data collector sends.
#include "xdpudp/receive_stream.h"

#include <cstring>

#include "qfn/bytes.h"
#include "xdpudp/data_field.h"

namespace {

constexpr int32_t kRequestTypeField = 16;
constexpr int32_t kStatusField = 17;
constexpr int32_t kHandleField = 128;

}  // namespace

namespace xdpudp {

void DispatchCollectorMessage(uint8_t* message, int32_t length, CollectorMessageSink& sink) {
  uint8_t* cursor = message + 4;
  const uint8_t* end = message + length;
  uint8_t* value = nullptr;
  int32_t valueLength = 0;
  int32_t id = QAV0_ExtractDataField(&cursor, end, &value, &valueLength, nullptr);
  if (id == kStatusField && valueLength >= 4) {
    int32_t status = 0;
    memcpy(&status, value, 4);
    uint32_t handle = 0;
    bool hasHandle = false;
    uint8_t* handleValue = nullptr;
    int32_t handleLength = 0;
    uint8_t* next = cursor;
    if (cursor < end &&
        QAV0_ExtractDataField(&next, end, &handleValue, &handleLength, nullptr) == kHandleField &&
        handleLength >= 4) {
      memcpy(&handle, handleValue, 4);
      hasHandle = true;
    }
    sink.OnStatus(status, hasHandle, handle);
    return;
  }
  if (id != kRequestTypeField || valueLength < 2) {
    sink.OnUnsupported(id, -1, length);
    return;
  }
  uint16_t type = 0;
  memcpy(&type, value, 2);
  if (type == kProvideActionRequest) {
    // The fields after the request type are read by the action's own decoder, which
    // wants them as they came.
    qfn::StoreBE16(value, type);
    sink.OnAction(message, length);
    return;
  }
  if (type == kApplNameListRequest) {
    std::string list;
    while (cursor < end && QAV0_ExtractDataField(&cursor, end, &value, &valueLength, nullptr) >= 0)
      list.assign(reinterpret_cast<const char*>(value),
                  strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(valueLength)));
    sink.OnApplNameList(list);
    return;
  }
  sink.OnUnsupported(id, type, length);
}

CollectorStream::Result CollectorStream::Feed(const uint8_t* bytes, size_t count,
                                              CollectorMessageSink& sink) {
  size_t offset = 0;
  for (;;) {
    // The length prefix first, then the rest of its message: never more is kept than the
    // message that is being completed.
    size_t wanted = 4;
    if (pending_.size() >= 4) {
      int64_t declared = static_cast<int32_t>(qfn::LoadBE32(pending_.data()));
      if (declared < kMinCollectorMessage || declared > kMaxCollectorMessage) {
        badLength_ = declared;
        pending_.clear();
        return Result::kBadLength;
      }
      wanted = static_cast<size_t>(declared);
    }
    if (pending_.size() == wanted && wanted > 4) {
      DispatchCollectorMessage(pending_.data(), static_cast<int32_t>(wanted), sink);
      pending_.clear();
      continue;
    }
    if (offset == count) return Result::kOk;
    size_t take = std::min(wanted - pending_.size(), count - offset);
    pending_.insert(pending_.end(), bytes + offset, bytes + offset + take);
    offset += take;
  }
}

}  // namespace xdpudp
