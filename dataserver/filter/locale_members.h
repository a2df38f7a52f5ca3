// Compare, LIKE and STRSCAN members for text compared through the table's
// locale (slots 25 to 31).
#pragma once

#include <algorithm>

#include "compare_ops.h"
#include "convert_compare.h"
#include "filter.h"
#include "nls_match.h"
#include "qfn/bytes.h"
#include "trace_writers.h"

namespace qlbsieve::loc {

// All three flags must be set before a second column is read as locale text with a length prefix.
constexpr uint16_t kLocaleVar = kFlColCol | kFlVariable | kFlLocale;

// The filter keeps ownership of the locale; the pointer is only borrowed for the call.
inline nls::Locale* localeOf(Element& e) { return e.filter->locale.get(); }

// Collates two texts into the last-compare field: 0, or 1022 through the writer.
inline int32_t collate(Element& e, const uint8_t* row, Writer w, const uint8_t* a, int32_t la,
                       const uint8_t* b, int32_t lb) {
  int32_t st = 0;
  const int32_t c = nls::strcoll(localeOf(e), a, la, b, lb, kCollBytesTrim, st);
  // A result of 0 can mean equal or failed, and only st tells them apart. Without this test a
  // failed collation would pass as equality.
  if (c == 0 && st != 0) {
    // The status is stored before report is called, so the last-compare field already holds it
    // when the writer runs.
    e.lastCompare = st;
    return report(w, e, row, kNlsFailed);
  }
  e.lastCompare = c;
  return kTrue;
}

// A variable column's text: false when its prefix does not fit.
inline bool varText(Element& e, const uint8_t* col, const uint8_t*& text, int32_t& len) {
  auto& s = e.scratch;
  // The prefix is recorded before it is checked, so the scratch fields hold the rejected length
  // when the caller reports it.
  s.varLen1 = s.varLen1Used = qfn::LoadNative<uint16_t>(col);
  s.overhead = 2;
  // colLen counts the two prefix bytes. A column of 22 bytes accepts a text length of 20 and
  // refuses 21, which would read into whatever follows in the row.
  if (s.varLen1 > e.colLen - 2) return false;
  text = col + 2;
  len = s.varLen1;
  return true;
}

// The second column of a column-against-column element.
enum class Second { Text, Numeric, Bad };
// Text fills text and len; Numeric and Bad leave them untouched, so callers must look at the
// result before using either. fixedLen applies only to a column without a length prefix.
inline Second secondText(Element& e, const uint8_t* row, const uint8_t*& text, int32_t& len,
                         int32_t fixedLen) {
  const uint8_t* col = row + e.col2Offset;
  if ((e.flags2 & kLocaleVar) == kLocaleVar) {
    e.scratch.varLen2 = qfn::LoadNative<uint16_t>(col);
    // The same limit as in varText, measured against the second column's length.
    if (e.scratch.varLen2 > e.secondLen - 2) return Second::Bad;
    text = col + 2;
    len = e.scratch.varLen2;
    return Second::Text;
  }
  if (secondNeedsConversion(e.flags2)) return Second::Numeric;
  text = col;
  len = fixedLen;
  return Second::Text;
}

// Compare steps: 0 with the result in the last-compare field, or an error.
inline int32_t stepFixColLit(Element& e, const uint8_t* row) {
  const uint8_t* col = row + e.colOffset;
  // localeSubstring does the comparison itself and leaves its result in the last-compare field, so
  // the collation below is skipped. Only its error status is reported here.
  if (e.function == kFnSubstr) {
    const int32_t st = localeSubstring(e, col, e.colLen);
    return st ? report(Writer::Fix1, e, row, st) : st;
  }
  return collate(e, row, Writer::Fix1, col, e.colLen, e.value2.data, e.secondLen);
}
// The caller has already worked out the first column's text; this settles the second. A second
// column that needs conversion leaves the collation path, and convertCompare starts again from the
// row.
inline int32_t stepColCol(Element& e, const uint8_t* row, Writer w, const uint8_t* first,
                          int32_t firstLen) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  switch (secondText(e, row, text, len, e.secondLen)) {
    case Second::Bad:
      return report(w, e, row, kBadLength);
    case Second::Numeric:
      return convertCompare(e, row);
    case Second::Text:
      break;
  }
  return collate(e, row, w, first, firstLen, text, len);
}
inline int32_t stepFixColCol(Element& e, const uint8_t* row) {
  return stepColCol(e, row, Writer::Fix2, row + e.colOffset, e.colLen);
}
// The first operand is value1, with its length in firstScale; the row is passed on only for
// reporting.
inline int32_t stepFuncLit(Element& e, const uint8_t* row) {
  return collate(e, row, Writer::Fix4, e.value1.data, e.firstScale, e.value2.data, e.secondLen);
}
inline int32_t stepVarColLit(Element& e, const uint8_t* row) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!varText(e, row + e.colOffset, text, len)) return report(Writer::Var1, e, row, kBadLength);
  if (e.function == kFnSubstr) {
    const int32_t st = localeSubstring(e, text, len);
    return st ? report(Writer::Var1, e, row, st) : st;
  }
  return collate(e, row, Writer::Var1, text, len, e.value2.data, e.secondLen);
}
inline int32_t stepVarColCol(Element& e, const uint8_t* row) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!varText(e, row + e.colOffset, text, len)) return report(Writer::Var2, e, row, kBadLength);
  return stepColCol(e, row, Writer::Var2, text, len);
}

