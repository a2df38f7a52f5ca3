/*
 * Builds and parses stub data. Writer methods that add bytes go through Grow, which checks the
 * size cap before anything is appended; on the reading side only Take moves the position, so its
 * bounds check covers the other calls. Integers align themselves first, while text and raw bytes
 * start wherever the previous item ended, so a reader must ask for items in the order and widths
 * in which they were written.
 */
#include "wire.h"

#include <cstring>

#include "qfn/pfm1.h"
#include "qrp/qrp.h"

namespace monitor {

// ---- Writer -----------------------------------------------------------------

void Writer::Grow(size_t n) {
  if (bytes_.size() + n > kMaxArea) PFM1__Raise(kInvalidBound);
}

void Writer::Align(size_t n) {
  // The outer modulo makes the pad 0 on a boundary: with n = 4, size 5 gives 3 and size 8 gives 0,
  // not 4.
  size_t pad = (n - bytes_.size() % n) % n;
  Zeros(pad);
}

void Writer::U16(uint16_t v) {
  Align(2);
  Grow(2);
  if (IsLittle(drep_)) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    bytes_.push_back(static_cast<uint8_t>(v));
  }
}

void Writer::U32(uint32_t v) {
  Align(4);
  Grow(4);
  for (int i = 0; i < 4; ++i) {
    int shift = IsLittle(drep_) ? 8 * i : 8 * (3 - i);
    bytes_.push_back(static_cast<uint8_t>(v >> shift));
  }
}

uint8_t Writer::Out(char c) const {
  uint8_t b = static_cast<uint8_t>(c);
  return IsEbcdic(drep_) ? ToEbcdic(b) : b;
}

void Writer::Chars(std::string_view text, size_t field) {
  // A text as long as the field is refused too, so that at least one NUL follows it: a field of 8
  // holds up to 7 characters.
  if (text.size() >= field) PFM1__Raise(kStringTooLong);
  Text(text);
  Zeros(field - text.size());
}

void Writer::Text(std::string_view text) {
  Grow(text.size());
  for (char c : text) bytes_.push_back(Out(c));
}

void Writer::Bytes(const uint8_t* data, size_t size) {
  Grow(size);
  bytes_.insert(bytes_.end(), data, data + size);
}

void Writer::Zeros(size_t count) {
  Grow(count);
  bytes_.insert(bytes_.end(), count, 0);
}

void Writer::CountedString(std::string_view text, size_t max) {
  if (text.size() > max) PFM1__Raise(kStringTooLong);
  U16(static_cast<uint16_t>(text.size()));
  Text(text);
  Zeros(1);
}

// The offset is that of the value itself, after any padding U16 put before it; at() throws if it
// lies outside the area.
void Writer::PatchU16(size_t at, uint16_t v) {
  uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
  bytes_.at(at) = IsLittle(drep_) ? lo : hi;
  bytes_.at(at + 1) = IsLittle(drep_) ? hi : lo;
}

// ---- Reader -----------------------------------------------------------------

const uint8_t* Reader::Take(size_t n) {
  // Comparing with what remains, rather than adding n to the position, cannot overflow, because
  // the position never passes the size.
  if (n > size_ - position_) PFM1__Raise(kBadPacket);
  const uint8_t* p = data_ + position_;
  position_ += n;
  return p;
}

void Reader::Align(size_t n) {
  size_t pad = (n - position_ % n) % n;
  Take(pad);
}

void Reader::Skip(size_t count) { Take(count); }

uint16_t Reader::U16() {
  Align(2);
  const uint8_t* p = Take(2);
  return IsLittle(drep_) ? static_cast<uint16_t>(p[0] | p[1] << 8)
                         : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Reader::U32() {
  Align(4);
  const uint8_t* p = Take(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int shift = IsLittle(drep_) ? 8 * i : 8 * (3 - i);
    v |= static_cast<uint32_t>(p[i]) << shift;
  }
  return v;
}

bool Reader::SwapsCharacters() const { return IsEbcdic(drep_); }

char Reader::In(uint8_t b) const { return static_cast<char>(SwapsCharacters() ? ToAscii(b) : b); }

std::string Reader::Chars(size_t field) {
  // The whole field is consumed even if the text ends early, so the next item is read from the
  // right place.
  const uint8_t* p = Take(field);
  std::string text;
  for (size_t i = 0; i < field && p[i] != 0; ++i) text.push_back(In(p[i]));
  return text;
}

std::vector<uint8_t> Reader::Bytes(size_t count) {
  const uint8_t* p = Take(count);
  return std::vector<uint8_t>(p, p + count);
}

std::string Reader::CountedString(size_t max) {
  uint16_t length = U16();
  if (length > max) PFM1__Raise(kStringTooLong);
  // The length leaves out the closing NUL, so one byte more is taken: length 3 consumes 4 bytes
  // after the count.
  const uint8_t* p = Take(static_cast<size_t>(length) + 1);
  if (p[length] != 0) PFM1__Raise(kBadPacket);
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(In(p[i]));
  return text;
}

uint16_t Reader::Count(uint16_t maximum) {
  uint16_t count = U16();
  if (count > maximum) PFM1__Raise(kInvalidBound);
  return count;
}

}  // namespace monitor
