// Cutting one record into the attributes of a source: begin and end delimiters, runs of
// blanks, the rest of the record for "Z" and "R" attributes, fixed widths counted in
// characters for UTF-8 sources, and the derived attributes computed as the cut reaches
// them.
#include "xdpudp/record_cutting.h"

#include <cstring>
#include <string>
#include <string_view>

#include "qfn/bss1.h"
#include "rows_trace.h"
#include "utf8_cut.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/copies.h"
#include "xdpudp/derived.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/xml_area.h"

namespace {

// Cuts a private copy of one record into the attributes of a source, in list order.
// QAVP_MoveDataToAttr clears the old values under the source's lock, then takes one of three
// paths: the whole record to each attribute of an XML source, the whole record to a leading "R"
// attribute, or a cut attribute by attribute. The two cutting functions share a position that each
// moves past what it took; null means the record is used up. A value refused while loading sets
// SkipDataRow, which ends the cut and marks the row to be dropped.
RAS1_EPB cut_trace = {"record_cutting", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// For a summarised source, this many attributes at the head of pATR are stepped over before the
// cut, so no record text lands in them.
constexpr int kSummaryLeadingAttributes = 3;

bool IsEngineAttribute(const AttributeEntry* a) {
  return strcmp(a->AttrName, "_LocalTimeStamp") == 0 ||
         strcmp(a->AttrName, "_DataSourceName") == 0 ||
         strcmp(a->AttrName, "_MonitorFileName") == 0;
}

bool IsSummaryAttribute(const AttributeEntry* a) {
  return strcmp(a->AttrName, "_Date_Time") == 0 ||
         strcmp(a->AttrName, "_Interval_Unit_Name") == 0 ||
         strcmp(a->AttrName, "_Summary_Total") == 0 ||
         strcmp(a->AttrName, "_Total_Summary_Rows") == 0;
}

bool NamesFunction(const AttributeEntry* a) { return QAVP_IsDeriveFunction(a->AttrOper1) != 0; }

bool IsSingleBlank(const char* text, int16_t size) {
  return size == 1 && text != nullptr && text[0] == ' ';
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first occurrence of the delimiter (as a whole string) in [from, end), or null.
char* Find(char* from, char* end, const char* delimiter, int16_t size) {
  // A size of 0 has to be refused here: a search for an empty string succeeds at the first byte
  // and would cut an empty value there.
  if (from == nullptr || delimiter == nullptr || size <= 0 || from >= end) return nullptr;
  std::string_view text(from, static_cast<size_t>(end - from));
  size_t at = text.find(std::string_view(delimiter, static_cast<size_t>(size)));
  return at == std::string_view::npos ? nullptr : from + at;
}

// Clears the whole area of each attribute, so one that the cut does not reach reads as empty
// instead of showing the previous record's value.
void EmptyRow(SourceEntry* source) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    a->ActualAttrValueSize = 0;
    a->AttrValue64 = 0;
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize > 0 ? a->MaxAttrValueSize : 0));
  }
}

// Loads a cut value; false when the row is to be dropped.
bool LoadValue(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* a, char* value, size_t size,
               int32_t* loaded, int32_t* count) {
  // An empty value is not an error, but it is not counted in *loaded either; the attribute stays
  // as EmptyRow left it.
  if (size == 0) return true;
  if (source->RecordSetNewlineChecking != 0 && a->AttrFilterInfo == nullptr &&
      std::string_view(value, size).find_first_of("\r\n") != std::string_view::npos) {
    // The newlines are removed in a separate string because strlen needs a zero byte at the end,
    // which the text cut from the record may lack. The result then goes back over the same bytes.
    std::string text(value, size);
    QAV0_RemoveCRandLF(text.data(), 'B');
    text.resize(strlen(text.c_str()));
    memcpy(value, text.data(), text.size());
    size = text.size();
  }
  int32_t skip = 0;
  QAVP_LoadAttrBucket(anchor, source, a, value, static_cast<int32_t>(size), &skip);
  // One refused value drops the whole row, not just this attribute.
  if (skip != 0) {
    source->SkipDataRow = 1;
    return false;
  }
  *count += a->ActualAttrValueSize;
  ++*loaded;
  return true;
}

}  // namespace

