/*
 * Tests a row's column against the entries of a search list and records the hits in the list
 * itself. Search describes the column once, then hands each unmarked entry to testEntry, which
 * picks the compare from the entry's kind byte and leaves the outcome in e.lastCompare for the
 * trace. A hit sets the found mark in the entry, and marked entries are passed over on later rows
 * too. Offsets and lengths are used as they stand, so the list must have passed its bounds check
 * before the first row.
 */
#include <algorithm>
#include <cstring>

#include "functions.h"
#include "nls_match.h"
#include "qfn/bytes.h"
#include "string_match.h"
#include "sys_seam.h"
#include "var_column.h"

namespace qlbsieve {

namespace {

constexpr uint8_t kFoundMark = 0x80;
constexpr uint8_t kVarColumn = 0x80;
constexpr uint8_t kLocaleEntry = 0x10;
constexpr uint32_t kKeepScanning = 0x0008;

enum class Test { Equality, Containment, Prefix, Pattern, Always };

// The order of the tests decides when several bits are set: 0x05 is a prefix test because 4 is
// looked at before 1, 0x07 is containment because 4 and 2 are both set, and 0x03 is a pattern.
// Only 0x02 is left for Always. The high bits play no part, so 0x90 is still an equality test.
Test testOf(uint8_t kind) {
  const uint8_t low = kind & 0x0F;
  if (low == 0) return Test::Equality;
  if ((low & 0x8) || (low & 0x6) == 0x6) return Test::Containment;
  if (low & 0x4) return Test::Prefix;
  if (low & 0x1) return Test::Pattern;
  return Test::Always;
}

// The bytes under test. The text pointer is borrowed from the row, so a Subject must not outlive
// the call to Search.
struct Subject {
  const uint8_t* text;
  int32_t len;
  bool variable;
  int32_t field;  // field length of containment and pattern tests on variable text
};

// One entry against the column or text; sets the last-compare field.
bool testEntry(Element& e, const Subject& s, uint8_t kind, const uint8_t* value, int32_t valueLen,
               int32_t cmpOff, int32_t cmpLen, bool& error) {
  // Containment and pattern tests use this part of the value, and so does the prefix test on fixed
  // text. Equality, and the prefix test on variable text, start at the value's first byte.
  const uint8_t* part = value + cmpOff;
  const bool locale = kind & kLocaleEntry;
  nls::Locale* loc = e.filter->locale.get();
  int32_t st = 0;
  switch (testOf(kind)) {
    case Test::Equality: {
      int32_t c;
      if (locale) {
        c = nls::strcoll(loc, s.text, s.len, value, cmpLen, kCollBytesTrim, st);
        if (st) c = kNotFound;  // a failed compare finds nothing
      } else if (s.variable) {
        c = comparePadded(s.text, s.len, value, cmpLen, ' ');
      } else {
        // Only cmpLen bytes are compared, so a column holding "ABCD" equals the literal "AB" of
        // length 2. A literal longer than the column is not found, which also keeps memcmp inside
        // the column.
        c = cmpLen <= s.len ? std::memcmp(s.text, value, size_t(cmpLen)) : kNotFound;
      }
      e.lastCompare = c;
      return c == 0;
    }
    case Test::Containment: {
      int32_t found;
      if (locale)
        found = nls::findstr(loc, s.text, s.len, part, cmpLen, kFindOptions) == 1;
      else if (s.variable)
        found = containsPadded(s.text, s.len, part, cmpLen, s.field, ' ');
      else
        found = containsBytes(s.text, s.len, part, cmpLen);
      e.lastCompare = found ? kTrue : kNotFound;
      return found;
    }
    case Test::Prefix: {
      // Must come before the compares below: the plain one reads cmpLen bytes of the text without
      // a further test.
      if (s.variable && s.len < cmpLen) {
        e.lastCompare = kNotFound;
        return false;
      }
      int32_t c;
      if (locale) {
        int32_t chars = 0;
        // With a locale, cmpLen counts characters, so the bytes they take up are worked out
        // separately for the text and the literal.
        const int32_t textBytes = bytesOfChars(loc, s.text, s.len, cmpLen, chars, st);
        int32_t litChars = 0;
        const uint8_t* lit = s.variable ? value : part;
        const int32_t litBytes =
            st ? 0 : bytesOfChars(loc, lit, valueLen - int32_t(lit - value), cmpLen, litChars, st);
        const uint32_t options = s.variable ? kCollCharsTrim : kCollCharsExact;
        // Both lengths are in bytes by now, hence the character-count option is taken out. A
        // failure in any of the three calls ends as not found.
        c = st ? kNotFound
               : nls::strcoll(loc, s.text, textBytes, lit, litBytes, options & ~nls::kCharCounts,
                              st);
        if (st) c = kNotFound;
      } else if (s.variable) {
        c = std::memcmp(s.text, value, size_t(cmpLen));
      } else {
        c = cmpLen <= s.len ? std::memcmp(s.text, part, size_t(cmpLen)) : kNotFound;
      }
      e.lastCompare = c;
      return c == 0;
    }
    case Test::Pattern: {
      int32_t r;
      if (locale) {
        r = CompareNLSPattern(s.text, s.len, part, cmpLen, s.variable ? s.field : e.colLen, loc);
        if (r != kTrue && r != kNotFound) error = true;  // an error finds nothing
      } else {
        // A field length of 0 turns padding off, so a pattern on a fixed column cannot match
        // beyond its last byte.
        r = ComparePattern(s.text, s.len, part, cmpLen, s.variable ? s.field : 0);
      }
      e.lastCompare = r;
      return r == kTrue;
    }
    case Test::Always:
      return true;
  }
  return false;
}

}  // namespace

int32_t Search(Element& e, const uint8_t* row) {
  uint8_t* list = e.value2.data;
  const int16_t count = qfn::LoadNative<int16_t>(list + layout::kListCount);
  const uint32_t options = qfn::LoadNative<uint32_t>(list + layout::kListOptions);
  uint8_t* entry = list + layout::kListHeader;
  const uint8_t* col = row + e.colOffset;

  Subject s{col, e.colLen, false, e.colLen};
  auto& sc = e.scratch;
  sc.overhead = 0;
  // The first entry decides for the whole list whether the column is read as variable text.
  // Entries without the bit get the plain column back further down.
  if (count > 0 && (entry[layout::kSeKind] & kVarColumn)) {
    s.variable = true;
    s.text = varData(e, col, s.len);
    // Worked out after varData has been given s.len. With a column length of 12, a text of 5 gets
    // a field of 10, while a text of 12 gets 12.
    s.field = s.len < e.colLen ? e.colLen - 2 : s.len;
  }

  const bool detail = sys::traceOn(sys::kDetail);
  for (int32_t k = 1; k <= count; ++k) {
    const int16_t entryLen = qfn::LoadNative<int16_t>(entry + layout::kSeLength);
    uint8_t& state = entry[layout::kSeState];
    const uint8_t kind = entry[layout::kSeKind];
    // A marked entry is neither tested nor able to stop the scan, but the pointer must still move
    // past it.
    if (!(state & kFoundMark)) {
      const int32_t cmpOff = qfn::LoadNative<int16_t>(entry + layout::kSeCompareOffset);
      const int32_t cmpLen = qfn::LoadNative<int16_t>(entry + layout::kSeCompareLength);
      const int32_t valueLen = qfn::LoadNative<int16_t>(entry + layout::kSeValueLength);
      const uint8_t* value = entry + layout::kSearchHeader;
      bool error = false;
      Subject subject = s;
      if (!(kind & kVarColumn) && s.variable) subject = Subject{col, e.colLen, false, e.colLen};
      const bool found = testEntry(e, subject, kind, value, valueLen, cmpOff, cmpLen, error);
      if (found) state |= kFoundMark;
      if (detail || (error && sys::traceOn(sys::kError))) {
        const bool literal = testOf(kind) == Test::Equality;
        const char* outcome = error ? "Error" : (e.lastCompare == 0 ? "Found" : "NotFound");
        const char* nlsText = (kind & kLocaleEntry) ? " NLS " : " ";
        if (!subject.variable) {
          sys::tracef(
              "%s %s rc=%d %s type=%d%scollen=%d offset=%d entry=[%d/%d] enttyp=%.02x cmpoff=%d "
              "cmplen=%d entlen=%d",
              literal ? "FixColSchLit" : "FixColSchPat", outcome, int(e.lastCompare), e.columnName,
              int(e.dataType), nlsText, int(e.colLen), int(e.colOffset), int(k), int(count),
              unsigned(kind), int(cmpOff), int(cmpLen), int(valueLen));
        } else {
          sys::tracef(
              "%s %s rc=%d %s type=%d%scollen=%d varlen=%d offset=%d varovh=%d entry=[%d/%d] "
              "enttyp=%.02x cmpoff=%d cmplen=%d entlen=%d",
              literal ? "VarColSchLit" : "VarColSchPat", outcome, int(e.lastCompare), e.columnName,
              int(e.dataType), nlsText, int(e.colLen), int(subject.len), int(e.colOffset),
              int(sc.overhead), int(k), int(count), unsigned(kind), int(cmpOff), int(cmpLen),
              int(valueLen));
        }
        if (k == 1) sys::traceDump(subject.text, subject.len);
        sys::traceDump(value, valueLen);
      }
      // Unless the list asks to keep scanning, the first new hit ends the work for this row.
      if (found && !(options & kKeepScanning)) break;
    }
    entry += entryLen;
  }
  // The answer is the same with or without a hit: the outcome of a search is in the found marks,
  // not in the status.
  return kFalse;
}

int32_t AlwaysTrue(Element&, const uint8_t*) { return kTrue; }

}  // namespace qlbsieve
