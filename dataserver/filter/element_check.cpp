/*
 * Decides, before a filter is ever run, whether the bytes an element's routine will touch lie
 * inside the row and its literal areas. checkElement first tests jumps and result targets, then
 * picks the checks by function, operator and slot. The helpers pass their ranges to one Check
 * object, which remembers whether one failed. It relies on literals and change state being bound
 * already. A change in what a routine reads needs the matching change here.
 */
#include "element_check.h"

#include <algorithm>

#include "convert_compare.h"
#include "qfn/bytes.h"
#include "search_list.h"
#include "sys_seam.h"

namespace qlbsieve {

namespace {

// Collects range checks for one element. Calls can be chained and go on after a failure, but only
// the first failure is traced. It holds references, so it must not outlive the filter or the
// element.
class Check {
 public:
  Check(const Filter& f, const Element& e) : f_(f), e_(e) {}

  // Bytes [offset, offset + length) of the row.
  Check& row(int64_t offset, int64_t length) {
    // The sum is taken in 64 bits, so large offsets cannot wrap. In a row of 100 bytes, offset 96
    // with length 4 fits and length 5 does not. A negative length always fails, and callers pass
    // -1 to refuse an element outright.
    if (length < 0 || offset < 0 || offset + length > int64_t(f_.recordLength))
      fail("row", offset, length);
    return *this;
  }
  // The first length bytes of a literal area.
  Check& value(const Value& v, int64_t length, const char* what) {
    // An unbound literal fails even for length 0.
    if (length < 0 || !v || length > v.capacity) fail(what, 0, length);
    return *this;
  }
  // A variable-length column: its declared length holds at least the prefix.
  Check& varColumn(int64_t offset, int64_t length) { return row(offset, length < 2 ? -1 : length); }

  bool ok() const { return ok_; }

