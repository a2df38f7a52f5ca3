// Pattern (LIKE), containment (STRSCAN) and regular-expression members on
// byte text.
#pragma once

#include <algorithm>

#include "filter.h"
#include "qfn/bytes.h"
#include "string_match.h"
#include "sys_seam.h"
#include "trace_writers.h"
#include "var_column.h"

namespace qlbsieve::match {

// Error codes from the pattern compare become kFalse too, so a caller cannot tell them from a
// plain non-match.
inline int32_t likeStatus(int32_t r) { return r == kTrue ? kTrue : kFalse; }

// Slot 0: the column from the substring start against the pattern literal.
inline int32_t LikeFixColLit(Element& e, const uint8_t* row) {
  // The length shrinks by as much as the start moves: a 20-byte column with start 5 is matched
  // over the 15 bytes from offset 5.
  return likeStatus(ComparePattern(row + e.colOffset + e.substrStart,
                                   e.colLen - int32_t(e.substrStart), e.value2.data, e.secondLen,
                                   0));
}

// The second column as a pattern: variable text with its own length, or fixed.
inline bool secondPattern(Element& e, const uint8_t* row, const uint8_t*& pat, int32_t& len,
                          int32_t fixedLen) {
  // All three flags are needed for the prefixed form; otherwise the bytes are taken as they lie,
  // for fixedLen.
  const uint8_t* second = row + e.col2Offset;
  constexpr uint16_t kVar = kFlColCol | kFlVariable | kFlChar;
  if ((e.flags2 & kVar) == kVar) {
    e.scratch.varLen2 = qfn::LoadNative<uint16_t>(second);
    // secondLen includes the prefix, so a longer text would run past the column. This is the only
    // way the function fails, and pat and len are then unset.
    if (e.scratch.varLen2 > e.secondLen - 2) return false;
    pat = second + 2;
    len = e.scratch.varLen2;
  } else {
    pat = second;
    len = fixedLen;
  }
  return true;
}

inline int32_t LikeFixColCol(Element& e, const uint8_t* row) {
  const uint8_t* pat = nullptr;
  int32_t len = 0;
  if (!secondPattern(e, row, pat, len, (e.flags2 & kFlSecondColumn) ? e.secondLen : e.valueLen)) {
    return report(Writer::Fix2, e, row, kBadLength);
  }
  // The field is as wide as the longer of text and pattern.
  const int32_t field = std::max<int32_t>(e.colLen, len);
  return likeStatus(ComparePattern(row + e.colOffset, e.colLen, pat, len, field));
}

// Matches a value held in the element, not one in the row, so the row is ignored.
inline int32_t LikeFuncLit(Element& e, const uint8_t*) {
  return likeStatus(ComparePattern(e.value1.data, e.cmpLen, e.value2.data, e.valueLen, 0));
}

inline int32_t LikeVarColLit(Element& e, const uint8_t* row) {
  const uint8_t* col = row + e.colOffset;
  auto& s = e.scratch;
  int32_t varLen = 0;
  // Called for what it leaves in scratch. An overhead of 0 means the column has no length prefix
  // and is handled as fixed text.
  varData(e, col, varLen);
  if (s.overhead == 0) return LikeFixColLit(e, row);
  static const uint8_t blank[1] = {' '};
  const int64_t start = e.substrStart;
  const uint8_t* data = blank;
  int32_t len = 1;
  // A start at or past the end of the text leaves a single blank to match. With a length of 10 and
  // start 4, six bytes remain; with a length of 4 and start 6, the blank is used.
  if (s.varLen1 > start) {
    data = col + 2 + start;
    len = int32_t(s.varLen1 - start);
  }
  // Computed in 64 bits and held at 0, so a start beyond the column cannot give a negative width.
  // A colLen of 22 with start 6 gives 14.
  const int32_t field = int32_t(std::max<int64_t>(0, e.colLen - 2 - start));
  return likeStatus(ComparePattern(data, len, e.value2.data, e.secondLen, field));
}

inline int32_t LikeVarColCol(Element& e, const uint8_t* row) {
  const uint8_t* col = row + e.colOffset;
  auto& s = e.scratch;
  s.varLen1 = s.varLen1Used = qfn::LoadNative<uint16_t>(col);
  s.overhead = 2;
  const uint8_t* pat = nullptr;
  int32_t len = 0;
  // The first column's length is tested first, and the second column is not read if that fails.
  if (s.varLen1 > e.colLen - 2 || !secondPattern(e, row, pat, len, e.secondLen)) {
    return report(Writer::Var2, e, row, kBadLength);
  }
  return likeStatus(ComparePattern(col + 2, s.varLen1, pat, len, std::max(s.varLen1, len)));
}

// STRSCAN: does the first value occur in the column.
inline int32_t strResult(Element& e, int32_t found) {
  // The answer is kept twice: as a flag in the target element and as the last compare of this one.
  e.at(e.resultTarget).result1 = found;
  e.lastCompare = found ? kTrue : kNotFound;
  return e.lastCompare;
}

inline int32_t StrFix(Element& e, const uint8_t* row) {
  return strResult(e, containsBytes(row + e.colOffset, e.colLen, e.value1.data, e.cmpLen));
}

inline int32_t StrVar(Element& e, const uint8_t* row) {
  int32_t len = 0;
  const uint8_t* data = varData(e, row + e.colOffset, len);
  if (e.scratch.overhead == 0) return StrFix(e, row);
  // The search gets the column's full text width and a blank as padding, as the stored text may be
  // shorter than the column.
  return strResult(e, containsPadded(data, len, e.value1.data, e.cmpLen, e.colLen - 2, ' '));
}

// Regular expressions are not available in this library: every REG element
// answers 5.
inline int32_t RegFix(Element& e, const uint8_t*) {
  // Cleared on every row, so the target never keeps an earlier match. Tracing records an entry and
  // an exit event even though no search takes place.
  e.at(e.resultTarget).result1 = 0;
  sys::traceEvent("FxReg1", true, 0);
  sys::traceEvent("FxReg1", false, kRegNotAvailable);
  return kRegNotAvailable;
}
// Answers as RegFix does, under its own event name, so traces tell variable columns from fixed
// ones.
inline int32_t RegVar(Element& e, const uint8_t*) {
  e.at(e.resultTarget).result1 = 0;
  sys::traceEvent("VrReg1", true, 0);
  sys::traceEvent("VrReg1", false, kRegNotAvailable);
  return kRegNotAvailable;
}

}  // namespace qlbsieve::match