// Cuts one value between its delimiters and leaves *position where the next attribute starts, or
// null when nothing follows. It writes zero bytes over delimiters, so the record must be writable.
// With "[" and "]", the text "a[bc]d" loads "bc" and leaves *position at "d".
void QAVP_MoveDataUseAttributeDelimiters(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* a,
                                         char** position, int32_t remaining, int32_t* loaded,
                                         int32_t* count) {
  char* pos = *position;
  if (source->SkipDataRow != 0 || pos == nullptr || remaining <= 0) {
    // For a row already refused the counts go back to 0 as well, so the caller does not take the
    // earlier values for a usable row.
    if (source->SkipDataRow != 0) *loaded = *count = 0;
    *position = nullptr;
    return;
  }
  char* end = pos + remaining;
  char* start = pos;
  if (a->AttrDelimiterBeginSize > 0) {
    char* begin = Find(pos, end, a->AttrDelimiterBegin, a->AttrDelimiterBeginSize);
    char* close = Find(pos, end, a->AttrDelimiterEnd, a->AttrDelimiterEndSize);
    if (begin != nullptr) {
      char* after = begin + a->AttrDelimiterBeginSize;
      // With "[" and "]", "x]y[ab]" gives "ab" because an end delimiter follows the begin. In
      // "x]y[ab" none does, so the start stays at the old position and the value is "x".
      if (close != nullptr && close < begin) {
        // End delimiters before the begin delimiter are passed over, when one follows it.
        start =
            Find(after, end, a->AttrDelimiterEnd, a->AttrDelimiterEndSize) != nullptr ? after : pos;
      } else {
        // Equal delimiters, such as a pair of quotes, arrive here too: both searches then find the
        // same byte, and the value starts after it.
        start = after;
      }
    }
    if (source->pOwnTable != nullptr && source->pOwnTable->RecordSetInfo != nullptr)
      while (start < end && IsWhite(*start)) ++start;
  }
  if (a->AttrDelimiterEndSize == 0) {
    if (a->AttrDelimiterBeginSize > 0)
      ROWS_ERROR(
          cut_trace,
          "***Error: Logic error, no end delimiter. Data ignored in attribute <%s> table <%s>\n",
          a->AttrName, source->pOwnTable != nullptr ? source->pOwnTable->TableName : "");
    *position = pos;
    return;
  }
  // The begin delimiter was the last thing in the record. A null position ends the caller's loop,
  // and the remaining attributes stay empty.
  if (start >= end) {
    *position = nullptr;
    return;
  }
  char* valueEnd = end;
  char* next = nullptr;
  // These types take all that remains. Since next stays null, no attribute after them gets record
  // text.
  if (a->AttrType == 'Z' || a->AttrType == 'R') {
    if (IsSingleBlank(source->pAttrDelimiterEnd, source->AttrDelimiterEndSize))
      while (start < end && *start == ' ') ++start;
    if (source->SourceType == QAVP_SOURCE_BASE && valueEnd - start >= 1) {
      // An API record's trailing delimiter characters are not part of the value.
      char mark = a->AttrDelimiterEnd[0];
      // With "," as the mark, "abc,," loses both commas. In "abc, " only the comma is cleared, but
      // the value is measured up to the first zero byte, so the blank after it goes too.
      char* last = valueEnd - 1;
      if (*last == mark) {
        *last = '\0';
        if (last > start && last[-1] == mark) last[-1] = '\0';
      } else if (last > start && last[-1] == mark && (*last == ' ' || *last == ';')) {
        last[-1] = '\0';
      }
    }
  } else {
    bool blank = IsSingleBlank(a->AttrDelimiterEnd, a->AttrDelimiterEndSize);
    // Without an end delimiter the value runs to the end of the record and next stays null, so a
    // last value needs no delimiter after it.
    char* found = Find(start, end, a->AttrDelimiterEnd, a->AttrDelimiterEndSize);
    if (found != nullptr) {
      valueEnd = found;
      *found = '\0';
      next = found + a->AttrDelimiterEndSize;
      // A run of blanks counts as one delimiter: "a   b" gives "a" and leaves next at "b".
      if (blank) {
        while (next < end && *next == ' ') ++next;
        if (next >= end) next = nullptr;
        if (valueEnd == start && next != nullptr) {
          // Blanks before the value: it runs from here to the next blank.
          start = next;
          // Here next stays on the blank after the value instead of passing it. In "  ab cd" the
          // value is "ab" and next points at " cd"; a blank-delimited attribute that follows finds
          // that blank at its own start and comes through this branch again to reach "cd".
          char* blankAfter = Find(start, end, " ", 1);
          valueEnd = blankAfter != nullptr ? blankAfter : end;
          next = blankAfter;
        }
      } else if (source->pOwnTable != nullptr && source->pOwnTable->RecordSetInfo != nullptr) {
        while (next < end && IsWhite(*next)) ++next;
        if (next >= end) next = nullptr;
      }
    }
  }
  size_t size = valueEnd > start ? static_cast<size_t>(valueEnd - start) : 0;
  size = strnlen(start, size);  // a zero byte (an API record's cleared delimiter) ends it
  if (!LoadValue(anchor, source, a, start, size, loaded, count)) {
    *loaded = *count = 0;
    next = nullptr;
  }
  *position = next;
}

