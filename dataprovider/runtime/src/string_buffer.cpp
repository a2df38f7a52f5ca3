#include "gnxhost_runtime/string_buffer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace gnxhost {

namespace {
int32_t textLength(const char* text) {
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}
int32_t boundedLength(const char* text, int32_t n) {
  if (!text || n <= 0) return 0;
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(n));
  return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text) : n;
}
}  // namespace

StringBuffer::StringBuffer() : StringBuffer(31) {}

StringBuffer::StringBuffer(int32_t capacity) { reallocate(std::max(capacity, 0)); }

StringBuffer::StringBuffer(const char* text) : StringBuffer(text, textLength(text)) {}

StringBuffer::StringBuffer(const char* text, int32_t n) {
  int32_t length = boundedLength(text, n);
  reallocate(length);
  appendRaw(text, length);
}

StringBuffer::StringBuffer(const StringBuffer& other) : growth_percent_(other.growth_percent_) {
  reallocate(other.capacity_);
  appendRaw(other.storage_.get(), other.length_);
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
  if (this == &other) return *this;
  if (capacity_ < other.capacity_) reallocate(other.capacity_);
  length_ = 0;
  appendRaw(other.storage_.get(), other.length_);
  return *this;
}

void StringBuffer::reallocate(int32_t capacity) {
  auto grown = std::make_unique<char[]>(static_cast<size_t>(capacity) + 1);  // zero-filled
  if (storage_) std::memcpy(grown.get(), storage_.get(), static_cast<size_t>(length_));
  storage_ = std::move(grown);
  capacity_ = capacity;
}

void StringBuffer::appendRaw(const char* text, int32_t n) {
  if (n > 0) std::memcpy(storage_.get() + length_, text, static_cast<size_t>(n));
  length_ += n;
  storage_[length_] = '\0';
}

void StringBuffer::assign(const char* text) { assign(text, textLength(text)); }

void StringBuffer::assign(const char* text, int32_t n) {
  int32_t length = boundedLength(text, n);
  if (capacity_ < length) grow(length - capacity_);
  length_ = 0;
  appendRaw(text, length);
}

void StringBuffer::append(char c) {
  if (length_ == capacity_) grow(32);
  appendRaw(&c, 1);
}

void StringBuffer::append(const char* text) {
  if (!text) return;
  append(text, textLength(text));
}

void StringBuffer::append(const char* buffer, int32_t n) {
  if (!buffer || n <= 0) return;
  if (length_ + n >= capacity_) grow(n);
  appendRaw(buffer, n);
}

void StringBuffer::appendInt(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  append(text);
}

void StringBuffer::appendHex(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  append(text);
}

void StringBuffer::grow(int32_t n) {
  if (n > 0) reallocate(capacity_ + n);
}

void StringBuffer::ensureCapacity(int32_t n) {
  if (capacity_ >= n) return;
  // The growth is held below the largest capacity, so that a big n cannot overflow it.
  int64_t wanted = static_cast<int64_t>(n) + static_cast<int64_t>(n) * growth_percent_ / 100;
  reallocate(static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX - 1)));
}

void StringBuffer::setLength(int32_t n) {
  if (n < 0) return;
  if (n > capacity_) reallocate(n);
  length_ = n;
  storage_[n] = '\0';
}

int32_t StringBuffer::indexOf(char c, int32_t from) const {
  if (outside(from)) return -1;
  const void* hit = std::memchr(storage_.get() + from, c, static_cast<size_t>(length_ - from));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - storage_.get()) : -1;
}

int32_t StringBuffer::indexOf(const char* text, int32_t from) const {
  if (outside(from) || !text) return -1;
  const char* hit = std::strstr(storage_.get() + from, text);
  return hit ? static_cast<int32_t>(hit - storage_.get()) : -1;
}

int32_t StringBuffer::findFirstOf(const char* set, int32_t from) const {
  if (outside(from) || !set) return -1;
  for (int32_t i = from; i < length_; ++i)
    if (storage_[i] != '\0' && std::strchr(set, storage_[i])) return i;
  return -1;
}

int32_t StringBuffer::findFirstNotOf(const char* set, int32_t from) const {
  if (outside(from) || !set) return -1;
  for (int32_t i = from; i < length_; ++i)
    if (storage_[i] == '\0' || !std::strchr(set, storage_[i])) return i;
  return -1;
}

StringBuffer StringBuffer::substring(int32_t pos) const {
  if (outside(pos)) return StringBuffer(nullptr);
  return StringBuffer(storage_.get() + pos, length_ - pos);
}

StringBuffer StringBuffer::substring(int32_t pos, int32_t n) const {
  if (outside(pos)) return StringBuffer(nullptr);
  return StringBuffer(storage_.get() + pos, std::min(std::max(n, 0), length_ - pos));
}

void StringBuffer::toUpperCase() {
  for (int32_t i = 0; i < length_; ++i)
    storage_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(storage_[i])));
}

StringBufferTokenizer::StringBufferTokenizer(const char* text, const char* separator,
                                             bool single_character)
    : token_(), remaining_(text), separator_(separator ? separator : ""),
      single_character_(single_character) {}

const char* StringBufferTokenizer::nextToken() {
  int32_t at = -1;
  int32_t skip = 0;
  if (single_character_) {
    at = remaining_.findFirstOf(separator_, 0);
    skip = 1;
  } else if (*separator_) {
    at = remaining_.indexOf(separator_, 0);
    skip = static_cast<int32_t>(std::strlen(separator_));
  }
  if (at < 0) {
    if (remaining_.isEmpty()) return nullptr;
    token_.assign(remaining_.getString());
    remaining_.setLength(0);
    return token_.getString();
  }
  token_.assign(remaining_.getString(), at);
  StringBuffer rest = remaining_.substring(at + skip);
  remaining_.assign(rest.getString());
  return token_.getString();
}

}  // namespace gnxhost
