// Byte codec of the stub data area: integers in either byte order, characters
// in ASCII or EBCDIC, alignment counted from the start of the area, counted
// strings and the counts of open arrays.
//
// A representation word says how the bytes are (bits 0-3: 0 big-endian, else
// little-endian integers; bits 4-7: 0 ASCII, else EBCDIC characters). The
// writer writes in the word it is given; the reader converts from the
// sender's word. Malformed input raises a fault (PFM1__Raise) with the
// runtime's status, which the runtime turns into a fault reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

inline constexpr uint32_t kLittleAscii = 0x00000001;  // this host
inline constexpr uint32_t kBigAscii = 0x00000000;
inline constexpr uint32_t kBigEbcdic = 0x00000010;

// Statuses raised by the codec.
inline constexpr uint32_t kInvalidBound = 0x1C000007;   // count above its maximum
inline constexpr uint32_t kStringTooLong = 0x1C010015;  // text longer than its field
inline constexpr uint32_t kBadPacket = 0x1C01000F;      // data ends early

// Largest stub data area the double builds or accepts (a sample of the
// biggest size the agent sends, with room for its header).
inline constexpr size_t kMaxArea = 0x1000000;

class Writer {
 public:
  explicit Writer(uint32_t drep) : drep_(drep) {}

  void Align(size_t n);
  void U16(uint16_t value);
  void U32(uint32_t value);
  void I16(int16_t value) { U16(static_cast<uint16_t>(value)); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  // A fixed character array: the text, then NULs to the field size.
  void Chars(std::string_view text, size_t field);
  // Characters without padding, translated.
  void Text(std::string_view text);
  void Bytes(const uint8_t* data, size_t size);
  void Zeros(size_t count);
  // Length (aligned to 2), the characters, a NUL. Raises kStringTooLong past max.
  void CountedString(std::string_view text, size_t max);

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t drep() const { return drep_; }
  // Overwrites a 16-bit value written earlier (a count known only later).
  void PatchU16(size_t at, uint16_t value);

 private:
  uint8_t Out(char c) const;
  void Grow(size_t n);
  uint32_t drep_;
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size, uint32_t drep) : data_(data), size_(size), drep_(drep) {}

  void Align(size_t n);
  uint16_t U16();
  uint32_t U32();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A fixed character array of field bytes; the text up to the first NUL.
  std::string Chars(size_t field);
  std::vector<uint8_t> Bytes(size_t count);
  // Raises kStringTooLong when the length exceeds max, kBadPacket when the
  // NUL is missing.
  std::string CountedString(size_t max);
  // Reads a count and checks it against the maximum read before it.
  uint16_t Count(uint16_t maximum);
  void Skip(size_t count);

  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  uint32_t drep() const { return drep_; }
  bool SwapsCharacters() const;

 private:
  const uint8_t* Take(size_t n);
  char In(uint8_t b) const;
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint32_t drep_;
};

// Integer byte order and character set of a representation word.
inline bool IsLittle(uint32_t drep) { return (drep & 0x0F) != 0; }
inline bool IsEbcdic(uint32_t drep) { return (drep & 0xF0) != 0; }

// Converts one character between ASCII and EBCDIC.
uint8_t ToEbcdic(uint8_t ascii);
uint8_t ToAscii(uint8_t ebcdic);

}  // namespace monitor
