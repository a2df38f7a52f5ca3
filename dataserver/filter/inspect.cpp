// Reading a filter back as filter-information records, replacing a
// threshold, and releasing a filter.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "filter.h"
#include "inline_steps.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qfn/safety.h"
#include "sys_seam.h"

using namespace qlbsieve;

// The hide-all switch is tested first, so while it is on even a null column counts as secret; with
// it off, null is not secret. A name is then secret either by its own form or because it was
// marked. Marked names are stored in the element's own spelling, so look them up with an element's
// column name.
bool qlbsieve::isSecretColumn(const Filter& f, const char* column) {
  if (f.hideAllThresholds) return true;
  if (column == nullptr) return false;
  if (qfn::IsSecretName(column)) return true;
  return std::find(f.secretColumns.begin(), f.secretColumns.end(), column) != f.secretColumns.end();
}

namespace {

// Has static lifetime, so a record handed to the caller can point here after FLT1_GetFilter has
// returned.
const uint8_t kZeroValue[8] = {};

constexpr uint32_t kAttrVariable = 0x10000000;
constexpr uint32_t kAttrUnsigned = 0x00200000;
constexpr uint32_t kAttrLocale = 0x00100000;

// The record numbering does not follow the operator order: GE is 3 and LE is 4, while LT is 5 and
// GT is 6. An operator without a record code gives 0. Search elements overwrite this result with
// their entry's own operator.
int16_t compareOperatorOf(uint32_t op) {
  switch (op) {
    case kOpEQ:
      return 1;
    case kOpNE:
      return 2;
    case kOpLT:
      return 5;
    case kOpGT:
      return 6;
    case kOpLE:
      return 4;
    case kOpGE:
      return 3;
    case kOpLike:
      return 10;
    default:
      return 0;
  }
}

// A value length as handed out: never more than the value's area holds.
uint16_t shownLength(int32_t length, const Value& v) {
  // A negative length must not reach the cast: -1 would become 65535. With a capacity of 8, a
  // length of 20 is shown as 8.
  if (length < 0) return 0;
  if (v && length > v.capacity) return uint16_t(v.capacity);
  return uint16_t(length);
}

// Writes one finished record to the trace. The order of the value branches matters: secrecy is
// tested before the data type, so a secret number is masked like secret text. A numeric value
// shorter than its type fails its length test and ends in the dump at the bottom, so no load reads
// past valueLen.
void traceInfo(const FLT1_FILTERINFO& in, bool secret) {
  sys::tracef("%-26s %4d", "filterInfo.version", int(in.version));
  sys::tracef("%-26s %4d", "filterInfo.logicalOperator", int(in.logicalOperator));
  sys::tracef("%-26s %4d", "filterInfo.compareOperator", int(in.compareOperator));
  sys::tracef("%-26s %4d", "filterInfo.functionType", int(in.functionType));
  sys::tracef("%-26s %4d", "filterInfo.valueLen", int(in.valueLen));
  sys::tracef("%-26s %4d", "filterInfo.dataType", int(in.dataType));
  sys::tracef("%-26s %10s", "filterInfo.columnName", in.columnName);
  const int16_t t = baseType(int16_t(in.dataType));
  const auto* v = static_cast<const uint8_t*>(in.value);
  const bool text = t == kTyVarChar || t == kTyChar || t == kTyLongVar || t == kTyCString ||
                    t == kTyNlsVarChar || t == kTyNlsChar;
  if (!v) {
    sys::tracef("%-26s", "filterInfo.value");
  } else if (secret) {
    const std::string mask =
        qfn::MaskSecret(std::string_view(reinterpret_cast<const char*>(v), in.valueLen));
    sys::tracef("%-26s %s", "filterInfo.value", mask.c_str());
  } else if (t == kTyUShort && in.valueLen >= 2) {
    sys::tracef("%-26s %hu(%#04X)", "filterInfo.value", qfn::LoadNative<uint16_t>(v),
                unsigned(qfn::LoadNative<uint16_t>(v)));
  } else if (t == kTyShort && in.valueLen >= 2) {
    sys::tracef("%-26s %hd(%#04X)", "filterInfo.value", qfn::LoadNative<int16_t>(v),
                unsigned(qfn::LoadNative<uint16_t>(v)));
  } else if (t == kTyLong && in.valueLen >= 4) {
    sys::tracef("%-26s %d(%#08X)", "filterInfo.value", qfn::LoadNative<int32_t>(v),
                qfn::LoadNative<uint32_t>(v));
  } else if (t == kTyULong && in.valueLen >= 4) {
    sys::tracef("%-26s %u(%#08X)", "filterInfo.value", qfn::LoadNative<uint32_t>(v),
                qfn::LoadNative<uint32_t>(v));
  } else if (text && (in.attribute & kAttrLocale)) {
    // Locale text is dumped as bytes instead of being printed as a string.
    sys::tracef("%-26s", "filterInfo.value");
    sys::traceDump(v, in.valueLen);
  } else if (text) {
    // A plain column's text may still carry a password form (a take-action command's).
    const std::string_view shown(reinterpret_cast<const char*>(v), in.valueLen);
    sys::tracef("%-26s \"%s\"", "filterInfo.value",
                qfn::MaskSecretEntries(shown, qfn::MaskSecret(shown)).c_str());
  } else {
    sys::tracef("%-26s", "filterInfo.value:");
    sys::traceDump(v, in.valueLen);
  }
  sys::tracef("%-21s x%.08X", "filterInfo.attribute", in.attribute);
  sys::tracef("%-21s x%.08X", "filterInfo.features", in.features);
  // The extension fields carry meaning only when extType is set, so they are left out of the trace
  // otherwise.
  if (in.extType) {
    sys::tracef("%-25s x%.04hX", "filterInfo.extType", in.extType);
    sys::tracef("%-21s x%.08X", "filterInfo.extAttrs", in.extAttrs);
    sys::tracef("%-26s %4hd", "filterInfo.extLen", in.extLen);
    // The precision bounds the print because the extension text need not end in a zero byte; a
    // null pointer prints as empty text.
    sys::tracef("%-26s %.*s", "filterInfo.extData", in.extData ? int(in.extLen) : 0,
                in.extData ? static_cast<const char*>(in.extData) : "");
    sys::tracef("%-26s %4hd", "filterInfo.extDataType", int16_t(in.extDataType));
  }
}

}  // namespace

