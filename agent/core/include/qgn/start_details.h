// The details of a start request as the agent's own files keep them: the situation file
// and the start-up configuration file both store this block, laid out the same way, in
// the middle of their records. Every number is little-endian; the request's two pointers
// are written as eight zero bytes and ignored when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qgn/rpx.h"

// The stored start details; a file's record type extends it with its own fields.
struct StartDetails {
  // Bytes of the block before the data: target names through the three length fields.
  static constexpr uint32_t kBlockSize = 218;

  TargetTable target{};
  uint32_t sampleType = 0;
  uint32_t interval = 0;
  char situationName[36] = {};
  char destination[128] = {};
  ContextInfo context{};
  uint16_t instructionLen = 0;  // text + NUL, padded so the data after it is 4-aligned
  uint16_t filterPlanLen = 0;   // 0: the thresholds are predicate entries
  uint16_t literalPoolLen = 0;  // with no plan: the number of predicate entries
  // The instruction text (padded to instructionLen), then plan and pool or the entries.
  std::vector<uint8_t> data;
};

// Appends the block's kBlockSize bytes, then the data.
void EncodeStartDetails(const StartDetails& details, std::vector<uint8_t>* out);
// Reads the block at block and the dataSize bytes of data behind it. The caller has
// checked that the bytes are there and that the length fields agree with them; text
// fields come back terminated within the field.
void DecodeStartDetails(const uint8_t* block, size_t dataSize, StartDetails* details);
