/*
 * Turns the raw bytes of a plan element into an Element. FLT1_FixColumnName rewrites an
 * older-layout element in place, using scanFunctionAndName to find the function code and the name.
 * decodeElement then loads the fields from fixed offsets, so an older element has to be fixed
 * before it is decoded.
 */
#include "plan_reader.h"

#include <cstring>

#include "qfn/bytes.h"

namespace qlbsieve {

using namespace layout;

void scanFunctionAndName(const uint8_t* element, uint8_t& function, int& nameAt) {
  function = 0;
  nameAt = 0;
  // Zero bytes are skipped, so an element already in the newer layout scans correctly as well: 05
  // 00 00 00 followed by A gives function 5 and the name at 84. With A directly after the 05, the
  // name starts at 81.
  for (int i = kElFunction; i <= kElColumnName; ++i) {
    const uint8_t b = element[i];
    if (b >= 1 && b <= 31) {
      function = b;
    } else if (b >= 32) {
      nameAt = i;
      return;
    }
  }
}

int32_t FLT1_FixColumnName(uint8_t* element, char* nameBuffer, uint8_t* functionByte) {
  std::memset(nameBuffer, ' ', kColumnNameSize);
  uint8_t function = 0;
  int nameAt = 0;
  scanFunctionAndName(element, function, nameAt);
  // The name goes through the buffer because source and target can overlap: a name at 81 moves to
  // 84, and the function store below overwrites bytes 81 to 83. Without a name the buffer stays
  // blank.
  if (nameAt) std::memcpy(nameBuffer, element + nameAt, kColumnNameSize);
  std::memcpy(element + kElColumnName, nameBuffer, kColumnNameSize);
  qfn::StoreNative<uint32_t>(element + kElFunction, function);
  if (functionByte) *functionByte = function;
  return 0;
}

void decodeElement(const uint8_t* b, Element& e) {
  std::memcpy(e.eyecatcher, b, 4);
  e.op = qfn::LoadNative<uint32_t>(b + kElOperator);
  e.logical = qfn::LoadNative<uint32_t>(b + kElLogical);
  e.lastCompare = qfn::LoadNative<int32_t>(b + kElLastCompare);
  e.colOffset = qfn::LoadNative<uint32_t>(b + kElColumnOffset);
  e.col2Offset = qfn::LoadNative<uint32_t>(b + kElColumn2Offset);
  e.result1 = qfn::LoadNative<int32_t>(b + kElResult1);
  e.result2 = qfn::LoadNative<int32_t>(b + kElResult2);
  e.substrStart = qfn::LoadNative<uint32_t>(b + kElSubstrStart);
  e.routineSlot = qfn::LoadNative<int16_t>(b + kElRoutineSlot);
  e.id = qfn::LoadNative<uint16_t>(b + kElId);
  e.idTrue = qfn::LoadNative<uint16_t>(b + kElIdTrue);
  e.idFalse = qfn::LoadNative<uint16_t>(b + kElIdFalse);
  e.colLen = qfn::LoadNative<int16_t>(b + kElColumnLength);
  e.dataType = qfn::LoadNative<int16_t>(b + kElDataType);
  e.jumpTrue = qfn::LoadNative<int16_t>(b + kElJumpTrue);
  e.jumpFalse = qfn::LoadNative<int16_t>(b + kElJumpFalse);
  e.resultTarget = qfn::LoadNative<int16_t>(b + kElResultTarget);
  e.parmIndex = qfn::LoadNative<int16_t>(b + kElParmIndex);
  e.firstScale = qfn::LoadNative<int16_t>(b + kElFirstScale);
  e.secondLen = qfn::LoadNative<int16_t>(b + kElSecondLength);
  e.flags1 = qfn::LoadNative<uint16_t>(b + kElFlags1);
  e.flags2 = qfn::LoadNative<uint16_t>(b + kElFlags2);
  e.cmpLen = qfn::LoadNative<int16_t>(b + kElCompareLength);
  e.valueLen = qfn::LoadNative<int16_t>(b + kElValueLength);
  e.lit1Id = qfn::LoadNative<int16_t>(b + kElLiteral1);
  e.lit2Id = qfn::LoadNative<int16_t>(b + kElLiteral2);
  e.altOp = qfn::LoadNative<uint16_t>(b + kElAltOperator);
  e.dataType2 = qfn::LoadNative<int16_t>(b + kElDataType2);
  e.function = qfn::LoadNative<uint32_t>(b + kElFunction);
  std::memcpy(e.columnName, b + kElColumnName, kColumnNameSize);
  // The plan's name has a fixed width and no terminator, so columnName needs kColumnNameSize + 1
  // bytes.
  e.columnName[kColumnNameSize] = 0;
}

}  // namespace qlbsieve