// Works as an iterator whose position is kept in the filter. A call fills the filter's single
// record, hands out its address and moves on; after the last element it returns
// FLT1_NO_MORE_ELEMENTS with a null record and rewinds, so the next call starts over. The caller
// must use or copy a record before the next call, which overwrites it. Two readers of the same
// filter would share one position.
extern "C" int32_t FLT1_GetFilter(FLT1_HANDLE handle, FLT1_FILTERINFO** out) {
  Filter* f = handle.filter;
  if (!f || !out) return FLT1_BAD_ARGUMENT;
  // A negative element count is raised to 0 before the cast, so it reads as an empty filter and
  // not as a large unsigned count.
  if (f->infoCursor >= uint16_t(std::max<int16_t>(f->elementCount, 0))) {
    f->infoCursor = 0;
    f->infoSearchCursor = 0;
    *out = nullptr;
    return FLT1_NO_MORE_ELEMENTS;
  }
  Element& e = f->elements[f->infoCursor];
  // The record is reused, so it is cleared first; many fields below are set only under a condition
  // and would otherwise keep the previous element's values.
  FLT1_FILTERINFO& in = f->info;
  in = FLT1_FILTERINFO{};
  in.version = 300;
  in.functionType = e.function;
  in.valueLen = uint16_t(e.valueLen);
  in.columnName = e.columnName;
  in.dataType = e.dataType;
  in.features = f->tableOptions & kTableFeatureMask;
  // Either flag word may carry the exact-length mark.
  if ((e.flags1 | e.flags2) & kFlExactLength) in.features |= 0x1000;

  const int16_t t = baseType(e.dataType);
  // The element's flags take precedence over its data type, and variable over unsigned. The type
  // decides only when neither flag is set.
  if (e.flags1 & kFlVariable)
    in.attribute = kAttrVariable;
  else if (e.flags1 & kFlUnsigned)
    in.attribute = kAttrUnsigned;
  else if (t == kTyVarChar)
    in.attribute = kAttrVariable;
  else if (t == kTyUShort || t == kTyULong)
    in.attribute = kAttrUnsigned;
  if (f->tableOptions & kTableLocaleCompare) {
    if (f->flags & kFilterHasLocale) in.languageId = f->languageId;
    if (e.flags1 & kFlLocale) in.attribute |= kAttrLocale;
  }
  // The element compares against a second column. Its attributes come from flags2 just as the
  // first column's come from flags1.
  if (e.flags2 & kFlSecondColumn) {
    in.extType = 0x8000;
    if (e.flags2 & kFlVariable)
      in.extAttrs = kAttrVariable;
    else if (e.flags2 & kFlUnsigned)
      in.extAttrs = kAttrUnsigned;
    else if (e.flags2 & kFlLocale)
      in.extAttrs = kAttrLocale;
    // value2 holds the second column's descriptor here. Its capacity must cover the whole
    // descriptor before the name and type are read from it.
    if (e.value2 && e.value2.capacity >= layout::kDescSize) {
      in.extType |= 0x0080;
      const char* name = reinterpret_cast<const char*>(e.value2.data + layout::kDescName);
      in.extData = name;
      // The name may fill its area without a terminator, so the scan stops at 10 bytes and callers
      // must use extLen.
      in.extLen = int16_t(strnlen(name, 10));
      in.extDataType = qfn::LoadNative<int16_t>(e.value2.data + layout::kDescType);
    }
  }
  in.compareOperator = compareOperatorOf(e.op);
  // For such a LIKE the pattern's length is in secondLen, not valueLen. This has to come before
  // the switch, which caps valueLen to the value's capacity.
  if (e.op == kOpLike && (e.flags2 & kFlExactLength)) in.valueLen = uint16_t(e.secondLen);
  in.logicalOperator = e.logical == 2 ? 7 : (e.logical == 3 ? 8 : 0);

  // Only a search element clears this, to stay current while it still has entries to report.
  bool advance = true;
  const Value* shown = nullptr;
  switch (e.function) {
    case kFnParma:
      // A parameter element can have two literals: the first goes out as extension data, the
      // second as the value.
      if (e.lit1Id != 0) {
        in.extType |= 0x0040;
        // The parameter text's length never exceeds the text handed out.
        const int32_t length = e.cmpLen != 0 ? e.cmpLen : e.firstScale;
        // cmpLen is preferred and firstScale used when it is 0. With cmpLen 0, firstScale 12 and a
        // capacity of 8, extLen becomes 8.
        in.extLen = e.value1 ? int16_t(std::clamp<int32_t>(length, 0, e.value1.capacity)) : 0;
        if (in.extLen != 0) in.extData = e.value1.data;
        in.extDataType = kTyChar;
      }
      // The pool entry's header describes the value only while the entry still carries the id the
      // element refers to. A replaced literal has a null entry and so takes the path below, with
      // the element's own type and length.
      if (e.value2 && e.value2.entry &&
          qfn::LoadNative<int16_t>(e.value2.entry + layout::kEnId) == e.lit2Id) {
        const uint8_t* h = e.value2.entry;
        in.value = e.value2.data;
        in.dataType = qfn::LoadNative<int16_t>(h + layout::kEnDataType);
        if (in.dataType == kTyNlsVarChar || in.dataType == kTyNlsChar) in.attribute |= kAttrLocale;
        if (in.dataType == kTyVarChar || in.dataType == kTyNlsVarChar)
          in.attribute |= kAttrVariable;
        // Both flags are needed to select the alternate length; one alone keeps the area length.
        const bool alt =
            (e.flags2 & (kFlAltLength | kFlExactLength)) == (kFlAltLength | kFlExactLength);
        in.valueLen = shownLength(
            qfn::LoadNative<int16_t>(h + (alt ? layout::kEnAltLength : layout::kEnAreaLength)),
            e.value2);
        break;
      }
      shown = e.value2 ? &e.value2 : &e.value1;
      break;
    // One search element yields one record per entry. With three entries, three calls return
    // logical operators 7, 7 and 0, and only the third moves to the next element. An empty list
    // gives one record without a value and moves on at once.
    case kFnSearch: {
      const size_t count = f->searchEntries.size();
      if (f->infoSearchCursor < count) {
        const uint8_t* en = f->searchEntries[f->infoSearchCursor];
        in.logicalOperator = size_t(f->infoSearchCursor) + 1 < count ? 7 : 0;
        // Uses the codes of compareOperatorOf: 10 for LIKE when the low four bits are set,
        // otherwise 1 for equal.
        in.compareOperator = (en[layout::kSeKind] & 0x0F) ? 10 : 1;
        in.valueLen = uint16_t(qfn::LoadNative<int16_t>(en + layout::kSeValueLength));
        in.value = en + layout::kSearchHeader;
        f->infoSearchCursor += 1;
        advance = f->infoSearchCursor >= count;
      }
      if (advance) f->infoSearchCursor = 0;
      break;
    }
    // For change functions the value comes from value1, and its length is the column's length.
    case kFnChgRate:
    case kFnChgPct:
      in.value = e.value1.data;
      in.valueLen = shownLength(e.colLen, e.value1);
      break;
    default:
      // Without a second value the first is shown. A second-column element has a descriptor in
      // value2, not a threshold, so that is not handed out as the value.
      if (!e.value2) {
        shown = &e.value1;
      } else if (e.flags2 & kFlSecondColumn) {
        // The zero bytes are all there is to read, whatever length the plan gave.
        in.value = kZeroValue;
        in.valueLen = std::min<uint16_t>(in.valueLen, sizeof kZeroValue);
      } else {
        shown = &e.value2;
      }
      break;
  }
  if (shown) {
    in.value = shown->data;
    if (*shown) in.valueLen = shownLength(in.valueLen, *shown);
  }
  if (advance) f->infoCursor += 1;
  // Secrecy affects only how the trace shows the value; the record is the same either way.
  if (sys::traceOn(sys::kDumps)) traceInfo(in, isSecretColumn(*f, in.columnName));
  *out = &in;
  return FLT1_OK;
}

