// A request's input area and its values packed for the data manager; national-language
// values are translated to UTF-8 on the way.
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qlbcore/request.h"

namespace {

// Packs a request's input area into one newly allocated buffer: header, entries, then values.
// NormalizeSQLDA goes over the entries twice: first Room gives the most each value can take and
// the total is allocated, then the entries are written and their values copied or passed through
// Translate. Both passes take the type from ConsideredType and share one answer from
// ConversionActive, so a value is not written into less room than was counted for it. A converted
// entry is packed with its UTF-8 type and translated length.
constexpr uint32_t kActiveBits = SQL1_NLS_BOTH_SIDES | SQL1_NLS_HAS_VARIABLES;
constexpr uint32_t kTraceDumps = 0x89;

bool ConversionActive(const SQL1_Request* request) {
  return (request->nlsFlags & kActiveBits) == kActiveBits &&
         (request->stateFlags & SQL1_REQ_NLS_CONVERSION) != 0;
}

// With conversion active, these types give up two bytes of columnLength, and their values may fill
// only the rest.
bool IsVarying(uint16_t type) {
  return (type >= 1010 && type <= 1011) || (type >= 1018 && type <= 1019);
}
bool IsFixed(uint16_t type) {
  return (type >= 1014 && type <= 1015) || (type >= 1022 && type <= 1023);
}

// The type packed for an entry: the unmapped one when the request has no code page.
uint16_t ConsideredType(const SQL1_Sqlvar& var, const SQL1_Request* request) {
  if ((request->nlsFlags & SQL1_NLS_CODE_PAGE_NONE) != 0)
    return qfn::LoadNative<uint16_t>(var.unmapped);
  return var.sqltype;
}

int NameLength(const SQL1_Sqlvar& var) {
  return var.nameLength < SQL1_SQLDA_NAME_SIZE ? var.nameLength : SQL1_SQLDA_NAME_SIZE;
}

// How many value bytes the entry takes in the packed area.
int32_t Room(RAS1_EPB* trace, const SQL1_Sqlvar& var, uint32_t index, bool active, uint16_t type,
             uint32_t* room) {
  if (active && IsVarying(type)) {
    // A columnLength of 12 leaves capacity 10: a value of 10 bytes passes and one of 11 is
    // refused. The arithmetic is signed, so a columnLength of 1 gives -1 and refuses even an empty
    // value.
    const int32_t capacity = static_cast<int32_t>(var.columnLength) - 2;
    if (capacity < static_cast<int32_t>(var.sqllen)) {
      if (qfn::RAS1_Level(trace) & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__,
                    "Parmmarker[%d] length %d exceeds column capacity %d. status = %d type %d %.*s",
                    static_cast<int>(index), var.sqllen, capacity, SQL1_VALUE_TOO_LONG, type,
                    NameLength(var), var.name);
      return SQL1_VALUE_TOO_LONG;
    }
    *room = var.columnLength;
  } else if (active && IsFixed(type)) {
    // Here the value may fill the whole column. The room is then the column length and not sqllen,
    // because the UTF-8 form can be longer than the source.
    if (var.columnLength < var.sqllen) {
      if (qfn::RAS1_Level(trace) & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__,
                    "Parmmarker[%d] length %d exceeds column length %d. status = %d type %d %.*s",
                    static_cast<int>(index), var.sqllen, var.columnLength, SQL1_VALUE_TOO_LONG,
                    type, NameLength(var), var.name);
      return SQL1_VALUE_TOO_LONG;
    }
    *room = var.columnLength;
  } else {
    *room = var.sqllen;
  }
  return SQL1_OK;
}

// Each code-page type goes to the number 8 higher, so 1011 becomes 1019; types already in UTF-8
// form, and all others, stay as they are.
uint16_t Utf8Form(uint16_t type) {
  switch (type) {
    case 1014:
      return 1022;
    case 1010:
      return 1018;
    case 1015:
      return 1023;
    case 1011:
      return 1019;
    default:
      return type;
  }
}

// Translates one value into `to`; its translated length goes to *packedLength.
int32_t Translate(RAS1_EPB* trace, const SQL1_Sqlvar& var, uint32_t index, uint16_t type,
                  SQL1_Request* request, unsigned char* to, uint16_t* packedLength) {
  const bool varying = IsVarying(type);
  // At most the columnLength that Room reserved, which keeps the output inside this value's share
  // of the area.
  const int32_t limit = varying ? var.columnLength - 2 : var.columnLength;
  int32_t consumed = 0;
  int32_t status = 0;
  const int32_t translated = NLS2_TranslateString(
      NLS2_UTF_8, reinterpret_cast<char*>(to), limit, static_cast<uint32_t>(request->codePage),
      reinterpret_cast<const char*>(var.sqldata), var.sqllen, &consumed,
      varying ? 0 : NLS2_STRING_TRAILING, &status);
  // Zero and negative statuses both count as success; *packedLength is written only in this
  // branch.
  if (status <= 0) {
    *packedLength = static_cast<uint16_t>(translated);
    return SQL1_OK;
  }
  const uint32_t level = qfn::RAS1_Level(trace);
  // An overflow with a usable count is reported as truncation; one with a negative count falls
  // through to the general failure.
  if (status == NLS2_BUFFER_OVERFLOW && translated >= 0) {
    if (level & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__,
                  "Parmmarker[%d] sqltype %d NLS translate truncation. codepage %d->%d at "
                  "in=%d/%d out=%d/%d/%d status %d %.*s %p",
                  static_cast<int>(index), type, request->codePage, NLS2_UTF_8, consumed,
                  var.sqllen, translated, limit, var.columnLength, NLS2_BUFFER_OVERFLOW,
                  NameLength(var), var.name, static_cast<void*>(request));
    if (level & kTraceDumps) {
      RAS1_Dump(trace, __LINE__, var.sqldata, var.sqllen, "input value");
      RAS1_Dump(trace, __LINE__, to, static_cast<uint32_t>(translated), "output value");
    }
    return SQL1_NLS_TRUNCATED;
  }
  if (level & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "NLS2_TranslateString error %d %d. codepage %d->%d status %d %.*s",
                status, translated, request->codePage, NLS2_UTF_8, SQL1_NLS_FAILURE,
                NameLength(var), var.name);
  return SQL1_NLS_FAILURE;
}

}  // namespace

