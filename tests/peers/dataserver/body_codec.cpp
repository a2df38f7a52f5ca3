#include "body_codec.h"

#include <iconv.h>

namespace dsdouble {

std::string ToEbcdic(const std::string& text) {
  iconv_t cd = iconv_open("CP037", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text.size(), '?');
  std::string out(text.size() * 2 + 1, '\0');
  std::string in = text;
  char* from = in.data();
  size_t left = in.size();
  char* to = out.data();
  size_t room = out.size();
  while (left > 0) {
    if (iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1)) break;
    // A character code page 037 lacks: one "?" for its first byte, then on.
    *to++ = 0x6F;
    --room;
    ++from;
    --left;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

void BodyWriter::Align(size_t n) {
  while (bytes_.size() % n != 0) bytes_.push_back(0);
}

void BodyWriter::U16(uint16_t v) {
  Align(2);
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  if (big_) {
    bytes_.push_back(b[1]);
    bytes_.push_back(b[0]);
  } else {
    bytes_.push_back(b[0]);
    bytes_.push_back(b[1]);
  }
}

void BodyWriter::U32(uint32_t v) {
  Align(4);
  for (int i = 0; i < 4; ++i) {
    const int shift = big_ ? 8 * (3 - i) : 8 * i;
    bytes_.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void BodyWriter::Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void BodyWriter::Chars(const std::string& text) {
  const std::string converted = ebcdic_ ? ToEbcdic(text) : text;
  Bytes(converted.data(), converted.size());
}

const uint8_t* BodyReader::Take(size_t n, size_t alignment) {
  while (at_ % alignment != 0) ++at_;
  if (!ok_ || at_ > length_ || length_ - at_ < n) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = body_ + at_;
  at_ += n;
  return p;
}

uint16_t BodyReader::U16() {
  const uint8_t* p = Take(2, 2);
  return p == nullptr ? 0 : static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t BodyReader::U32() {
  const uint8_t* p = Take(4, 4);
  return p == nullptr ? 0
                      : static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string BodyReader::Chars(size_t n) {
  const uint8_t* p = Take(n, 1);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace dsdouble
