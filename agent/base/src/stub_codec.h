// Internal: reading and writing stub data by the stub encoding rules.
//
// Alignment counts from the start of the stub data area, not from the packet. A reader
// decodes in the sender's representation (byte order and character set) and refuses
// anything that does not fit: a count above its maximum or beyond the bytes received is
// NOVEM_RPX_INVALID_BOUND, a string longer than its receiving field
// NOVEM_RPX_STRING_TOO_LONG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qgn/rpx.h"

namespace qgn_stub {

class Reader {
 public:
  // body[start .. end) is the stub data that arrived.
  Reader(const uint8_t* body, size_t end, size_t start, uint32_t senderDrep,
         const Novem_RPX_Conversion& conversion);

  void Align(size_t n);
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint16_t U16();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  // A fixed character array of n bytes, translated when the character sets differ.
  void FixedChars(char* target, size_t n);
  // Bytes copied as they are.
  void Bytes(uint8_t* target, size_t n);
  // A counted string into a field of fieldSize bytes (at most fieldSize - 1 characters).
  void CountedString(char* target, size_t fieldSize);
  // Counts of an open array: maximum then actual; the actual must not exceed either the
  // maximum or the capacity of what receives the elements.
  uint16_t Maximum();
  uint16_t Count(uint16_t maximum, size_t capacity);

  bool SameRepresentation() const { return same_; }
  bool TranslateChars() const { return translate_; }
  uint32_t SenderDrep() const { return sender_; }
  size_t Position() const { return pos_ - start_; }
  // Translates n characters in place by the sender's character set.
  void Translate(char* text, size_t n) const;

 private:
  void Need(size_t n) const;

  const uint8_t* body_;
  size_t end_;
  size_t start_;
  size_t pos_;
  uint32_t sender_;
  bool bigEndian_;
  bool same_;
  bool translate_;
  const uint8_t* table_;
};

class Writer {
 public:
  // Writes from body + start; at most capacity bytes of body in all.
  Writer(uint8_t* body, size_t capacity, size_t start);

  void Align(size_t n);
  void U32(uint32_t value);
  void U16(uint16_t value);
  // A fixed character array of n bytes: the text, zero-filled behind its NUL.
  void FixedChars(const char* text, size_t n);
  void Bytes(const uint8_t* data, size_t n);
  void Zeros(size_t n);
  // A counted string of at most maxChars characters.
  void CountedString(const char* text, size_t maxChars);
  // Bytes written from the data start.
  size_t Length() const { return pos_ - start_; }

 private:
  void Room(size_t n);

  uint8_t* body_;
  size_t capacity_;
  size_t start_;
  size_t pos_;
};

// StoredRequest entries on the wire.
void ReadStoredRequest(Reader& in, StoredRequest* entry);
void WriteStoredRequest(Writer& out, const StoredRequest& entry);
// Sum of the string lengths of the entries.
size_t StoredRequestStrings(const StoredRequest* entries, size_t count);

}  // namespace qgn_stub
