// Converting a received plan and literal pool in place from the sender's
// data representation. Both blocks are walked by their own length fields,
// each length converted before it is used, and every walk stays inside the
// length the block declares.
#include <cstring>

#include "codes.h"
#include "layout.h"
#include "plan_reader.h"
#include "qfn/bytes.h"
#include "qlbsieve/flt1.h"
#include "rpx_seam.h"

using namespace qlbsieve;
using namespace qlbsieve::layout;
using rpx::QRPR1_ConvertArray;

namespace {

struct Converter {
  uint32_t sender;
  uint8_t* base;
  void chars(int off, int32_t n) {
    QRPR1_ConvertArray(sender, rpx::kChar, base + off, base + off, n);
  }
  void i16(int off, int32_t n = 1) {
    QRPR1_ConvertArray(sender, rpx::kInt16, base + off, base + off, n);
  }
  void i32(int off, int32_t n = 1) {
    QRPR1_ConvertArray(sender, rpx::kInt32, base + off, base + off, n);
  }
  void u32(int off) { QRPR1_ConvertArray(sender, rpx::kUInt32, base + off, base + off, 1); }
  void f64(int off, int32_t n) {
    QRPR1_ConvertArray(sender, rpx::kFloat64, base + off, base + off, n);
  }
};

void convertElement(uint32_t sender, uint8_t* el) {
  Converter c{sender, el};
  c.chars(0, 4);
  c.i16(kElReserved36);
  c.i16(kElFlags1, 2);
  c.i16(kElId);
  c.i16(kElIdTrue);
  c.i16(kElIdFalse);
  c.i16(kElReserved46);
  // The function code and column name: put in place, the name translated.
  char name[kColumnNameSize] = {};
  uint8_t function = 0;
  int nameAt = 0;
  scanFunctionAndName(el, function, nameAt);
  if (nameAt) std::memcpy(name, el + nameAt, kColumnNameSize);
  qfn::StoreNative<uint16_t>(el + kElFlags1,
                             uint16_t(qfn::LoadNative<uint16_t>(el + kElFlags1) | kFlNormalised));
  QRPR1_ConvertArray(sender, rpx::kChar, reinterpret_cast<uint8_t*>(name), el + kElColumnName,
                     kColumnNameSize);
  qfn::StoreNative<uint32_t>(el + kElFunction, function);
  for (int off : {kElOperator, kElLogical, kElColumnOffset, kElColumn2Offset, kElSubstrStart})
    c.i32(off);
  for (int off : {kElColumnLength, kElDataType, kElJumpTrue, kElJumpFalse, kElResultTarget})
    c.i16(off);
  c.i32(kElResult1);
  c.i32(kElResult2);
  c.i16(kElCompareLength, 2);
  for (int off : {kElFirstScale, kElSecondLength, kElAltOperator, kElDataType2}) c.i16(off);
  c.i16(kElLiteral1, 2);
  c.i16(kElRoutineSlot);
  c.i16(kElParmIndex);
}

// A plain value by its data type.
void convertPlain(Converter& c, int off, int16_t type, int32_t length) {
  const int16_t t = type > 383 ? int16_t(type & ~1) : type;
  switch (t) {
    case kTyUShort:
    case kTyShort:
      c.i16(off, length / 2);
      break;
    case 4:
    case kTyLong:
    case kTyULong:
      c.i32(off, length / 4);
      break;
    case kTyVarChar:
    case kTyChar:
      c.chars(off, length);
      break;
    case kTyCString:
      if (length >= 2) {
        c.i16(off);
        const int32_t n = qfn::LoadNative<int16_t>(c.base + off);
        c.chars(off + 2, n < 0 ? 0 : (n > length - 2 ? length - 2 : n));
      }
      break;
    case kTyFloat480:
    case kTyDouble:
      c.f64(off, length / 8);
      break;
    default:
      break;
  }
}

bool convertSearchList(Converter& c, int off, int32_t length, int16_t dataType) {
  if (length < kListHeader) return false;
  c.i16(off, 2);
  c.u32(off + kListOptions);
  for (int f : {8, 10, 12, 14}) c.i16(off + f);
  const int16_t count = qfn::LoadNative<int16_t>(c.base + off + kListCount);
  if (count < 0) return false;
  const bool translate =
      !(int16_t(dataType & ~1) == kTyNlsVarChar || int16_t(dataType & ~1) == kTyNlsChar);
  int64_t at = kListHeader;
  for (int32_t k = 0; k < count; ++k) {
    if (at + kSearchHeader > length) return false;
    const int en = off + int(at);
    c.i16(en + kSeLength);
    c.i16(en + kSeCompareOffset);
    c.i16(en + kSeCompareLength);
    c.i16(en + 8);
    c.i16(en + kSeValueLength);
    const int16_t entryLen = qfn::LoadNative<int16_t>(c.base + en + kSeLength);
    const int16_t valueLen = qfn::LoadNative<int16_t>(c.base + en + kSeValueLength);
    if (valueLen < 0 || entryLen < kSearchHeader + valueLen ||
        at + kSearchHeader + valueLen > length)
      return false;
    if (translate) c.chars(en + kSearchHeader, valueLen);
    at += entryLen;
  }
  return true;
}

bool convertChangeRecord(Converter& c, int off, int32_t length) {
  if (length < kChgDescriptors) return false;
  for (int f : {0, 4, 8, 12}) c.u32(off + f);
  c.i16(off + 16, 8);
  const int16_t count = qfn::LoadNative<int16_t>(c.base + off + kChgKeyColumns);
  const int16_t size = qfn::LoadNative<int16_t>(c.base + off + kChgDescLength);
  if (count < 0 || (count > 0 && (size < kChgSubRecordSize ||
                                  kChgDescriptors + int64_t(count) * size > length))) {
    return false;
  }
  for (int32_t k = 0; k < count; ++k) {
    const int sub = off + kChgDescriptors + k * size;
    c.u32(sub);
    c.i16(sub + 4, 6);
    c.chars(sub + 16, 11);
    c.chars(sub + 27, 5);
  }
  return true;
}

}  // namespace