extern "C" {

int32_t NormalizeSQLDA(const SQL1_Sqlda* input, unsigned char** packed, uint32_t* size,
                       SQL1_Request* request) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (input == nullptr || packed == nullptr || size == nullptr || request == nullptr)
    return SQL1_ABEND;
  try {
    *packed = nullptr;
    *size = 0;
    const bool active = ConversionActive(request);
    const uint32_t entries = input->header.sqln;
    // Only the entries in use are packed; the value area follows them.
    const uint32_t inUse = input->header.sqld < entries ? input->header.sqld : entries;
    uint64_t total =
        SQL1_SQLDA_HEADER_SIZE + static_cast<uint64_t>(entries) * SQL1_PACKED_ENTRY_SIZE;
    // Entries beyond those in use are sized and checked too, so the total is an upper bound for
    // what gets written.
    for (uint32_t i = 0; i < entries; ++i) {
      const SQL1_Sqlvar& var = input->sqlvar[i];
      uint32_t room = 0;
      if (int32_t status = Room(&trace, var, i, active, ConsideredType(var, request), &room))
        return status;
      total += room;
    }
    // The sum is kept in 64 bits because it can pass 32: 65535 values of 65535 bytes come to
    // 4294836225, and 40 bytes for each entry take that over 4294967295.
    if (total > UINT32_MAX) return SQL1_NO_STORAGE;
    auto* area = static_cast<unsigned char*>(std::calloc(1, total));
    if (area == nullptr) return SQL1_NO_STORAGE;
    *packed = area;
    *size = static_cast<uint32_t>(total);
    // The area is already in *packed, so an error return below leaves it to the caller to free.
    const uint32_t valuesStart = SQL1_SQLDA_HEADER_SIZE + inUse * SQL1_PACKED_ENTRY_SIZE;
    std::memcpy(area, input->header.sqldaid, sizeof input->header.sqldaid);
    qfn::StoreNative<uint32_t>(area + 8, valuesStart);
    qfn::StoreNative<uint16_t>(area + 12, static_cast<uint16_t>(entries));
    qfn::StoreNative<uint16_t>(area + 14, static_cast<uint16_t>(inUse));
    uint32_t offset = 0;
    for (uint32_t i = 0; i < inUse; ++i) {
      const SQL1_Sqlvar& var = input->sqlvar[i];
      unsigned char* entry = area + SQL1_SQLDA_HEADER_SIZE + i * SQL1_PACKED_ENTRY_SIZE;
      unsigned char* value = area + valuesStart + offset;
      uint16_t type = ConsideredType(var, request);
      uint16_t length = var.sqllen;
      // A null sqldata is accepted only with length 0.
      if (var.sqllen > 0 && var.sqldata == nullptr) return SQL1_ABEND;
      if (active && (IsVarying(type) || IsFixed(type))) {
        if (int32_t status = Translate(&trace, var, i, type, request, value, &length))
          return status;
        type = Utf8Form(type);
      } else if (length > 0) {
        std::memcpy(value, var.sqldata, length);
      }
      qfn::StoreNative<uint16_t>(entry + SQL1_PACKED_TYPE, type);
      qfn::StoreNative<uint16_t>(entry + SQL1_PACKED_LENGTH, length);
      qfn::StoreNative<uint32_t>(entry + SQL1_PACKED_OFFSET, offset);
      const uint16_t nameLength = static_cast<uint16_t>(NameLength(var));
      qfn::StoreNative<uint16_t>(entry + SQL1_PACKED_NAME_LENGTH, nameLength);
      std::memcpy(entry + SQL1_PACKED_NAME, var.name, nameLength);
      // Advances by the length written, not the room reserved: a value translated to 7 bytes in a
      // column of 12 puts the next one 7 further on. The bytes saved are left at the end and still
      // count in *size.
      offset += length;
    }
    return SQL1_OK;
  } catch (...) {
    return SQL1_ABEND;
  }
}

}  // extern "C"