// Copies a fixed width straight into the value area, without QAVP_LoadAttrBucket, so nothing here
// can refuse the row.
void QAVP_MoveDataNoDelimiter(DP_Anchor* /*anchor*/, SourceEntry* source, AttributeEntry* a,
                              char** position, int32_t remaining, int32_t* loaded, int32_t* count) {
  char* pos = *position;
  if (pos == nullptr || remaining <= 0) {
    *position = nullptr;
    return;
  }
  std::string_view rest(pos, static_cast<size_t>(remaining));
  size_t area = static_cast<size_t>(a->MaxAttrValueSize > 0 ? a->MaxAttrValueSize : 0);
  uint32_t defined = static_cast<uint32_t>(a->AttrSpecSize);
  // A UTF-16 unit takes at most three bytes in UTF-8, so a "U" size of 30 stands for 10 units.
  size_t width = a->AttrType == 'U' ? defined / 3 : defined;
  if (width > area) width = area;
  memset(a->AttrValue, 0, area);
  size_t bytes = 0;
  size_t taken = 0;
  if (source->UTF8DataSource != 0 || a->AttrType == 'U') {
    // Characters (UTF-16 units), never half of one, and never more bytes than the area.
    while (taken < width && bytes < rest.size()) {
      size_t length = xdpudp::rows::Utf8SequenceLength(rest, bytes);
      if (length == 0) {
        // Failing on the very first character gives up the rest of the record. After a good
        // character, the cut keeps what it has and leaves the position at the failing byte.
        if (bytes == 0) {
          ROWS_ERROR(
              cut_trace,
              "***Error: data conversion to Unicode failed for table <%s>, record bypassed\n",
              source->pOwnTable != nullptr ? source->pOwnTable->TableName : "");
          QAV0_PrintDump(pos, 0, remaining < 256 ? remaining : 256);
          *position = nullptr;
          return;
        }
        break;
      }
      // A four-byte sequence is a surrogate pair and costs two units. With a width of 3, two
      // letters followed by such a character stop after the letters, and the character is left for
      // the next attribute.
      size_t units = length == 4 ? 2 : 1;
      if (taken + units > width || bytes + length > area) break;
      bytes += length;
      taken += units;
    }
  } else {
    bytes = taken = rest.size() < width ? rest.size() : width;
  }
  if (bytes > 0) memcpy(a->AttrValue, pos, bytes);
  // The stored size is in bytes while *count grows by units: in a UTF-8 source a two-byte letter
  // adds 2 here and 1 there.
  a->ActualAttrValueSize = static_cast<int32_t>(bytes);
  *count += static_cast<int32_t>(taken);
  ++*loaded;
  *position = bytes < rest.size() ? pos + bytes : nullptr;
}

