// Reading a collector request's fields in order: {4-byte length (6 + value), 2-byte id,
// value}, big-endian, never past the message's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qfn/bytes.h"
#include "xdpudp/data_field.h"

namespace xdpudp {

class RequestFields {
 public:
  // The end is the message's length prefix, cut to the buffer's size.
  RequestFields(uint8_t* message, int32_t size, uint8_t* position) : cursor_(position) {
    int64_t declared = size >= 4 ? static_cast<int64_t>(qfn::LoadBE32(message)) : 0;
    end_ = message + std::clamp<int64_t>(declared, 0, size);
    if (cursor_ < message || cursor_ > end_) cursor_ = end_;
  }

  // The id of the next field, or -1 when none lies whole before the end.
  int32_t NextId() const {
    if (end_ - cursor_ < 6) return -1;
    uint32_t length = qfn::LoadBE32(cursor_);
    if (length < 6 || length > static_cast<uint32_t>(end_ - cursor_)) return -1;
    return qfn::LoadBE16(cursor_ + 4);
  }

  // Takes the next field when it has the id: its text, cut to limit characters, into text
  // (limit + 1 bytes). False, nothing taken, when the next field is another one.
  bool TakeText(int32_t id, char* text, size_t limit) {
    uint8_t* value = nullptr;
    int32_t length = 0;
    if (!Take(id, &value, &length)) return false;
    size_t kept = strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
    kept = std::min(kept, limit);
    memcpy(text, value, kept);
    text[kept] = '\0';
    return true;
  }

  // Takes the next field when it has the id: its value as read with the attribute type
  // (null for fields of fixed kinds), in host order.
  bool TakeValue(int32_t id, const char* type, uint8_t** value, int32_t* length) {
    if (NextId() != id) return false;
    return QAV0_ExtractDataField(&cursor_, end_, value, length, type) == id;
  }
  // Takes a 4-byte (long) field.
  bool TakeU32(int32_t id, uint32_t* number) {
    uint8_t* value = nullptr;
    int32_t length = 0;
    if (!Take(id, &value, &length) || length < 4) return false;
    memcpy(number, value, 4);
    return true;
  }

  // Takes the next field when it has the id, whatever its value.
  bool Skip(int32_t id) {
    uint8_t* value = nullptr;
    int32_t length = 0;
    return Take(id, &value, &length);
  }

 private:
  bool Take(int32_t id, uint8_t** value, int32_t* length) {
    if (NextId() != id) return false;
    return QAV0_ExtractDataField(&cursor_, end_, value, length, nullptr) == id;
  }

  uint8_t* cursor_;
  uint8_t* end_;
};

}  // namespace xdpudp
