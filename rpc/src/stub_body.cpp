// Reading and writing the stub data area.
#include "qrp/stub_body.h"

#include <cstring>

#include "qfn/bytes.h"
#include "qfn/pfm1.h"

namespace qrp {

namespace {

// Decodes and encodes stub data by moving a position through a byte buffer. Reads go through Take
// and writes through Room, which check the space left and raise a fault instead of returning an
// error. Alignment is counted from the start of the body, so fields must be read in the same order
// and with the same widths as they were written. A StubConversion tells the reader the sender's
// integer order and character table, while the writer stores integers little-endian and characters
// unchanged.
bool IsEbcdic(uint32_t drep) { return (drep & kDrepCharacterMask) != 0; }

// Bytes of padding from offset up to the next multiple of n.
size_t Padding(size_t offset, size_t n) { return (n - offset % n) % n; }

}  // namespace

// Works out once per sender what the reader must convert. Integer bits of zero in the sender's
// word mean big-endian.
StubConversion StubConversionFrom(uint32_t senderDrep, uint32_t localDrep,
                                  const uint8_t* asciiToEbcdic, const uint8_t* ebcdicToAscii) {
  StubConversion c;
  c.senderDrep = senderDrep;
  c.bigEndian = (senderDrep & kDrepIntegerMask) == 0;
  // The exclusive or leaves the bits that differ, so one difference in integer, character or float
  // format makes this false.
  c.sameRepresentation =
      ((senderDrep ^ localDrep) & (kDrepIntegerMask | kDrepCharacterMask | kDrepFloatMask)) == 0;
  // A table is chosen only when the character sets differ, and its direction follows the local
  // side, because the reader converts into local characters.
  if (IsEbcdic(senderDrep) != IsEbcdic(localDrep))
    c.characters = IsEbcdic(localDrep) ? asciiToEbcdic : ebcdicToAscii;
  return c;
}

StubConversion StubConversionFrom(uint32_t senderDrep) {
  const QRPR1_static_t* local = QRPR1_StaticData();
  return StubConversionFrom(senderDrep, local->drep, local->ascii_to_ebcdic,
                            local->ebcdic_to_ascii);
}

// ---- StubReader -------------------------------------------------------------------------------

StubReader::StubReader(const uint8_t* body, size_t length, const StubConversion& conversion,
                       status__t shortBody)
    : body_(body), length_(length), conversion_(conversion), shortBody_(shortBody) {}

const uint8_t* StubReader::Take(size_t n) {
  // The position never passes the length, so this subtraction cannot wrap, whereas adding a large
  // n to the position could. The returned pointer refers to the body itself and lasts only as long
  // as it does.
  if (n > length_ - position_) PFM1__Raise(shortBody_);
  const uint8_t* p = body_ + position_;
  position_ += n;
  return p;
}

// Padding must have arrived like other data. At position 5, aligning to 4 takes 3 bytes; at
// position 8 it takes none.
void StubReader::Align(size_t n) { Take(Padding(position_, n)); }

void StubReader::Skip(size_t n) { Take(n); }

uint8_t StubReader::U8() { return *Take(1); }

uint16_t StubReader::U16() {
  Align(2);
  return qfn::Load16(Take(2), conversion_.bigEndian);
}

uint32_t StubReader::U32() {
  Align(4);
  return qfn::Load32(Take(4), conversion_.bigEndian);
}

// Occupies 16 bytes once aligned to 4. The integers follow the sender's order; the family and host
// are single bytes and are copied as they are.
uuid__t StubReader::Uuid() {
  uuid__t u{};
  u.time_high = U32();
  u.time_low = U16();
  u.reserved = U16();
  const uint8_t* p = Take(8);
  u.family = p[0];
  memcpy(u.host, p + 1, sizeof u.host);
  return u;
}

void StubReader::Translate(char* text, size_t n) const {
  if (conversion_.characters == nullptr) return;
  // The cast to unsigned keeps characters above 0x7F from becoming negative indexes, so the table
  // must cover all 256 values.
  for (size_t i = 0; i < n; ++i)
    text[i] = static_cast<char>(conversion_.characters[static_cast<uint8_t>(text[i])]);
}

void StubReader::Chars(char* target, size_t n) {
  const uint8_t* p = Take(n);
  if (n > 0) memcpy(target, p, n);
  Translate(target, n);
}

void StubReader::Bytes(uint8_t* target, size_t n) {
  const uint8_t* p = Take(n);
  if (n > 0) memcpy(target, p, n);
}

// Reads a 16-bit length, the characters and a NUL. Both checks come before the first write to
// target, and a field of 8 bytes accepts at most 7 characters.
void StubReader::CountedString(char* target, size_t fieldSize) {
  uint16_t length = U16();
  // The characters and their NUL must have arrived, and must fit the field.
  if (size_t{length} + 1 > Remaining()) PFM1__Raise(shortBody_);
  if (size_t{length} + 1 > fieldSize) PFM1__Raise(QRP1_STC_STRING_TOO_LONG);
  Chars(target, length);
  target[length] = '\0';
  // The sender's NUL is stepped over without being examined; the one in target was written
  // locally.
  Take(1);
}

// Reads a maximum, a length and an actual count that includes the NUL. From an aligned start,
// "abc" arrives as 4, 3, 4 and four bytes, with two padding bytes before the length.
std::string StubReader::VaryingString(size_t capacity, Maximum maximum) {
  uint16_t maximumCount = U16();
  uint32_t length = U32();
  uint16_t actual = U16();
  bool aboveMaximum = maximum == Maximum::kChecked && actual > maximumCount;
  // The length must be below the actual count to leave room for the NUL, which also rules out
  // reading text beyond the bytes taken.
  if (aboveMaximum || actual > capacity || actual == 0 || length >= actual)
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
  // Taking the actual count, not the length, moves the position past the NUL as well.
  const uint8_t* p = Take(actual);
  std::string text(reinterpret_cast<const char*>(p), length);
  Translate(text.data(), text.size());
  return text;
}

uint16_t StubReader::Count(uint16_t maximum, size_t capacity) {
  uint16_t count = U16();
  // The count must satisfy both the agreed maximum and the room the caller has for the elements.
  if (count > maximum || count > capacity) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  return count;
}

// ---- StubWriter -------------------------------------------------------------------------------

uint8_t* StubWriter::Room(size_t n) {
  if (n > capacity_ - position_) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  uint8_t* p = body_ + position_;
  position_ += n;
  return p;
}

// Padding is written as zeros, so earlier buffer contents do not travel with the data.
void StubWriter::Align(size_t n) { Zeros(Padding(position_, n)); }

void StubWriter::Zeros(size_t n) {
  uint8_t* p = Room(n);
  if (n > 0) memset(p, 0, n);
}

void StubWriter::U8(uint8_t value) { *Room(1) = value; }

void StubWriter::U16(uint16_t value) {
  Align(2);
  qfn::StoreLE16(Room(2), value);
}

void StubWriter::U32(uint32_t value) {
  Align(4);
  qfn::StoreLE32(Room(4), value);
}

void StubWriter::Uuid(const uuid__t& value) {
  U32(value.time_high);
  U16(value.time_low);
  U16(value.reserved);
  uint8_t* p = Room(8);
  p[0] = value.family;
  memcpy(p + 1, value.host, sizeof value.host);
}

// Fills a field of exactly n bytes. Null text gives all zeros, and text that fills the field has
// no terminator: "abcdef" in 4 bytes is stored as "abcd".
void StubWriter::Chars(const char* text, size_t n) {
  uint8_t* p = Room(n);
  size_t length = text != nullptr ? strnlen(text, n) : 0;
  if (length > 0) memcpy(p, text, length);
  memset(p + length, 0, n - length);
}

// Copies by the string's size, so an embedded NUL does not end the copy as it does for the pointer
// form.
void StubWriter::Chars(const std::string& text, size_t n) {
  uint8_t* p = Room(n);
  size_t length = text.size() < n ? text.size() : n;
  if (length > 0) memcpy(p, text.data(), length);
  memset(p + length, 0, n - length);
}

void StubWriter::Bytes(const void* data, size_t n) {
  uint8_t* p = Room(n);
  if (n > 0) memcpy(p, data, n);
}

void StubWriter::CountedString(const char* text, size_t maxChars) {
  size_t length = text != nullptr ? strlen(text) : 0;
  // The length must fit its 16-bit count; the NUL written at the end is not included in it.
  if (length > maxChars || length > 0xFFFF) PFM1__Raise(QRP1_STC_STRING_TOO_LONG);
  U16(static_cast<uint16_t>(length));
  Bytes(text, length);
  U8(0);
}

void StubWriter::VaryingString(const std::string& text) {
  // The count includes the NUL, so 65534 characters are the most that fit 16 bits. An empty string
  // is written with count 1 and length 0, which the reader accepts.
  if (text.size() >= 0xFFFF) PFM1__Raise(QRP1_STC_STRING_TOO_LONG);
  uint16_t count = static_cast<uint16_t>(text.size() + 1);
  U16(count);
  U32(static_cast<uint32_t>(text.size()));
  U16(count);
  Bytes(text.data(), text.size());
  U8(0);
}

}  // namespace qrp
