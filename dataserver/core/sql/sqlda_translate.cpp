// A packed descriptor area received from a partner, converted in place to the local
// representation. The area is checked whole before any byte changes.
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qlbcore/sqlda.h"
#include "qrp/qrp.h"
#include "qrp/stub_body.h"

namespace {

bool SameRepresentation(uint32_t a, uint32_t b) {
  constexpr uint32_t kFields =
      qrp::kDrepIntegerMask | qrp::kDrepCharacterMask | qrp::kDrepFloatMask;
  return (a & kFields) == (b & kFields);
}

bool BigEndian(uint32_t representation) { return (representation & qrp::kDrepIntegerMask) == 0; }

// The counts, lengths and values of the area, read in the partner's byte order, fit in
// the size received: 16 + entries x 40 <= total length <= size (a total length of 0 says
// the area has no values: its entries then fit in the size), entries in use <= entries,
// names within their field, and the values of the entries in use, back to back from the
// total length, within the size.
bool AreaFits(const unsigned char* packed, uint32_t size, bool big) {
  if (size < SQL1_SQLDA_HEADER_SIZE) return false;
  const uint32_t total = qfn::Load32(packed + 8, big);
  const uint32_t entries = qfn::Load16(packed + 12, big);
  const uint32_t inUse = qfn::Load16(packed + 14, big);
  const uint64_t entriesEnd =
      SQL1_SQLDA_HEADER_SIZE + static_cast<uint64_t>(entries) * SQL1_PACKED_ENTRY_SIZE;
  if (entriesEnd > size || inUse > entries) return false;
  if (total != 0 && (entriesEnd > total || total > size)) return false;
  const bool hasValues = entries != 0 && total != 0 && total < size;
  uint64_t value = total;
  for (uint32_t i = 0; i < inUse; ++i) {
    const unsigned char* entry = packed + SQL1_SQLDA_HEADER_SIZE + i * SQL1_PACKED_ENTRY_SIZE;
    if (qfn::Load16(entry + SQL1_PACKED_NAME_LENGTH, big) > SQL1_SQLDA_NAME_SIZE) return false;
    if (hasValues) {
      value += qfn::Load16(entry + SQL1_PACKED_LENGTH, big);
      if (value > size) return false;
    }
  }
  return true;
}

void Convert(uint32_t partner, int32_t sqlType, unsigned char* field, uint32_t length) {
  qlbconv(partner, sqlType, field, length);
}

}  // namespace

extern "C" {

int32_t SQL1_TranslateSqlda(uint32_t partner, unsigned char* packed, uint32_t size) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (packed == nullptr) return flow.Exit(__LINE__, 1);
  if (SameRepresentation(partner, SQL1_LocalRepresentation())) return flow.Exit(__LINE__, 0);
  if (!AreaFits(packed, size, BigEndian(partner))) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Packed SQLDA of %u bytes does not hold its entries\n", size);
    return flow.Exit(__LINE__, 1);
  }
  Convert(partner, 452, packed, 8);
  Convert(partner, 456, packed + 8, 4);
  Convert(partner, 500, packed + 12, 2);
  Convert(partner, 500, packed + 14, 2);
  const uint32_t total = qfn::LoadLE32(packed + 8);
  const uint32_t entries = qfn::LoadLE16(packed + 12);
  const uint32_t inUse = qfn::LoadLE16(packed + 14);
  if (flow.Level() & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "sqldaid=%.8s, sqldabc=%i, sqln=%i, sqld=%i\n",
                reinterpret_cast<const char*>(packed), static_cast<int>(total),
                static_cast<int>(entries), static_cast<int>(inUse));
  const bool hasValues = entries != 0 && total != 0 && total < size;
  unsigned char* value = packed + total;
  for (uint32_t z = 0; z < inUse; ++z) {
    unsigned char* entry = packed + SQL1_SQLDA_HEADER_SIZE + z * SQL1_PACKED_ENTRY_SIZE;
    if (flow.Level() & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Converting: sqltype=%x, sqllen=%x, sqldataoffset=%x\n",
                  qfn::LoadLE16(entry), qfn::LoadLE16(entry + 2), qfn::LoadLE32(entry + 4));
    Convert(partner, 500, entry + SQL1_PACKED_TYPE, 2);
    Convert(partner, 500, entry + SQL1_PACKED_LENGTH, 2);
    Convert(partner, 456, entry + SQL1_PACKED_OFFSET, 4);
    Convert(partner, 500, entry + SQL1_PACKED_NAME_LENGTH, 2);
    Convert(partner, 452, entry + SQL1_PACKED_NAME, qfn::LoadLE16(entry + SQL1_PACKED_NAME_LENGTH));
    const uint16_t type = qfn::LoadLE16(entry + SQL1_PACKED_TYPE);
    const uint16_t length = qfn::LoadLE16(entry + SQL1_PACKED_LENGTH);
    if (hasValues) {
      qlbconv(partner, type, value, length);
      if (z + 1 < inUse) value += length;
    }
    if (flow.Level() & RAS1_DETAIL) {
      RAS1_Printf(&trace, __LINE__, "Converted sqltype=%x, sqllen=%x, sqldataoffset=%x\n", type,
                  length, qfn::LoadLE32(entry + 4));
      RAS1_Printf(&trace, __LINE__, "sqlvarrpc[z]=%p, z=%i, pdata=%p\n", static_cast<void*>(entry),
                  static_cast<int>(z), static_cast<void*>(value));
    }
  }
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
