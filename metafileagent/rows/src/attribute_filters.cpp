// The filters of a row: numeric comparisons, scans and matches, regular expressions with
// their UNLESS expression and replacement, and the decision of accept and reject filters.
#include "xdpudp/attribute_filters.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "utf8_cut.h"
#include "xdpudp/codepage.h"
#include "xdpudp/list.h"
#include "xdpudp/model.h"
#include "xdpudp/patterns.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB filter_trace = {"attribute_filters", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int16_t kNoFilterSequence = 255;

bool IsRegularExpression(char type) { return type == 'X' || type == 'Y'; }

// The attribute's number as the numeric filters see it, by its stored size.
int64_t StoredNumber(const AttributeEntry* a) {
  if (a->ActualAttrValueSize == 2) {
    int16_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    return raw;
  }
  if (a->ActualAttrValueSize == 24)
    return xdpudp::ReadDecimalPrefix(xdpudp::rows::ValueText(a)).value_or(0);
  int32_t raw = 0;
  memcpy(&raw, a->AttrValue, sizeof raw);
  return raw;
}

bool Compare(char type, int64_t number, int64_t against) {
  switch (type) {
    case 'E':
      return number == against;
    case 'N':
      return number != against;
    case '>':
      return number > against;
    case '<':
      return number < against;
    case 'G':
      return number >= against;
    case 'L':
      return number <= against;
  }
  return false;
}

bool IsNumericFilter(char type) {
  return type == 'E' || type == 'N' || type == '>' || type == '<' || type == 'G' || type == 'L';
}

// The byte offset of a string filter's test in the value.
int32_t ByteOffset(const AttributeEntry* a, const AttrFilter* f, const char* value) {
  int32_t offset = f->FilterOffset > 0 ? f->FilterOffset : 0;
  const char* text = f->AttrFilterString != nullptr ? f->AttrFilterString : "";
  if (offset > 0 && a->AttrType == 'U' && !QAV0_IsSourceASCII(text, static_cast<int>(strlen(text))))
    QAVP_CalculateFilterOffset(value, &offset);
  return offset;
}

// A regular expression filter: a match at (Y) or after (X) the offset, and none of the
// UNLESS expression from its own offset.
bool ExpressionPasses(const AttrFilter* f, const char* value) {
  if (f->FilterRegEx == nullptr) return false;
  int32_t offset = f->FilterOffset > 0 ? f->FilterOffset : 0;
  int at = -1;
  if (QAV0_IsRegExPatternMatch(f->FilterRegEx, value, offset, &at) == 0) return false;
  if (f->FilterType == 'Y' && at != offset) return false;
  if (f->UnlessRegEx != nullptr) {
    int unlessAt = 0;
    int32_t unlessOffset = f->UnlessOffset > 0 ? f->UnlessOffset : 0;
    if (QAV0_IsRegExPatternMatch(f->UnlessRegEx, value, unlessOffset, &unlessAt) != 0) return false;
  }
  return true;
}

// Whether the attribute's filters let the row pass.
bool AttributePasses(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* a) {
  AttrFilterInfo* info = a->AttrFilterInfo;
  bool conjunction = info->FilterOperation == '&';
  int passes = 0;
  int replaced = 0;
  int index = -1;
  bool removeLineEnds = false;
  // The value as text: the area holds MaxAttrValueSize bytes and a terminator.
  xdpudp::rows::ValueArea(a)[a->MaxAttrValueSize > 0 ? a->MaxAttrValueSize : 0] = '\0';
  static thread_local char work[QAVP_FILTER_REPLACE_MAX + 1];
  work[0] = '\0';  // each replacement writes a terminated result
  QAVP_ListElement* cursor = nullptr;
  int number = 0;
  while (QAVP_ListElement* element = QAVP_GetNextListElement(&info->FilterList, &cursor)) {
    auto* f = reinterpret_cast<AttrFilter*>(element);
    ++index;
    ++number;
    const char* value = a->AttrValue;
    char type = f->FilterType;
    if (IsNumericFilter(type)) {
      if (Compare(type, StoredNumber(a), f->FilterValue)) ++passes;
    } else if (type == 'M' || type == 'S') {
      const char* text = f->AttrFilterString != nullptr ? f->AttrFilterString : "";
      int32_t offset = ByteOffset(a, f, value);
      size_t length = strlen(value);
      if (static_cast<size_t>(offset) > length) continue;
      std::string_view rest(value + offset, length - static_cast<size_t>(offset));
      bool found = type == 'M' ? rest.substr(0, strlen(text)) == text
                               : rest.find(text) != std::string_view::npos;
      if (found) ++passes;
    } else if (IsRegularExpression(type)) {
      if (source->RecordSetNewlineChecking != 0) removeLineEnds = true;
      if (!conjunction && replaced > 0) {
        ROWS_DETAIL(filter_trace,
                    "Skipped AttributeFilterReplace for FilterOperation %c ReplaceCount %d\n", type,
                    replaced);
        continue;
      }
      if (ExpressionPasses(f, value)) {
        ++passes;
        QAVP_AttributeFilterReplace(anchor, a, value, work, index,
                                    f->FilterOffset > 0 ? f->FilterOffset : 0);
        ++replaced;
      }
    } else {
      ROWS_ERROR(filter_trace, "*****Invalid filter %d type %c AttrName <%s> ATRptr @%p\n", number,
                 type != 0 ? type : ' ', a->AttrName, static_cast<void*>(a));
    }
  }
  if (removeLineEnds) QAVP_RemoveMultiLineCRLF(anchor, a, a->AttrValue);
  int count = info->FilterCount;
  if (info->AcceptFilter != 0) return conjunction ? passes >= count : passes > 0;
  // A reject filter of AND-joined conditions rejects only a row that meets all of them.
  return conjunction ? passes < count : passes == 0;
}

}  // namespace