// Joins one step with one operator, so each step serves all comparisons. A step that fails gives
// kFalse whatever the operator, so even a not-equal test is not met by text that could not be
// compared.
template <int32_t (*Step)(Element&, const uint8_t*), uint32_t Op>
int32_t Compare(Element& e, const uint8_t* row) {
  if (Step(e, row) != 0) return kFalse;
  return test<Op>(e.lastCompare);
}

// LIKE members.
inline int32_t likeResult(Element& e, const uint8_t* row, Writer w, int32_t r) {
  // A match and a non-match are both ordinary answers and pass straight through. Other values are
  // error codes and go to the writer, with the field already set.
  e.lastCompare = r;
  if (r == kTrue || r == kNotFound) return r;
  return report(w, e, row, r);
}
inline int32_t LikeFixColLit(Element& e, const uint8_t* row) {
  const uint8_t* col = row + e.colOffset;
  if (e.function == kFnSubstr) {
    // Unlike the compare steps, a LIKE member returns the outcome itself, so success hands back
    // the last-compare field and not the status.
    const int32_t st = localeSubstring(e, col, e.colLen);
    return st ? report(Writer::Fix1, e, row, st) : e.lastCompare;
  }
  return likeResult(
      e, row, Writer::Fix1,
      CompareNLSPattern(col, e.colLen, e.value2.data, e.secondLen, e.colLen, localeOf(e)));
}
// A second column that needs conversion cannot serve as a pattern, so it is reported as kBadLength
// just like a bad prefix. The field width is the larger of the two lengths: 5 and 12 give 12.
inline int32_t likeColCol(Element& e, const uint8_t* row, Writer w, const uint8_t* first,
                          int32_t firstLen, int32_t fixedLen) {
  const uint8_t* pat = nullptr;
  int32_t len = 0;
  if (secondText(e, row, pat, len, fixedLen) != Second::Text) return report(w, e, row, kBadLength);
  const int32_t field = std::max<int32_t>(firstLen, e.secondLen);
  return likeResult(e, row, w, CompareNLSPattern(first, firstLen, pat, len, field, localeOf(e)));
}
// A fixed pattern column is read for valueLen bytes here, but for secondLen bytes in
// LikeVarColCol.
inline int32_t LikeFixColCol(Element& e, const uint8_t* row) {
  return likeColCol(e, row, Writer::Fix2, row + e.colOffset, e.colLen, e.valueLen);
}
// There is no row text to report on, so an error code is returned directly and also kept in the
// last-compare field.
inline int32_t LikeFuncLit(Element& e, const uint8_t*) {
  e.lastCompare = CompareNLSPattern(e.value1.data, e.firstScale, e.value2.data, e.secondLen,
                                    e.colLen, localeOf(e));
  return e.lastCompare;
}
inline int32_t LikeVarColLit(Element& e, const uint8_t* row) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!varText(e, row + e.colOffset, text, len)) return report(Writer::Var1, e, row, kBadLength);
  if (e.function == kFnSubstr) {
    const int32_t st = localeSubstring(e, text, len);
    return st ? report(Writer::Var1, e, row, st) : e.lastCompare;
  }
  // The field width leaves out the two prefix bytes, since they are not text.
  return likeResult(
      e, row, Writer::Var1,
      CompareNLSPattern(text, len, e.value2.data, e.secondLen, e.colLen - 2, localeOf(e)));
}
inline int32_t LikeVarColCol(Element& e, const uint8_t* row) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!varText(e, row + e.colOffset, text, len)) return report(Writer::Var2, e, row, kBadLength);
  return likeColCol(e, row, Writer::Var2, text, len, e.secondLen);
}

// STRSCAN: a failed search counts as not found.
inline int32_t strResult(Element& e, int32_t found) {
  // The flag goes to the target element, while the last-compare field belongs to this one. Only
  // exactly 1 counts as found, so error values end up as 0.
  e.at(e.resultTarget).result1 = found == 1 ? 1 : 0;
  e.lastCompare = found == 1 ? kTrue : kNotFound;
  return e.lastCompare;
}
inline int32_t StrFix(Element& e, const uint8_t* row) {
  return strResult(e, nls::findstr(localeOf(e), row + e.colOffset, e.colLen, e.value1.data,
                                   e.firstScale, kFindOptions));
}
inline int32_t StrVar(Element& e, const uint8_t* row) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!varText(e, row + e.colOffset, text, len)) {
    // The target is cleared before the error is reported; otherwise it would keep the answer from
    // an earlier row.
    e.at(e.resultTarget).result1 = 0;
    e.lastCompare = kBadLength;
    return report(Writer::VrStr1, e, row, kBadLength);
  }
  return strResult(e,
                   nls::findstr(localeOf(e), text, len, e.value1.data, e.firstScale, kFindOptions));
}

}  // namespace qlbsieve::loc