 private:
  void fail(const char* what, int64_t offset, int64_t length) {
    if (ok_) {
      sys::tracef("Filter element %d (%.4s) %s offset %lld length %lld does not fit", int(e_.index),
                  e_.eyecatcher, what, static_cast<long long>(offset),
                  static_cast<long long>(length));
    }
    ok_ = false;
  }
  const Filter& f_;
  const Element& e_;
  bool ok_ = true;
};

// Tests the number flags in the same order as the conversion code: short, long, float. 0 means
// that the operand is not a number.
int32_t width(uint16_t flags) {
  if (flags & kFlShort) return 2;
  if (flags & kFlLong) return 4;
  if (flags & kFlFloat) return 8;
  return 0;
}

// The reads of a conversion compare.
void conversion(Check& c, const Element& e) {
  const uint16_t text = kFlChar | kFlLocale;
  // An operand with neither number nor text flags gets no check, because the conversion returns
  // kCannotConvert before reading it.
  if (int32_t w = width(e.flags1))
    c.row(e.colOffset, w);
  else if (e.flags1 & text)
    (e.flags1 & kFlVariable) ? c.varColumn(e.colOffset, e.colLen) : c.row(e.colOffset, e.colLen);
  if (int32_t w = width(e.flags2))
    c.row(e.col2Offset, w);
  else if (e.flags2 & text)
    (e.flags2 & kFlVariable) ? c.varColumn(e.col2Offset, e.secondLen)
                             : c.row(e.col2Offset, e.secondLen);
}

// The second column of a text column-against-column element. Compares hand
// a numeric second column to the conversion; patterns always read it as text.
void secondText(Check& c, const Element& e, uint16_t varBits, int64_t fixedLength,
                bool converts = true) {
  // All the bits in varBits must be set; a column with only some of them is treated as a number or
  // as fixed text.
  if ((e.flags2 & varBits) == varBits)
    c.varColumn(e.col2Offset, e.secondLen);
  else if (converts && secondNeedsConversion(e.flags2))
    conversion(c, e);
  else
    c.row(e.col2Offset, fixedLength);
}

// Lists, slot by slot, what the compare routines read. Text slots are named one by one; the number
// slots are worked out at the end.
void compareMember(Check& c, const Element& e) {
  constexpr uint16_t kVarText = kFlColCol | kFlVariable | kFlChar;
  constexpr uint16_t kLocaleVar = kFlColCol | kFlVariable | kFlLocale;
  const int64_t col = e.colOffset;
  switch (e.slot) {
    case 0:
      // A substring compare starts inside the column: with substrStart 4 and valueLen 3, bytes 4
      // to 6 of the column must lie in the row.
      c.row(col + e.substrStart, e.valueLen).value(e.value2, e.valueLen, "literal");
      return;
    case 1:
      if (!(e.flags1 & kFlColCol)) {
        // Without kFlColCol both columns are read over the same length, cmpLen.
        c.row(col, e.cmpLen).row(e.col2Offset, e.cmpLen);
      } else {
        c.row(col, e.colLen);
        secondText(c, e, kVarText, e.secondLen);
      }
      return;
    case 3:
      c.value(e.value1, e.valueLen, "function value").value(e.value2, e.valueLen, "literal");
      return;
    case 5:
      c.varColumn(col, e.colLen).value(e.value2, e.valueLen, "literal");
      return;
    case 6:
      c.varColumn(col, e.colLen);
      secondText(c, e, kVarText, e.secondLen);
      return;
    case 25:
      // From slot 25 on, the literal is measured by secondLen instead of valueLen.
      c.row(col, e.colLen).value(e.value2, e.secondLen, "literal");
      return;
    case 26:
      c.row(col, e.colLen);
      secondText(c, e, kLocaleVar, e.secondLen);
      return;
    case 28:
      c.value(e.value1, e.firstScale, "function value").value(e.value2, e.secondLen, "literal");
      return;
    case 30:
      c.varColumn(col, e.colLen).value(e.value2, e.secondLen, "literal");
      return;
    case 31:
      c.varColumn(col, e.colLen);
      secondText(c, e, kLocaleVar, e.secondLen);
      return;
    default:
      break;
  }
  // Number slots split into a group of five, which gives the width, and a form within it. Slot 16
  // is group 3, form 1: a two-byte column against another column. Slot 20 is group 4, form 0: a
  // double against a literal.
  const int32_t group = e.slot / 5, form = e.slot % 5;
  const int32_t w = group == 2 ? 4 : (group == 3 ? 2 : 8);
  const bool dbl = group == 4;
  switch (form) {
    case 0:
      c.row(col, w).value(e.value2, w, "literal");
      break;
    case 1:
      if (e.flags1 & kFlColCol)
        conversion(c, e);
      else
        c.row(col, w).row(e.col2Offset, w);
      break;
    case 2:
      c.row(col, w);
      // In forms 2 to 4 doubles and integers read different things, so the literal is checked only
      // for the kind that uses it.
      if (dbl) c.value(e.value2, 8, "literal");
      break;
    case 3:
      if (dbl) c.row(col, 8).value(e.value2, 8, "literal");
      break;
    case 4:
      if (!dbl) c.value(e.value2, w, "literal");
      break;
  }
}

// The same for pattern routines. Unlike compareMember, it refuses a slot that it does not list.
void likeMember(Check& c, const Element& e) {
  constexpr uint16_t kVarText = kFlColCol | kFlVariable | kFlChar;
  constexpr uint16_t kLocaleVar = kFlColCol | kFlVariable | kFlLocale;
  const int64_t col = e.colOffset;
  switch (e.slot) {
    case 0:
      c.row(col, e.colLen).value(e.value2, e.secondLen, "pattern");
      // The start may equal the column length but not pass it: for 10 bytes, 10 is accepted and 11
      // refused. The max keeps a negative colLen from turning into a huge unsigned number.
      if (e.substrStart > uint32_t(std::max<int16_t>(e.colLen, 0))) c.row(col, -1);
      break;
    case 1:
      c.row(col, e.colLen);
      secondText(c, e, kVarText, (e.flags2 & kFlSecondColumn) ? e.secondLen : e.valueLen, false);
      break;
    case 3:
      c.value(e.value1, e.cmpLen, "function value").value(e.value2, e.valueLen, "pattern");
      break;
    case 5:
      c.varColumn(col, e.colLen).value(e.value2, e.secondLen, "pattern");
      if (e.substrStart > uint32_t(std::max<int16_t>(e.colLen, 0))) c.row(col, -1);
      break;
    case 6:
      c.varColumn(col, e.colLen);
      secondText(c, e, kVarText, e.secondLen, false);
      break;
    case 25:
      c.row(col, e.colLen).value(e.value2, e.secondLen, "pattern");
      break;
    case 26:
      c.row(col, e.colLen);
      secondText(c, e, kLocaleVar, std::max(e.valueLen, e.secondLen));
      break;
    case 28:
      c.value(e.value1, e.firstScale, "function value").value(e.value2, e.secondLen, "pattern");
      break;
    case 30:
      c.varColumn(col, e.colLen).value(e.value2, e.secondLen, "pattern");
      break;
    case 31:
      c.varColumn(col, e.colLen);
      secondText(c, e, kLocaleVar, e.secondLen);
      break;
    default:
      c.row(col, -1);
      break;
  }
}

void changeMember(Check& c, const Filter& f, const Element& e) {
  c.row(e.colOffset, e.colLen);
  // The trace line reads the column by the operand type.
  const uint8_t type = uint8_t(e.flags1 & 0xFF);
  const int32_t typeWidth = (type == 0x02 || type == 0x82) ? 2 : (type == 0x08 ? 8 : 4);
  // The row must hold the wider of the column and its type: a colLen of 2 with type 0x04 still
  // needs four bytes.
  c.row(e.colOffset, std::max<int32_t>(e.colLen, typeWidth));
  if (e.colLen < 1 || e.colLen > 8) c.row(e.colOffset, -1);
  // Without a bound record there is no change state to look at, so the element is refused before
  // e.change is dereferenced.
  if (!e.value2 || !e.change) {
    c.value(e.value2, layout::kChgDescriptors, "change record");
    c.row(0, -1);
    return;
  }
  const ChangeState& cs = *e.change;
  if (e.colLen > cs.valueArea) c.row(e.colOffset, -1);
  // The work record holds the value area and the key together: 8 and 20 need 28 bytes in value1.
  c.value(e.value1, int64_t(cs.valueArea) + cs.keyLength, "change work record");
}

}  // namespace

// Returns FLT1_OK only if every check passes. Called once per element after all literals are
// bound, since a check may look at another element.
int32_t checkElement(const Filter& f, const Element& e) {
  // Jumps must lead forward; a jump of zero or less could keep evaluation going round in the same
  // elements for ever.
  if (e.jumpTrue <= 0 || e.jumpFalse <= 0) {
    sys::tracef("Filter element %d (%.4s) jumps %d/%d do not move forward", int(e.index),
                e.eyecatcher, int(e.jumpTrue), int(e.jumpFalse));
    return FLT1_BAD_VERSION;
  }
  const bool targets = e.function == kFnStrScan || e.function == kFnMkTime ||
                       e.function == kFnRege || e.function == kFnRegeSub ||
                       e.function == kFnChgRate || e.function == kFnChgPct;
  // The target is relative to the element: index 4 with resultTarget -2 means element 2. It must
  // be inside the plan because f.elements is indexed with it below.
  const int64_t target = int64_t(e.index) + e.resultTarget;
  if (targets && (target < 0 || target >= f.elementCount)) {
    sys::tracef("Filter element %d (%.4s) result target %d lies outside the plan", int(e.index),
                e.eyecatcher, int(e.resultTarget));
    return FLT1_BAD_VERSION;
  }

  Check c(f, e);
  switch (e.function) {
    case kFnParma:
      break;
    case kFnMkTime: {
      c.row(e.colOffset, e.colLen).value(e.value2, e.valueLen, "increment");
      const Element& t = f.elements[size_t(target)];
      // The time stamp goes into another element's literal: parmIndex 0 selects its value1 and 1
      // its value2, each with room for 16 bytes. Other indexes are refused.
      if (e.parmIndex == 0)
        c.value(t.value1, 16, "time stamp target");
      else if (e.parmIndex == 1)
        c.value(t.value2, 16, "time stamp target");
      else
        c.row(0, -1);
      break;
    }
    case kFnSearch: {
      // The list is tested again because bindSecond may have replaced it with an alternate one.
      if (!e.value2 || !checkSearchList(e.value2.data, e.value2.capacity, nullptr)) {
        c.value(Value{}, 1, "search list");
        break;
      }
      const uint8_t* list = e.value2.data;
      // The first entry's kind says whether the column has a length prefix. The count is tested
      // first, since an empty list has no first entry to read.
      const bool variable = qfn::LoadNative<int16_t>(list + layout::kListCount) > 0 &&
                            (list[layout::kListHeader + layout::kSeKind] & 0x80);
      variable ? c.varColumn(e.colOffset, e.colLen) : c.row(e.colOffset, e.colLen);
      break;
    }
    case kFnChgRate:
    case kFnChgPct:
      changeMember(c, f, e);
      break;
    case kFnRege:
    case kFnRegeSub:
      break;
    case kFnStrScan: {
      const bool variable = e.slot == 5 || e.slot == 30;
      variable ? c.varColumn(e.colOffset, e.colLen) : c.row(e.colOffset, e.colLen);
      // The length of the search text is in firstScale for slots from 25 on and in cmpLen for the
      // others.
      c.value(e.value1, e.slot >= 25 ? e.firstScale : e.cmpLen, "search text");
      break;
    }
    default:
      // Only the low 16 bits of the operator count. kOpTrue needs no range checks here.
      if ((e.op & 0xFFFF) == kOpTrue) break;
      if ((e.op & 0xFFFF) == kOpLike)
        likeMember(c, e);
      else
        compareMember(c, e);
      break;
  }
  return c.ok() ? FLT1_OK : FLT1_BAD_VERSION;
}

}  // namespace qlbsieve