// Returns how many attributes were loaded. The count argument may be null; otherwise it is zeroed
// before any early return, so the caller can read it in every case.
int32_t QAVP_MoveDataToAttr(DP_Anchor* anchor, SourceEntry* source, const char* data, int32_t size,
                            int32_t* count) {
  int32_t moved = 0;
  if (count != nullptr) *count = 0;
  if (source == nullptr || data == nullptr || size <= 0) return 0;
  if (source->pATR == nullptr) {
    ROWS_ERROR(cut_trace, "*****Source @%p has no attributes, input data discarded\n",
               static_cast<void*>(source));
    return 0;
  }
  bool summary = source->SMB != nullptr;
  // The summary lock is taken before the attribute lock and released after it. Code that needs
  // both must keep this order or two threads can block each other.
  if (summary) BSS1_GetLock(&source->SourceSummaryUpdateLock);
  // The record is cut in a copy: the caller's (and a routed) record stays whole.
  std::string record(data, strnlen(data, static_cast<size_t>(size)));
  // Reset for each record; a mark left from an earlier refused row would make the delimiter cut
  // return at once.
  source->SkipDataRow = 0;
  BSS1_GetLock(&source->SourceAttrLock);
  EmptyRow(source);
  AttributeEntry* a = source->pATR;
  for (int i = 0; summary && i < kSummaryLeadingAttributes && a != nullptr; ++i) a = a->pNext;
  int32_t loaded = 0;
  if (source->XMLparseWorkArea != nullptr) {
    for (; a != nullptr; a = a->pNext) {
      if (NamesFunction(a)) continue;
      int32_t skip = 0;
      QAVP_LoadAttrBucket(anchor, source, a, record.data(), static_cast<int32_t>(record.size()),
                          &skip);
      ++loaded;
      ++moved;
    }
  } else if (record.empty()) {
    ROWS_DETAIL(cut_trace, "No input row data. Attribute values not loaded.\n");
  } else if (a != nullptr && a->AttrType == 'R') {
    int32_t skip = 0;
    QAVP_LoadAttrBucket(anchor, source, a, record.data(), static_cast<int32_t>(record.size()),
                        &skip);
    if (skip != 0) source->SkipDataRow = 1;
    loaded = 1;
  } else {
    while (a != nullptr && NamesFunction(a)) a = a->pNext;
    char* position = record.data();
    char* end = record.data() + record.size();
    // Only a blank-delimited first attribute loses leading blanks; for other delimiters and for
    // fixed widths they are part of the value.
    if (a != nullptr && IsSingleBlank(a->AttrDelimiterEnd, a->AttrDelimiterEndSize))
      while (position < end && *position == ' ') ++position;
    while (a != nullptr && position != nullptr && position < end) {
      int32_t remaining =
          static_cast<int32_t>(strnlen(position, static_cast<size_t>(end - position)));
      if (remaining == 0) break;
      if (a->AttrDelimiterEndSize != 0 || a->AttrDelimiterBeginSize != 0)
        QAVP_MoveDataUseAttributeDelimiters(anchor, source, a, &position, remaining, &loaded,
                                            &moved);
      else
        QAVP_MoveDataNoDelimiter(anchor, source, a, &position, remaining, &loaded, &moved);
      if (source->SkipDataRow != 0) break;
      a = a->pNext;
      bool stop = false;
      // These attributes take no text from the record. Special derived ones are computed at this
      // point, when the attributes before them already have their values.
      while (a != nullptr &&
             (IsEngineAttribute(a) || (a->AttrOper1 != nullptr && a->AttrOper2 != nullptr))) {
        if (a->DerivedFunction != 0 || a->ConcatAttr != 0)
          QAVP_DoSpecialDerivedAttribute(anchor, a, source);
        a = a->pNext;
      }
      // The record fills nothing from the first summary attribute onward, so any text still left
      // is ignored.
      if (summary && a != nullptr && IsSummaryAttribute(a)) stop = true;
      if (stop) break;
    }
  }
  if (source->pOwnTable != nullptr && source->pOwnTable->TableIncludeRateType != 0)
    QAVP_CheckKeyRateAttributeType(source->pOwnTable, source);
  if (source->XMLparseWorkArea != nullptr) QAV0_FreeXMLattrs(source->XMLparseWorkArea);
  BSS1_ReleaseLock(&source->SourceAttrLock);
  if (summary) BSS1_ReleaseLock(&source->SourceSummaryUpdateLock);
  if (count != nullptr) *count = moved;
  return loaded;
}
