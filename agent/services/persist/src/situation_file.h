// The situation file's byte layout: a 140-byte header, then the records back to back,
// every number little-endian. Records are written and read field by field; the cache
// links and the two pointers of the start details are written as zeros (pointers never
// go to disk) and ignored when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qgn/persist_situation.h"

namespace persist {

inline constexpr uint32_t kFileVersion = 610;
inline constexpr size_t kHeaderSize = 140;
// The longest record its own 16-bit length fields can describe; a length word above it
// can only come from a damaged file.
inline constexpr uint32_t kMaxRecordLength =
    SituationRecord::kFixedSize + 65535u + SituationRecord::kEntrySize * 65535u;

struct FileHeader {
  uint32_t version = 0;
  int32_t writeTime = 0;
  int32_t recordCount = 0;
};

// The header: version 610, the write time, the record count and 128 blanks.
std::vector<uint8_t> EncodeHeader(int32_t writeTime, int32_t recordCount);
FileHeader DecodeHeader(const uint8_t* bytes);  // kHeaderSize bytes

// instructionLen for a text of textLength characters: the text and its NUL, rounded up
// so that the data after it starts on a 4-byte boundary of the record; 0 when it does
// not fit the 16-bit field.
uint16_t InstructionLength(size_t textLength);
// The data bytes the three length fields describe.
uint32_t DataLength(uint16_t instructionLen, uint16_t filterPlanLen, uint16_t literalPoolLen);

// Appends the record's recordLength bytes to out.
void EncodeRecord(const SituationRecord& record, std::vector<uint8_t>* out);
// Decodes one record of length bytes (the length word included). False when the bytes
// cannot be a record: shorter than the fixed part, length fields that disagree with the
// length, or an instruction text without its NUL.
bool DecodeRecord(const uint8_t* bytes, uint32_t length, SituationRecord* record);

}  // namespace persist