namespace {

// A literal owned by the filter, at least as large as the area it replaces so
// that no compare reads past it.
bool replaceLiteral(Value& v, std::unique_ptr<uint8_t[]>& owner, const uint8_t* bytes,
                    int32_t length, bool withPrefix) {
  // The variable form needs two more bytes for its length prefix. Replacing a 20-byte area with 5
  // bytes of variable text needs 7, so 20 are allocated and the last 13 stay blank.
  const int32_t needed = length + (withPrefix ? 2 : 0);
  const int32_t size = std::max(needed, v.capacity);
  // A failed allocation returns before v or owner is touched, so the old literal stays in force.
  // At least one byte is requested, even for an empty value.
  std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size_t(size > 0 ? size : 1)]);
  if (!fresh) return false;
  std::memset(fresh.get(), ' ', size_t(size));
  uint8_t* at = fresh.get();
  if (withPrefix) {
    qfn::StoreNative<int16_t>(at, int16_t(length));
    at += 2;
  }
  if (length > 0) std::memcpy(at, bytes, size_t(length));
  v.data = fresh.get();
  v.capacity = size;
  // The new bytes have no pool header, so the link to the old entry is cut; FLT1_GetFilter then
  // stops reading type and length from it.
  v.entry = nullptr;
  // Moved last: this releases any earlier replacement, by which time the new bytes are copied and
  // v points to the new buffer. The move hands over ownership without moving the bytes, so v.data
  // stays valid.
  owner = std::move(fresh);
  return true;
}

}  // namespace

