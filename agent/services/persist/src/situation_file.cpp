// Codec of the situation file.
#include "situation_file.h"

#include <cstring>

#include "qfn/bytes.h"

namespace persist {

namespace {

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void PutZeros(std::vector<uint8_t>* out, size_t size) { out->insert(out->end(), size, 0); }

// A text field: its bytes, always terminated within the field.
template <size_t N>
void GetText(char (&field)[N], const uint8_t* p) {
  memcpy(field, p, N);
  field[N - 1] = '\0';
}

// Field offsets of a record; the start details run from 180 to the end of the fixed part.
constexpr size_t kFlags = 12, kItemName = 16, kGroupName = 49, kLstDate = 82, kReflex = 100,
                 kSnLastUpd = 104, kRuleName = 108, kRuleRoot = 142, kStoredTime = 176,
                 kStartDetails = 180, kInstructionLen = 392, kFilterPlanLen = 394,
                 kLiteralPoolLen = 396;
static_assert(kStartDetails + StartDetails::kBlockSize == SituationRecord::kFixedSize);

}  // namespace

std::vector<uint8_t> EncodeHeader(int32_t writeTime, int32_t recordCount) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize);
  PutU32(&out, kFileVersion);
  PutU32(&out, static_cast<uint32_t>(writeTime));
  PutU32(&out, static_cast<uint32_t>(recordCount));
  out.insert(out.end(), 128, ' ');
  return out;
}

FileHeader DecodeHeader(const uint8_t* bytes) {
  FileHeader header;
  header.version = qfn::LoadLE32(bytes);
  header.writeTime = static_cast<int32_t>(qfn::LoadLE32(bytes + 4));
  header.recordCount = static_cast<int32_t>(qfn::LoadLE32(bytes + 8));
  return header;
}

uint16_t InstructionLength(size_t textLength) {
  size_t length = textLength + 1;
  while ((SituationRecord::kFixedSize + length) % 4 != 0) ++length;
  return length > 0xFFFF ? 0 : static_cast<uint16_t>(length);
}

uint32_t DataLength(uint16_t instructionLen, uint16_t filterPlanLen, uint16_t literalPoolLen) {
  uint32_t tail = filterPlanLen != 0 ? uint32_t{filterPlanLen} + literalPoolLen
                                     : SituationRecord::kEntrySize * literalPoolLen;
  return uint32_t{instructionLen} + tail;
}

void EncodeRecord(const SituationRecord& r, std::vector<uint8_t>* out) {
  out->reserve(out->size() + r.Length());
  PutU32(out, r.Length());
  PutZeros(out, 8);  // cache links
  PutU32(out, r.flags);
  PutBytes(out, r.itemName, sizeof r.itemName);
  PutBytes(out, r.groupName, sizeof r.groupName);
  PutBytes(out, r.lstDate, sizeof r.lstDate);
  PutU32(out, r.reflex);
  PutU32(out, r.snLastUpd);
  PutBytes(out, r.ruleName, sizeof r.ruleName);
  PutBytes(out, r.ruleRoot, sizeof r.ruleRoot);
  PutU32(out, r.storedTime);
  EncodeStartDetails(r, out);
}

bool DecodeRecord(const uint8_t* p, uint32_t length, SituationRecord* r) {
  if (length < SituationRecord::kFixedSize || qfn::LoadLE32(p) != length) return false;
  uint16_t instructionLen = qfn::LoadLE16(p + kInstructionLen);
  uint16_t planLen = qfn::LoadLE16(p + kFilterPlanLen);
  uint16_t poolLen = qfn::LoadLE16(p + kLiteralPoolLen);
  if (instructionLen == 0 ||
      SituationRecord::kFixedSize + DataLength(instructionLen, planLen, poolLen) != length)
    return false;
  const uint8_t* data = p + SituationRecord::kFixedSize;
  if (memchr(data, '\0', instructionLen) == nullptr) return false;

  r->flags = qfn::LoadLE32(p + kFlags);
  GetText(r->itemName, p + kItemName);
  GetText(r->groupName, p + kGroupName);
  GetText(r->lstDate, p + kLstDate);
  r->reflex = qfn::LoadLE32(p + kReflex);
  r->snLastUpd = qfn::LoadLE32(p + kSnLastUpd);
  GetText(r->ruleName, p + kRuleName);
  GetText(r->ruleRoot, p + kRuleRoot);
  r->storedTime = qfn::LoadLE32(p + kStoredTime);
  DecodeStartDetails(p + kStartDetails, length - SituationRecord::kFixedSize, r);
  return true;
}

}  // namespace persist
