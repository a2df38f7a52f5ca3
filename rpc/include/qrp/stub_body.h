// The stub data area of a request or reply, read and written field by field.
//
// Every stub of the suite (the agent's interfaces, the location brokers, the history
// export client, the runtime's own conversation and management interfaces) lays out its
// bodies with these two classes, so that alignment, byte order, character translation
// and the checks on counts live in one place.
//
// The rules of the area:
//   - alignment counts from the start of the area (not of the packet): a 16-bit integer
//     starts at a multiple of 2, a 32-bit integer and a UUID at a multiple of 4, and the
//     gaps are zero bytes;
//   - a writer writes in this host's representation (little-endian integers, ASCII);
//   - a reader reads in the sender's representation, given by its representation word
//     (bits 0-3: 0 big-endian integers, else little-endian; bits 4-7: 0 ASCII, else
//     EBCDIC; bits 8-15: the floating-point format). Characters are translated when the
//     sets differ; bytes, and a UUID's family and host bytes, never are.
//
// Bad input is a fault, raised with PFM1__Raise (run stubs inside PFM1_Run or a fault
// frame): a body that ends before a field raises the reader's short-body status
// (QRP1_STC_BAD_PKT unless the interface names another), a count above its maximum or
// its receiver QRP1_STC_INVALID_BOUND, a text longer than its field
// QRP1_STC_STRING_TOO_LONG. A writer given too little room raises
// QRP1_STC_INVALID_BOUND: the caller sizes the buffer from the data beforehand.
//
//   StubWriter out(body, capacity);               StubReader in(body, length,
//   out.U32(handle);                                           StubConversionFrom(drep));
//   out.CountedString(name, 127);                 uint32_t handle = in.U32();
//   out.Uuid(object);                             in.CountedString(name, sizeof name);
//   send(body, out.Length());                     uuid__t object = in.Uuid();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrp/qrp.h"

namespace qrp {

// Fields of the representation word.
inline constexpr uint32_t kDrepIntegerMask = 0x0000000F;    // 0: big-endian
inline constexpr uint32_t kDrepCharacterMask = 0x000000F0;  // 0: ASCII, else EBCDIC
inline constexpr uint32_t kDrepFloatMask = 0x0000FF00;

// How a sender's bodies differ from this host's.
struct StubConversion {
  uint32_t senderDrep = QRP_LOCAL_DREP;
  bool bigEndian = false;               // the sender's integers
  bool sameRepresentation = true;       // integers, characters and floating point all agree
  const uint8_t* characters = nullptr;  // the sender's characters to ours; null: same set
};

// The conversion from senderDrep to localDrep with the given 256-byte tables.
StubConversion StubConversionFrom(uint32_t senderDrep, uint32_t localDrep,
                                  const uint8_t* asciiToEbcdic, const uint8_t* ebcdicToAscii);
// The same, to this host's representation with the runtime's own tables.
StubConversion StubConversionFrom(uint32_t senderDrep);

class StubReader {
 public:
  // The area is body[0 .. length). A body that ends before a field raises shortBody.
  StubReader(const uint8_t* body, size_t length, const StubConversion& conversion,
             status__t shortBody = QRP1_STC_BAD_PKT);

  void Align(size_t n);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // time_high, time_low and reserved as integers; family and host as bytes.
  uuid__t Uuid();

  // A fixed character array of n bytes, translated.
  void Chars(char* target, size_t n);
  // Bytes as they are.
  void Bytes(uint8_t* target, size_t n);
  void Skip(size_t n);
  // A counted string: a 16-bit length, the characters and a NUL; into a field of
  // fieldSize bytes (at most fieldSize - 1 characters, else QRP1_STC_STRING_TOO_LONG).
  void CountedString(char* target, size_t fieldSize);
  // A varying string: the maximum count (16 bits), the length (32 bits), the actual
  // count (16 bits), then actual bytes: the text of length characters and a NUL. The
  // actual count must be at least 1, greater than the length, at most capacity and, unless
  // the maximum is the receiver's own (an in-out string), at most the maximum.
  enum class Maximum { kChecked, kReceivers };
  std::string VaryingString(size_t capacity, Maximum maximum = Maximum::kChecked);
  // The actual count of an open array, after its maximum: at most the maximum and at
  // most the capacity of what receives the elements.
  uint16_t Count(uint16_t maximum, size_t capacity);

  // Translates n characters in place by the sender's character set.
  void Translate(char* text, size_t n) const;
  const StubConversion& Conversion() const { return conversion_; }
  size_t Position() const { return position_; }
  size_t Remaining() const { return length_ - position_; }

 private:
  const uint8_t* Take(size_t n);

  const uint8_t* body_;
  size_t length_;
  size_t position_ = 0;
  StubConversion conversion_;
  status__t shortBody_;
};

class StubWriter {
 public:
  // Writes body[0 .. capacity).
  StubWriter(uint8_t* body, size_t capacity) : body_(body), capacity_(capacity) {}

  void Align(size_t n);
  void U8(uint8_t value);
  void U16(uint16_t value);
  void U32(uint32_t value);
  void I16(int16_t value) { U16(static_cast<uint16_t>(value)); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Uuid(const uuid__t& value);

  // A fixed character array of n bytes: the text up to its NUL (never read past n),
  // zeros behind it.
  void Chars(const char* text, size_t n);
  void Chars(const std::string& text, size_t n);
  void Bytes(const void* data, size_t n);
  void Zeros(size_t n);
  // A counted string of at most maxChars characters (else QRP1_STC_STRING_TOO_LONG).
  void CountedString(const char* text, size_t maxChars);
  // A varying string: maximum and actual count both the text's length and its NUL.
  void VaryingString(const std::string& text);

  // Bytes written.
  size_t Length() const { return position_; }

 private:
  uint8_t* Room(size_t n);

  uint8_t* body_;
  size_t capacity_;
  size_t position_ = 0;
};

}  // namespace qrp