// Replaces the value in all matching elements, not just the first. An element matches by function
// code or, failing that, by exact column name. An error ends the loop, but elements changed before
// it keep their new values.
extern "C" int32_t FLT1_ModifyPredicate(FLT1_HANDLE handle, const char* columnName,
                                        uint32_t functionCode, const void* value,
                                        int16_t valueLength) {
  Filter* f = handle.filter;
  if (!f || !columnName || !value || valueLength < 0) return FLT1_BAD_ARGUMENT;
  const auto* bytes = static_cast<const uint8_t*>(value);
  int32_t status = FLT1_OK;
  for (Element& e : f->elements) {
    // The breaks inside the switch leave only the switch, so this test is what ends the loop after
    // an error there.
    if (status != FLT1_OK) break;
    // An element matched by function never reaches the column comparison, and of these only
    // STRSCAN elements are changed. A code of 0 turns this way of matching off.
    if (functionCode != 0 && functionCode == e.function) {
      if (e.function == kFnStrScan) {
        if (!replaceLiteral(e.value1, e.owned1, bytes, valueLength, false)) {
          status = FLT1_NO_STORAGE;
          break;
        }
        e.cmpLen = valueLength;
        e.flags1 |= kFlOwned;
      }
      continue;
    }
    if (std::strcmp(columnName, e.columnName) != 0 || !e.value2) continue;
    switch (baseType(e.dataType)) {
      case kTyUShort:
      case kTyShort:
        // Numbers are overwritten in place. If either the given value or the stored area is too
        // short, the old threshold stays and the status is unchanged.
        if (valueLength >= 2 && e.value2.capacity >= 2) std::memcpy(e.value2.data, bytes, 2);
        break;
      case kTyLong:
        if (valueLength >= 4 && e.value2.capacity >= 4) std::memcpy(e.value2.data, bytes, 4);
        break;
      case kTyVarChar:
        if (!replaceLiteral(e.value2, e.owned2, bytes, valueLength, true)) {
          status = FLT1_NO_STORAGE;
          break;
        }
        e.flags2 |= kFlOwned;
        break;
      case kTyChar:
        // valueLength is not negative here, so a negative valueLen is refused too. The value is
        // padded to the element's length: "ABC" for a valueLen of 8 is stored as three letters and
        // five blanks.
        if (valueLength > e.valueLen || e.valueLen > e.value2.capacity) {
          status = FLT1_VALUE_TOO_LONG;
          break;
        }
        std::memset(e.value2.data, ' ', size_t(e.valueLen));
        std::memcpy(e.value2.data, bytes, size_t(valueLength));
        break;
      default:
        break;
    }
  }
  // This runs after an error as well, because elements before the failing one may already have new
  // buffers.
  BuildSteps(*f);  // a replaced literal may lie elsewhere now
  return status;
}

