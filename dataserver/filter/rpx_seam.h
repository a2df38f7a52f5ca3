// Conversion of received scalars from the sender's data representation
// (integer bits 0-3, character bits 4-7, floating point bits 8-15) to this
// machine's. Named as the RPC runtime's calls so that they can be swapped
// for them.
#pragma once

#include <cstdint>

namespace qlbsieve::rpx {

enum ScalarType : int {
  kByte = 1,
  kChar = 2,
  kBytes3 = 3,
  kBytes4 = 4,
  kInt16 = 5,
  kUInt16 = 6,
  kInt32 = 7,
  kUInt32 = 8,
  kInt64 = 9,
  kUInt64 = 10,
  kFloat32 = 11,
  kFloat64 = 12,
};

bool sameRepresentation(uint32_t sender);

// Converts count values in place or to dst; returns dst past them.
uint8_t* QRPR1_ConvertArray(uint32_t sender, int type, uint8_t* src, uint8_t* dst, int32_t count);

}  // namespace qlbsieve::rpx
