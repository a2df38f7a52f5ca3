#include "plan_reader.h"

#include <cstring>

#include "bytes.h"

namespace qlbsieve {

using namespace layout;

void scanFunctionAndName(const uint8_t* element, uint8_t& function, int& nameAt) {
  function = 0;
  nameAt = 0;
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
  if (nameAt) std::memcpy(nameBuffer, element + nameAt, kColumnNameSize);
  std::memcpy(element + kElColumnName, nameBuffer, kColumnNameSize);
  store<uint32_t>(element + kElFunction, function);
  if (functionByte) *functionByte = function;
  return 0;
}

void decodeElement(const uint8_t* b, Element& e) {
  std::memcpy(e.eyecatcher, b, 4);
  e.op = ldu32(b + kElOperator);
  e.logical = ldu32(b + kElLogical);
  e.lastCompare = ld32(b + kElLastCompare);
  e.colOffset = ldu32(b + kElColumnOffset);
  e.col2Offset = ldu32(b + kElColumn2Offset);
  e.result1 = ld32(b + kElResult1);
  e.result2 = ld32(b + kElResult2);
  e.substrStart = ldu32(b + kElSubstrStart);
  e.routineSlot = ld16(b + kElRoutineSlot);
  e.id = ldu16(b + kElId);
  e.idTrue = ldu16(b + kElIdTrue);
  e.idFalse = ldu16(b + kElIdFalse);
  e.colLen = ld16(b + kElColumnLength);
  e.dataType = ld16(b + kElDataType);
  e.jumpTrue = ld16(b + kElJumpTrue);
  e.jumpFalse = ld16(b + kElJumpFalse);
  e.resultTarget = ld16(b + kElResultTarget);
  e.parmIndex = ld16(b + kElParmIndex);
  e.firstScale = ld16(b + kElFirstScale);
  e.secondLen = ld16(b + kElSecondLength);
  e.flags1 = ldu16(b + kElFlags1);
  e.flags2 = ldu16(b + kElFlags2);
  e.cmpLen = ld16(b + kElCompareLength);
  e.valueLen = ld16(b + kElValueLength);
  e.lit1Id = ld16(b + kElLiteral1);
  e.lit2Id = ld16(b + kElLiteral2);
  e.altOp = ldu16(b + kElAltOperator);
  e.dataType2 = ld16(b + kElDataType2);
  e.function = ldu32(b + kElFunction);
  std::memcpy(e.columnName, b + kElColumnName, kColumnNameSize);
  e.columnName[kColumnNameSize] = 0;
}

}  // namespace qlbsieve
