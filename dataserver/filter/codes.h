// Codes used inside plans: operators, functions, operand flags, data types,
// and the statuses that evaluation routines return.
#pragma once

#include <cstdint>

namespace qlbsieve {

enum Operator : uint32_t {
  kOpEQ = 4,
  kOpNE = 5,
  kOpLT = 6,
  kOpGT = 7,
  kOpLE = 8,
  kOpGE = 9,
  kOpTrue = 33,
  kOpLike = 59,
};

enum Function : uint32_t {
  kFnNone = 0,
  kFnParma = 1,
  kFnStrScan = 6,
  kFnSubstr = 7,
  kFnMkTime = 8,
  kFnSearch = 12,
  kFnRege = 13,
  kFnRegeSub = 14,
  kFnChgRate = 15,
  kFnChgPct = 16,
};

// Operand flag words.
enum Flag : uint16_t {
  kFlNullable = 0x0001,
  kFlShort = 0x0002,
  kFlLong = 0x0004,
  kFlFloat = 0x0008,
  kFlLocale = 0x0010,
  kFlChar = 0x0020,
  kFlVariable = 0x0040,
  kFlUnsigned = 0x0080,
  kFlColCol = 0x0100,
  kFlSecondColumn = 0x0200,
  kFlConvert = 0x0400,
  kFlExactLength = 0x0800,
  kFlOwned = 0x1000,
  kFlNormalised = 0x2000,
  kFlAltLength = 0x8000,
};

enum DataType : int16_t {
  kTyUShort = 2,
  kTyVarChar = 448,
  kTyChar = 452,
  kTyLongVar = 456,
  kTyCString = 460,
  kTyFloat480 = 480,
  kTyLong = 496,
  kTyShort = 500,
  kTyDouble = 1000,
  kTyULong = 1006,
  kTyNlsVarChar = 1018,
  kTyNlsChar = 1022,
};

// Table options of the plan header.
constexpr uint16_t kTableFeatureMask = 0x0110;
constexpr uint16_t kTableLocaleCompare = 0x0400;
constexpr uint16_t kTableKeepLocale = 0x0200;

constexpr uint32_t kDefaultLanguage = 0x03480001;

// Statuses of evaluation routines.
constexpr int32_t kTrue = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kNotFound = 207;
constexpr int32_t kRegNotAvailable = 5;
constexpr int32_t kNotNumeric = 57;
constexpr int32_t kBadLength = 58;
constexpr int32_t kBadUnit = 71;
constexpr int32_t kSubstrBeyond = 512;
constexpr int32_t kChangeFailed = 1000;
constexpr int32_t kCannotConvert = 1004;
constexpr int32_t kNlsFailed = 1022;

// The type without its nullable bit.
inline int16_t baseType(int16_t type) {
  return (type > 383 && (type & 1)) ? int16_t(type & ~1) : type;
}

// Flag bits that follow from a data type (low byte of a flag word).
uint16_t flagsForType(int16_t type);

}  // namespace qlbsieve