extern "C" int32_t FLT1_TranslateFilterPlanRPX(uint32_t sender, void* planPtr) {
  if (!planPtr || rpx::sameRepresentation(sender)) return FLT1_OK;
  auto* plan = static_cast<uint8_t*>(planPtr);
  Converter c{sender, plan};
  c.chars(0, 4);
  c.i16(kPlanVersion);
  const int16_t version = qfn::LoadNative<int16_t>(plan + kPlanVersion);
  if (version < kVersionFirst || version > kVersionLast) return FLT1_OK;
  c.i16(kPlanLength);
  c.u32(kPlanRecordLength);
  c.i16(kPlanElementCount);
  c.i16(kPlanElementLength);
  c.chars(kPlanTableName, 10);
  c.i16(kPlanTableOptions);
  const int16_t planLength = qfn::LoadNative<int16_t>(plan + kPlanLength);
  const int16_t elementLength = qfn::LoadNative<int16_t>(plan + kPlanElementLength);
  const int16_t count = qfn::LoadNative<int16_t>(plan + kPlanElementCount);
  if (count < 0 || elementLength < kElementSize) return FLT1_BAD_VERSION;
  if (version == kVersionFirst) {
    if (elementLength != kElementSize || kPlanHeader + int64_t(count) * kElementSize > planLength) {
      return FLT1_BAD_VERSION;
    }
  } else if (planLength < int64_t(elementLength) * (count - 1) + 224) {
    return FLT1_BAD_VERSION;
  }
  for (int32_t k = 0; k < count; ++k)
    convertElement(sender, plan + kPlanHeader + size_t(k) * size_t(elementLength));
  return FLT1_OK;
}

extern "C" int32_t FLT1_TranslateLiteralPoolRPX(uint32_t sender, void* poolPtr) {
  if (!poolPtr || rpx::sameRepresentation(sender)) return FLT1_OK;
  auto* pool = static_cast<uint8_t*>(poolPtr);
  Converter c{sender, pool};
  c.chars(0, 4);
  c.i16(kPoolVersion);
  const int16_t version = qfn::LoadNative<int16_t>(pool + kPoolVersion);
  if (version < kVersionFirst) return FLT1_OK;
  c.i16(kPoolLength);
  c.i16(kPoolEntryCount);
  c.u32(kPoolLanguage);
  const int32_t poolLength = qfn::LoadNative<int16_t>(pool + kPoolLength);
  const int16_t count = qfn::LoadNative<int16_t>(pool + kPoolEntryCount);
  if (count < 0) return FLT1_BAD_ENTRY;
  int64_t off = kPoolHeader;
  for (int32_t k = 0; k < count; ++k) {
    if (off + kEntryHeader > poolLength) return FLT1_BAD_ENTRY;
    const int h = int(off);
    for (int f : {kEnId, kEnAreaLength, kEnDataLength, kEnLength, kEnDataType, kEnAltLength})
      c.i16(h + f);
    const int16_t entryLength = qfn::LoadNative<int16_t>(pool + h + kEnLength);
    const int16_t dataLength = qfn::LoadNative<int16_t>(pool + h + kEnDataLength);
    const int16_t dataType = qfn::LoadNative<int16_t>(pool + h + kEnDataType);
    if (entryLength < kEntryHeader || dataLength < 0 || dataLength > entryLength - kEntryHeader ||
        off + kEntryHeader + dataLength > poolLength) {
      return FLT1_BAD_ENTRY;
    }
    if (dataLength > 0) {
      int16_t kind = 0;
      if (version >= 131) {
        c.i16(h + kEnKind);
        kind = qfn::LoadNative<int16_t>(pool + h + kEnKind);
      }
      const int data = h + kEntryHeader;
      if (kind <= 0) {
        convertPlain(c, data, dataType, dataLength);
      } else if (kind == 1) {
        if (!convertSearchList(c, data, dataLength, dataType)) return FLT1_BAD_ENTRY;
      } else if (kind == 2 && version >= 141) {
        if (!convertChangeRecord(c, data, dataLength)) return FLT1_BAD_ENTRY;
      } else {
        return FLT1_BAD_ENTRY;
      }
    }
    off += entryLength;
  }
  return FLT1_OK;
}
