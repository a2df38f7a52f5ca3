// The data of a message record (type 2): the message block, its three texts appended.
#pragma once

#include <cstdint>
#include <vector>

#include "qbscore/qbsms.h"

namespace qbsmem {

// Our layout of the 52-byte message block, taken field by field from the writer record:
//   0 kind, 4 seconds, 8 nanoseconds, 12 the 9-character id and 3 zero bytes (three words),
//   24 severity, then for text, explanation and parameters in turn: length, offset from the
//   start of the record. Words are little-endian; texts are the service's bytes as handed.
constexpr uint32_t kMessageBlockBytes = 52;
constexpr uint32_t kMessageRecordBytes = 4664;
constexpr uint32_t kMessageTextRoom = kMessageRecordBytes - kMessageBlockBytes;

// Texts that would pass kMessageRecordBytes are cut, in order, to fit; their lengths and
// offsets describe what is written.
std::vector<uint8_t> BuildMessageRecord(const qbsms_writer_record_t& record);

}  // namespace qbsmem
