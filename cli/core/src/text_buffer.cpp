#include "qclcore/text_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kDefaultSize = 10240;
}

QOP_TextBuffer::QOP_TextBuffer(uint32_t size) {
  if (size == 0) size = kDefaultSize;
  data_ = static_cast<char*>(std::calloc(size, 1));
  capacity_ = data_ != nullptr ? size - 1 : 0;
}

QOP_TextBuffer::~QOP_TextBuffer() { std::free(data_); }

uint32_t QOP_TextBuffer::length() {
  if (pending_ && data_ != nullptr) {
    length_ += static_cast<uint32_t>(strnlen(data_ + length_, capacity_ - length_));
    pending_ = false;
  }
  return length_;
}

int QOP_TextBuffer::append(const char* bytes, uint32_t count) {
  uint32_t used = length();
  if (capacity_ < uint64_t{count} + used && grow(count) != 0) return 1;
  std::memcpy(data_ + used, bytes, count);
  length_ = used + count;
  return 0;
}

void QOP_TextBuffer::reset() {
  // What was written goes back to zero, as the storage beyond the text always is.
  if (data_ != nullptr) std::memset(data_, 0, length());
  length_ = 0;
  pending_ = false;
}

int QOP_TextBuffer::grow(uint32_t count) {
  uint64_t size = 2 * (uint64_t{count} + capacity_);
  if (limit_ != 0 && size > limit_) {
    // Up to the limit, when what is asked for still fits.
    if (uint64_t{length_} + count + 1 > limit_ || limit_ <= uint64_t{capacity_} + 1) return 1;
    size = limit_;
  }
  if (size == 0 || size > 0xFFFFFFFFu) return 1;
  auto* grown = static_cast<char*>(std::calloc(size, 1));
  if (grown == nullptr) return 1;
  if (data_ != nullptr) std::memcpy(grown, data_, length_);
  std::free(data_);
  data_ = grown;
  capacity_ = static_cast<uint32_t>(size - 1);
  return 0;
}
