// The start-up configuration file's byte layout: a 140-byte header (format 200, the write
// time, the record count, 128 blanks), then the stored start requests back to back, every
// number little-endian. Records are written and read field by field; the list links and
// the two pointers of the start details are written as zeros and ignored when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qgn/start_details.h"

namespace startup {

inline constexpr uint32_t kFormat = 200;
inline constexpr size_t kHeaderSize = 140;

// One stored start request: its own fields, then the start details as received (the
// target, the request's details and its data; their pointers are not kept).
struct Record : StartDetails {
  static constexpr uint32_t kActive = 0x1;
  static constexpr uint32_t kFixedSize = 306;
  static constexpr uint32_t kEntrySize = 78;  // one threshold entry
  // The longest record its own 16-bit length fields can describe.
  static constexpr uint32_t kMaxLength = kFixedSize + 65535u + kEntrySize * 65535u;

  uint32_t flags = 0;
  char name[33] = {};        // situation name, or "@HIST@_" + table
  char subnodeKey[35] = {};  // first name of SUBNODES( outside record mode
  uint32_t storedTime = 0;

  bool Active() const { return (flags & kActive) != 0; }
  const char* Instructions() const { return reinterpret_cast<const char*>(data.data()); }
  const uint8_t* Thresholds() const { return data.data() + instructionLen; }
  uint32_t Length() const { return kFixedSize + static_cast<uint32_t>(data.size()); }
  std::string Table() const;
};

struct Header {
  uint32_t format = 0;
  int32_t writeTime = 0;
  uint32_t recordCount = 0;
};

std::vector<uint8_t> EncodeHeader(int32_t writeTime, uint32_t recordCount);
Header DecodeHeader(const uint8_t* bytes);  // kHeaderSize bytes

// L for a text of textLength characters; 0 when it does not fit the 16-bit field.
uint16_t InstructionLength(size_t textLength);
// The threshold bytes the length fields describe.
uint32_t ThresholdLength(uint16_t filterPlanLen, uint16_t literalPoolLen);

// Appends the record's Length() bytes to out.
void EncodeRecord(const Record& record, std::vector<uint8_t>* out);
// Decodes one record of length bytes (the length word included). False when the bytes
// cannot be a record: shorter than the fixed part or longer than any record, length
// fields that disagree with the length, or an instruction text without its NUL.
bool DecodeRecord(const uint8_t* bytes, uint32_t length, Record* record);

// Reads the records behind a header from a whole file's bytes. 0 when every record was
// read; 3 when a short or bad record ended the reading (the records before it are kept).
int DecodeRecords(const uint8_t* bytes, size_t size, std::vector<Record>* records);

}  // namespace startup
