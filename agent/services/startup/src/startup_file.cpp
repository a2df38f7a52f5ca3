// Codec of the start-up configuration file.
#include "qgn/startup_file.h"

#include <cstring>

#include "qfn/bytes.h"

namespace startup {

namespace {

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}
void PutZeros(std::vector<uint8_t>* out, size_t size) { out->insert(out->end(), size, 0); }

// A text field, always terminated within the field.
template <size_t N>
void GetText(char (&field)[N], const uint8_t* p, size_t size) {
  memset(field, 0, N);
  memcpy(field, p, size < N - 1 ? size : N - 1);
}

// Field offsets of a record; the start details run from 88 to the end of the fixed part.
constexpr size_t kFlags = 12, kName = 16, kSubnode = 49, kStoredTime = 84, kStartDetails = 88,
                 kInstructionLen = 300, kFilterPlanLen = 302, kLiteralPoolLen = 304;
static_assert(kStartDetails + StartDetails::kBlockSize == Record::kFixedSize);

}  // namespace

std::string Record::Table() const {
  std::string table(target.tableName, strnlen(target.tableName, sizeof target.tableName));
  while (!table.empty() && table.back() == ' ') table.pop_back();
  return table;
}

std::vector<uint8_t> EncodeHeader(int32_t writeTime, uint32_t recordCount) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize);
  PutU32(&out, kFormat);
  PutU32(&out, static_cast<uint32_t>(writeTime));
  PutU32(&out, recordCount);
  out.insert(out.end(), 128, ' ');
  return out;
}

Header DecodeHeader(const uint8_t* bytes) {
  Header header;
  header.format = qfn::LoadLE32(bytes);
  header.writeTime = static_cast<int32_t>(qfn::LoadLE32(bytes + 4));
  header.recordCount = qfn::LoadLE32(bytes + 8);
  return header;
}

uint16_t InstructionLength(size_t textLength) {
  size_t length = textLength + 1;
  while ((Record::kFixedSize + length) % 4 != 0) ++length;
  return length > 0xFFFF ? 0 : static_cast<uint16_t>(length);
}

uint32_t ThresholdLength(uint16_t filterPlanLen, uint16_t literalPoolLen) {
  return filterPlanLen != 0 ? uint32_t{filterPlanLen} + literalPoolLen
                            : Record::kEntrySize * literalPoolLen;
}

void EncodeRecord(const Record& r, std::vector<uint8_t>* out) {
  out->reserve(out->size() + r.Length());
  PutU32(out, r.Length());
  PutZeros(out, 8);  // list links
  PutU32(out, r.flags);
  PutBytes(out, r.name, sizeof r.name);
  PutBytes(out, r.subnodeKey, sizeof r.subnodeKey);
  PutU32(out, r.storedTime);
  EncodeStartDetails(r, out);
}

bool DecodeRecord(const uint8_t* p, uint32_t length, Record* r) {
  if (length < Record::kFixedSize || length > Record::kMaxLength || qfn::LoadLE32(p) != length)
    return false;
  const uint16_t instructionLen = qfn::LoadLE16(p + kInstructionLen);
  const uint16_t planLen = qfn::LoadLE16(p + kFilterPlanLen);
  const uint16_t poolLen = qfn::LoadLE16(p + kLiteralPoolLen);
  if (instructionLen == 0 ||
      Record::kFixedSize + instructionLen + ThresholdLength(planLen, poolLen) != length)
    return false;
  const uint8_t* data = p + Record::kFixedSize;
  if (memchr(data, '\0', instructionLen) == nullptr) return false;

  r->flags = qfn::LoadLE32(p + kFlags);
  GetText(r->name, p + kName, 32);
  for (size_t n = strlen(r->name); n > 0 && r->name[n - 1] == ' '; --n) r->name[n - 1] = '\0';
  GetText(r->subnodeKey, p + kSubnode, 35);
  r->storedTime = qfn::LoadLE32(p + kStoredTime);
  DecodeStartDetails(p + kStartDetails, length - Record::kFixedSize, r);
  return true;
}

int DecodeRecords(const uint8_t* bytes, size_t size, std::vector<Record>* records) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) return 3;
    const uint32_t length = qfn::LoadLE32(bytes + at);
    if (length > size - at) return 3;
    Record record;
    if (!DecodeRecord(bytes + at, length, &record)) return 3;
    records->push_back(std::move(record));
    at += length;
  }
  return 0;
}

}  // namespace startup