namespace xdpudp {

int CheckAttributesPassFilters(DP_Anchor* anchor, SourceEntry* source) {
  if (source == nullptr) return 1;
  if (source->DataSequence == kNoFilterSequence) return 1;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (a->AttrFilterInfo == nullptr || a->AttrFilterInfo->FilterCount == 0) continue;
    if (!AttributePasses(anchor, source, a)) return 0;
  }
  return 1;
}

}  // namespace xdpudp

int QAVP_CalculateFilterOffset(const char* text, int32_t* offset) {
  if (text == nullptr || offset == nullptr || *offset <= 0) return 1;
  std::string_view value = text;
  size_t at = 0;
  int32_t units = 0;
  while (units < *offset && at < value.size()) {
    size_t length = xdpudp::rows::Utf8SequenceLength(value, at);
    if (length == 0) {
      ROWS_ERROR(filter_trace,
                 "Unsuccessful call to QAV0_ConvertDataToUnicode, UTF8buffer @%p, leaving filter "
                 "offset as %d\n",
                 static_cast<const void*>(text), *offset);
      return 1;
    }
    at += length;
    units += length == 4 ? 2 : 1;
  }
  // An offset at or past the last character leaves nothing to test (not the same count of
  // bytes, which would land inside the text).
  *offset = static_cast<int32_t>(at);
  return 1;
}

void QAVP_AttributeFilterReplace(DP_Anchor* /*anchor*/, AttributeEntry* attribute,
                                 const char* value, char* output, int index, int32_t offset) {
  if (attribute == nullptr || attribute->AttrFilterInfo == nullptr || value == nullptr ||
      output == nullptr)
    return;
  QAVP_ListElement* cursor = nullptr;
  AttrFilter* filter = nullptr;
  for (int i = 0; i <= index; ++i) {
    QAVP_ListElement* element =
        QAVP_GetNextListElement(&attribute->AttrFilterInfo->FilterList, &cursor);
    if (element == nullptr) return;
    filter = reinterpret_cast<AttrFilter*>(element);
  }
  if (filter == nullptr || filter->ReplaceType == 0 || filter->FilterRegEx == nullptr) return;
  // The value may be the attribute's own area: it is read into the output first.
  int matched = QAV0_RegExPatternReplace(
      filter->FilterRegEx, value, offset, filter->ReplaceType,
      filter->AttrFilterReplaceString != nullptr ? filter->AttrFilterReplaceString : "", output,
      QAVP_FILTER_REPLACE_MAX + 1);
  if (matched == 0) {
    ROWS_ERROR(filter_trace,
               "*****Unable to replace attribute data <%s> with replace pattern string <%s> in "
               "attribute <%s>\n",
               value,
               filter->AttrFilterReplaceString != nullptr ? filter->AttrFilterReplaceString : "",
               attribute->AttrName);
    return;
  }
  std::string_view result(output, strnlen(output, QAVP_FILTER_REPLACE_MAX));
  bool whole = xdpudp::rows::SetValueText(attribute, result);
  attribute->ValueReplaced = whole ? 1 : 0;
}

void QAVP_RemoveMultiLineCRLF(DP_Anchor* /*anchor*/, AttributeEntry* attribute, const char* value) {
  if (attribute == nullptr || value == nullptr || attribute->MaxAttrValueSize <= 0) return;
  std::string_view text(value, strnlen(value, static_cast<size_t>(attribute->MaxAttrValueSize)));
  if (text.find_first_of("\r\n") == std::string_view::npos) return;
  std::string kept;
  for (char c : text)
    if (c != '\r' && c != '\n') kept += c;
  xdpudp::rows::SetValueText(attribute, kept);
}

char* QAVP_ConvertToPrintableCharacters(char* buffer, int32_t* length) {
  if (buffer == nullptr || length == nullptr || *length <= 0) return buffer;
  int32_t size = *length;
  bool printable = true;
  for (int32_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    if (c == '\r' || c == '\n') {
      buffer[i] = ' ';
    } else if (c < ' ' || c > '~') {
      printable = false;
      break;
    }
  }
  if (printable) return buffer;
  auto* hex = static_cast<char*>(QAV0_GetStorage(2 * size + 1));
  if (hex == nullptr) return buffer;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    hex[2 * i] = kDigits[c >> 4];
    hex[2 * i + 1] = kDigits[c & 0xF];
  }
  *length = 2 * size + 1;
  return hex;
}
