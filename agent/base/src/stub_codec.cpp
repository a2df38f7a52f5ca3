// Reading and writing stub data.
#include "stub_codec.h"

#include <cstring>

#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qgn/ffdc.h"

namespace qgn_stub {

namespace {

constexpr uint32_t kIntegerMask = 0x0000000F;
constexpr uint32_t kCharacterMask = 0x000000F0;
constexpr uint32_t kFloatMask = 0x0000FF00;

[[noreturn]] void Refuse(uint32_t status) { PFM1__Raise(status); }

}  // namespace

// ---- Reader ---------------------------------------------------------------------------------

Reader::Reader(const uint8_t* body, size_t end, size_t start, uint32_t senderDrep,
               const Novem_RPX_Conversion& conversion)
    : body_(body), end_(end), start_(start), pos_(start), sender_(senderDrep) {
  if (start > end) Refuse(NOVEM_RPX_INVALID_BOUND);
  uint32_t local = conversion.localDrep;
  bigEndian_ = (senderDrep & kIntegerMask) == 0;
  same_ = ((senderDrep ^ local) & (kIntegerMask | kCharacterMask | kFloatMask)) == 0;
  translate_ = ((senderDrep ^ local) & kCharacterMask) != 0;
  // The sender's set to ours: EBCDIC to ASCII when we are ASCII, else the other way.
  table_ = (local & kCharacterMask) == 0 ? conversion.ebcdicToAscii : conversion.asciiToEbcdic;
}

void Reader::Need(size_t n) const {
  if (n > end_ - pos_) Refuse(NOVEM_RPX_INVALID_BOUND);
}

void Reader::Align(size_t n) {
  size_t offset = pos_ - start_;
  size_t aligned = (offset + n - 1) / n * n;
  Need(aligned - offset);
  pos_ = start_ + aligned;
}

uint32_t Reader::U32() {
  Align(4);
  Need(4);
  const uint8_t* p = body_ + pos_;
  pos_ += 4;
  return qfn::Load32(p, bigEndian_);
}

uint16_t Reader::U16() {
  Align(2);
  Need(2);
  const uint8_t* p = body_ + pos_;
  pos_ += 2;
  return bigEndian_ ? static_cast<uint16_t>((p[0] << 8) | p[1])
                    : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

void Reader::Translate(char* text, size_t n) const {
  if (!translate_ || table_ == nullptr) return;
  for (size_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(table_[static_cast<uint8_t>(text[i])]);
  }
}

void Reader::FixedChars(char* target, size_t n) {
  Need(n);
  memcpy(target, body_ + pos_, n);
  pos_ += n;
  Translate(target, n);
}

void Reader::Bytes(uint8_t* target, size_t n) {
  Need(n);
  if (n > 0) memcpy(target, body_ + pos_, n);
  pos_ += n;
}

void Reader::CountedString(char* target, size_t fieldSize) {
  uint16_t length = U16();
  // The characters and their NUL must have arrived; they must fit the field.
  Need(size_t{length} + 1);
  if (length + size_t{1} > fieldSize) Refuse(NOVEM_RPX_STRING_TOO_LONG);
  memcpy(target, body_ + pos_, length);
  target[length] = '\0';
  Translate(target, length);
  // A NUL inside the characters ends the text early, as a plain string copy does.
  pos_ += size_t{length} + 1;
}

uint16_t Reader::Maximum() { return U16(); }

uint16_t Reader::Count(uint16_t maximum, size_t capacity) {
  uint16_t count = U16();
  if (count > maximum || count > capacity) Refuse(NOVEM_RPX_INVALID_BOUND);
  return count;
}

// ---- Writer ---------------------------------------------------------------------------------

Writer::Writer(uint8_t* body, size_t capacity, size_t start)
    : body_(body), capacity_(capacity), start_(start), pos_(start) {
  VEXO_INVARIANT(start <= capacity);
}

void Writer::Room(size_t n) { VEXO_INVARIANT(n <= capacity_ - pos_); }

void Writer::Align(size_t n) {
  size_t offset = pos_ - start_;
  Zeros((offset + n - 1) / n * n - offset);
}

void Writer::Zeros(size_t n) {
  Room(n);
  memset(body_ + pos_, 0, n);
  pos_ += n;
}

void Writer::U32(uint32_t value) {
  Align(4);
  Room(4);
  uint8_t* p = body_ + pos_;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
  pos_ += 4;
}

void Writer::U16(uint16_t value) {
  Align(2);
  Room(2);
  body_[pos_] = static_cast<uint8_t>(value);
  body_[pos_ + 1] = static_cast<uint8_t>(value >> 8);
  pos_ += 2;
}

void Writer::FixedChars(const char* text, size_t n) {
  Room(n);
  // The text up to its NUL, zeros behind it: never reads past a shorter text.
  size_t length = text != nullptr ? strnlen(text, n) : 0;
  memcpy(body_ + pos_, text, length);
  memset(body_ + pos_ + length, 0, n - length);
  pos_ += n;
}

void Writer::Bytes(const uint8_t* data, size_t n) {
  Room(n);
  if (n > 0) memcpy(body_ + pos_, data, n);
  pos_ += n;
}

void Writer::CountedString(const char* text, size_t maxChars) {
  size_t length = text != nullptr ? strlen(text) : 0;
  if (length > maxChars) Refuse(NOVEM_RPX_STRING_TOO_LONG);
  U16(static_cast<uint16_t>(length));
  Room(length + 1);
  if (length > 0) memcpy(body_ + pos_, text, length);
  body_[pos_ + length] = 0;
  pos_ += length + 1;
}

// ---- StoredRequest entries --------------------------------------------------------------------

void ReadStoredRequest(Reader& in, StoredRequest* entry) {
  memset(entry, 0, sizeof *entry);
  in.Align(4);
  entry->proxyRequestId = in.U32();
  entry->agentRequestId = in.U32();
  entry->state = in.I32();
  entry->sampleType = in.I32();
  entry->lastUpdate = in.U32();
  in.CountedString(entry->applName, sizeof entry->applName);
  in.CountedString(entry->tableName, sizeof entry->tableName);
  in.CountedString(entry->situationName, sizeof entry->situationName);
  in.CountedString(entry->lastDate, sizeof entry->lastDate);
  in.CountedString(entry->ruleRoot, sizeof entry->ruleRoot);
  in.CountedString(entry->ruleName, sizeof entry->ruleName);
}

namespace {
// A field's text up to its NUL or its end.
size_t FieldLength(const char* field, size_t size) { return strnlen(field, size); }

void WriteField(Writer& out, const char* field, size_t size) {
  size_t length = FieldLength(field, size);
  if (length > size - 1) PFM1__Raise(NOVEM_RPX_STRING_TOO_LONG);
  out.CountedString(field, size - 1);
}
}  // namespace

void WriteStoredRequest(Writer& out, const StoredRequest& entry) {
  out.Align(4);
  out.U32(entry.proxyRequestId);
  out.U32(entry.agentRequestId);
  out.U32(static_cast<uint32_t>(entry.state));
  out.U32(static_cast<uint32_t>(entry.sampleType));
  out.U32(entry.lastUpdate);
  WriteField(out, entry.applName, sizeof entry.applName);
  WriteField(out, entry.tableName, sizeof entry.tableName);
  WriteField(out, entry.situationName, sizeof entry.situationName);
  WriteField(out, entry.lastDate, sizeof entry.lastDate);
  WriteField(out, entry.ruleRoot, sizeof entry.ruleRoot);
  WriteField(out, entry.ruleName, sizeof entry.ruleName);
}

size_t StoredRequestStrings(const StoredRequest* entries, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const StoredRequest& e = entries[i];
    total += FieldLength(e.applName, sizeof e.applName) + FieldLength(e.tableName, sizeof e.tableName) +
             FieldLength(e.situationName, sizeof e.situationName) +
             FieldLength(e.lastDate, sizeof e.lastDate) + FieldLength(e.ruleRoot, sizeof e.ruleRoot) +
             FieldLength(e.ruleName, sizeof e.ruleName);
  }
  return total;
}

}  // namespace qgn_stub