// Marks every element whose column matches, and a column used by several elements is stored once.
// A name that matches no element stores nothing and still returns FLT1_OK.
extern "C" int32_t FLT1_MarkSecretColumn(FLT1_HANDLE handle, const char* columnName) {
  Filter* f = handle.filter;
  if (!f || !columnName) return FLT1_BAD_ARGUMENT;
  // Tables describe their columns in lower case; plans name them as thresholds do.
  for (const Element& e : f->elements)
    if (BSS1_Match(e.columnName, columnName, 0) == 0 && !isSecretColumn(*f, e.columnName))
      f->secretColumns.emplace_back(e.columnName);
  return FLT1_OK;
}

// Any nonzero value hides everything; 0 returns to the per-column rules of isSecretColumn.
extern "C" int32_t FLT1_HideAllThresholds(FLT1_HANDLE handle, int32_t hide) {
  Filter* f = handle.filter;
  if (!f) return FLT1_BAD_ARGUMENT;
  f->hideAllThresholds = hide != 0;
  return FLT1_OK;
}

// A null handle is accepted, as deleting null does nothing. The record from FLT1_GetFilter is part
// of the filter, so its pointers end here too.
extern "C" int32_t FLT1_DestroyFilter(FLT1_HANDLE handle) {
  // The filter owns everything it points to: its file-built list, locale,
  // change tables and replaced literals go with it.
  delete handle.filter;
  return FLT1_OK;
}
