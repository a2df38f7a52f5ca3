// The value of one attribute from the text the cut gave it: texts limited and cleaned,
// time stamps checked, numbers parsed (checked, held to the attribute's maximum) and
// stored in the attribute's form, scaled or handed to the rate computation.
#include "xdpudp/attribute_values.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "utf8_cut.h"
#include "xdpudp/decimal_prefix.h"
#include "xdpudp/delimiters.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB value_trace = {"attribute_values", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool Detail() { return (::qfn::RAS1_Level(&value_trace) & RAS1_DETAIL) != 0; }

// The console messages about single values show only while detail tracing is on.
void ConsoleMessage(int number, const std::string& text) {
  if (Detail()) QAVP_DisplayValidationMessage(number, text.c_str());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }
bool IsRateType(char type) { return type == '?' || type == '#' || type == '%'; }
bool IsTextType(char type) {
  return type == 'D' || type == 'R' || type == 'Z' || type == 'N' || type == 'U';
}

// The number of an "N" attribute's text: from the first digit (or a sign or "." that
// starts one) while digits, inner "," and the first "." follow.
std::string_view NumericText(std::string_view text) {
  size_t start = 0;
  for (; start < text.size(); ++start) {
    char c = text[start];
    char next = start + 1 < text.size() ? text[start + 1] : '\0';
    if (IsDigit(c) || (IsSign(c) && !IsSign(next)) || (c == '.' && next != '.')) break;
  }
  std::string_view value = text.substr(start < text.size() ? start : text.size());
  size_t end = 0;
  bool point = false;
  for (; end < value.size(); ++end) {
    char c = value[end];
    if (IsDigit(c)) continue;
    if (c == ',' && end != 0 && end + 3 < value.size()) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (IsSign(c) && end == 0) continue;
    break;
  }
  return value.substr(0, end);
}

// A decimal text as the standard conversion reads it, held at the 64-bit range.
int64_t Read64(std::string_view text) {
  std::optional<int64_t> value = xdpudp::ReadDecimalPrefix(text);
  if (value) return *value;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && IsSign(text[i])) {
    bool negative = text[i] == '-';
    if (i + 1 < text.size() && IsDigit(text[i + 1]))
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return 0;
  }
  return i < text.size() && IsDigit(text[i]) ? std::numeric_limits<int64_t>::max() : 0;
}

// As the 32-bit conversion reads it: held at the 32-bit range.
int64_t Read32(std::string_view text) { return xdpudp::rows::HoldToInt32(Read64(text)); }

void LoadText(SourceEntry* source, AttributeEntry* a, std::string_view text) {
  size_t area = static_cast<size_t>(a->MaxAttrValueSize > 0 ? a->MaxAttrValueSize : 0);
  size_t limit = area;
  if (a->AttrType == 'D' && a->AttrSpecSize > 0 && static_cast<size_t>(a->AttrSpecSize) < limit)
    limit = static_cast<size_t>(a->AttrSpecSize);
  if (a->AttrType == 'N') text = NumericText(text);
  std::string_view kept;
  if (a->LeftTruncate != 0 && text.size() > limit) {
    size_t start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    kept = text.substr(start);
  } else {
    kept = xdpudp::rows::CutAtCharacter(text, limit);
  }
  memset(a->AttrValue, 0, area);
  if (!kept.empty()) memcpy(a->AttrValue, kept.data(), kept.size());
  a->ActualAttrValueSize = static_cast<int32_t>(kept.size());
  if (source->XMLparseWorkArea != nullptr) QAVP_ApplyAttributeEndDelimiter(a);
}

void LoadTime(SourceEntry* source, AttributeEntry* a, std::string_view received,
              std::string_view text) {
  size_t area = static_cast<size_t>(a->MaxAttrValueSize > 0 ? a->MaxAttrValueSize : 0);
  memset(a->AttrValue, '0', area);
  xdpudp::rows::ValueArea(a)[area] = '\0';
  a->ActualAttrValueSize = a->MaxAttrValueSize;
  bool digits = !received.empty();
  for (char c : received) digits = digits && IsDigit(c);
  if (digits) {
    memcpy(a->AttrValue, received.data(), received.size() < area ? received.size() : area);
  } else if (strcmp(a->AttrName, "_LocalTimeStamp") == 0) {
    char stamp[17] = {};
    QAV0_GetQuendalTime(stamp);
    if (a->TimeStampFormat == 'Y' && area >= 24) {
      a->ActualAttrValueSize = QAV0_QuendalTimeToString(stamp, a->AttrValue);
    } else {
      memcpy(a->AttrValue, stamp, area < 16 ? area : 16);
    }
  } else {
    ConsoleMessage(14, std::string(text));
  }
  if (source->XMLparseWorkArea != nullptr) QAVP_ApplyAttributeEndDelimiter(a);
}

// The real value of a scaled attribute's text: with a decimal separator other than ".",
// its last occurrence counts as the point.
double RealValue(const SourceEntry* source, std::string text, int64_t number) {
  if (source->pDecimalSep != nullptr && source->pDecimalSep[0] != '\0' &&
      source->pDecimalSep[0] != '.') {
    size_t at = text.rfind(source->pDecimalSep[0]);
    if (at != std::string::npos) text[at] = '.';
  }
  if (text.find('.') == std::string::npos) return static_cast<double>(number);
  return strtod(text.c_str(), nullptr);
}

// The numeric text, or nothing when the row is to be dropped.
bool NumericInput(SourceEntry* source, AttributeEntry* a, std::string* text, int32_t* skipRow) {
  char type = a->AttrType;
  const std::string& t = *text;
  bool numeric = !t.empty() && IsDigit(t[0]);
  if (numeric && source->SkipNonNumeric != 0 && QAVP_IsNumericAttributeValue(t.c_str()) == 0)
    numeric = false;
  if (!t.empty() && t[0] == '-' && (type == 'G' || type == '&')) numeric = true;
  if (a->AttrName[0] == '_') numeric = true;
  if (numeric) return true;
  char decimal = source->pDecimalSep != nullptr && source->pDecimalSep[0] != '\0'
                     ? source->pDecimalSep[0]
                     : '.';
  if (t.size() >= 2 && t[0] == '$' && IsDigit(t[1])) {
    text->erase(0, 1);
    return true;
  }
  if (a->AttrScale > 0 && !t.empty() && (t[0] == decimal || t[0] == '.')) return true;
  if (source->SourceType == QAVP_SOURCE_SCRIPT && t.size() >= 3 && (t[0] == '"' || t[0] == '\'') &&
      IsDigit(t[1])) {
    std::string inner = t.substr(1);
    size_t close = inner.find('"');
    if (close == std::string::npos) close = inner.find('\'');
    *text = inner.substr(0, close);
    return true;
  }
  if (source->SkipNonNumeric != 0) {
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    a->ActualAttrValueSize = 0;
    a->AttrValue64 = 0;
    if (skipRow != nullptr) *skipRow = 1;
    return false;
  }
  if (!t.empty() && t[0] == '-')
    ROWS_DETAIL(value_trace,
                "Negative input value <%s> is not supported for non-Gauge type attribute <%s>\n",
                t.c_str(), a->AttrName);
  else
    ROWS_DETAIL(value_trace, "Attribute <%s> input value <%s> is not numeric\n", a->AttrName,
                t.c_str());
  ConsoleMessage(12, t);
  *text = "0";
  return true;
}

// 4-byte, 24-byte and rate attributes.
void LoadWideNumber(SourceEntry* source, AttributeEntry* a, std::string text) {
  char separator = source->pThousandsSep != nullptr && source->pThousandsSep[0] != '\0'
                       ? source->pThousandsSep[0]
                       : ',';
  std::string plain;
  for (char c : text)
    if (c != separator) plain += c;
  text = plain;
  bool wide = a->MaxAttrValueSize == 24 || (text.size() > 9 && a->UnsignedInt != 0);
  int64_t number = wide ? Read64(text) : Read32(text);
  a->AttrValue64 = source->UsingDerivedAttributes != 0 && text.size() > 9 ? Read64(text) : 0;
  if (number != 0 && number > a->AttrSpecSize && a->AttrSpecSize > 0) {
    ConsoleMessage(
        9, std::string(a->AttrName) + " " + text + " -> " + std::to_string(a->AttrSpecSize));
    number = a->AttrSpecSize;
  }
  if (a->AttrType == 'C') {
    if (number < 0) number = 0;
    if (number == std::numeric_limits<int32_t>::max() && text != "2147483647") {
      ROWS_DETAIL(value_trace, "Value <%s> Attribute <%s> exceeds %d maximum, re-assigning to 0\n",
                  text.c_str(), a->AttrName, std::numeric_limits<int32_t>::max());
      number = 0;
    }
  }
  double real = a->AttrScale > 0 ? RealValue(source, text, number) : 0;
  if (IsRateType(a->AttrType)) {
    xdpudp::LoadRateAttribute(source, a, a->AttrScale > 0 ? 0 : number, 0, real, nullptr);
    return;
  }
  if (a->AttrScale > 0) {
    QAVP_CalculateScaleValue(a, real);
    return;
  }
  if (a->MaxAttrValueSize == 24) {
    xdpudp::rows::StoreInteger(a, number);
  } else {
    // The low 32 bits: an unsigned maximum keeps values up to 4294967295.
    uint32_t raw = static_cast<uint32_t>(static_cast<uint64_t>(number));
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    memcpy(a->AttrValue, &raw, sizeof raw);
  }
}

void LoadShortNumber(SourceEntry* source, AttributeEntry* a, const std::string& text) {
  int64_t number = Read64(text);
  int64_t maximum = a->AttrSpecSize;
  uint64_t magnitude =
      number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  if (number != 0 && maximum > 0 && magnitude > static_cast<uint64_t>(maximum)) {
    int64_t held = number < 0 ? -maximum : maximum;
    ConsoleMessage(9, std::string(a->AttrName) + " " + text + " -> " + std::to_string(held));
    number = held;
  }
  if (a->AttrType == 'C' && number < 0) number = 0;
  if (a->AttrType == 'S' && (number < 0 || number > 1)) {
    ConsoleMessage(13, text);
    number = 0;
  }
  if (a->AttrScale > 0) {
    QAVP_CalculateScaleValue(a, RealValue(source, text, number));
    return;
  }
  xdpudp::rows::StoreInteger(a, number);
}

}  // namespace

void QAVP_LoadAttrBucket(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* a,
                         const char* text, int32_t size, int32_t* skipRow) {
  if (source == nullptr || a == nullptr) return;
  if (source->XMLparseWorkArea != nullptr) {
    if (QAVP_LoadXMLdata(anchor, source, a, &text, &size) == 0) return;
  } else if (text == nullptr || size <= 0) {
    ROWS_DETAIL(value_trace, "No input data provided for attribute <%s>\n", a->AttrName);
    return;
  }
  std::string_view received(text != nullptr ? text : "", size > 0 ? static_cast<size_t>(size) : 0);
  char type = a->AttrType;
  if (IsTextType(type)) {
    LoadText(source, a, received);
    return;
  }
  std::string_view trimmed = received;
  while (!trimmed.empty() && isspace(static_cast<unsigned char>(trimmed.front())))
    trimmed.remove_prefix(1);
  bool numeric = QAVP_IsNumericAttributeType(type) != 0;
  if (trimmed.empty() && (numeric || type == 'T')) {
    ROWS_DETAIL(value_trace,
                "Setting attribute <%s> type %c to 0, only contains white space characters\n",
                a->AttrName, type);
    size_t area = static_cast<size_t>(a->MaxAttrValueSize);
    memset(a->AttrValue, numeric ? 0 : '0', area);
    xdpudp::rows::ValueArea(a)[area] = '\0';
    a->ActualAttrValueSize = a->MaxAttrValueSize;
    return;
  }
  if (type == 'T') {
    LoadTime(source, a, received, trimmed);
    return;
  }
  if (!numeric) {
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    a->ActualAttrValueSize = 0;
    a->AttrValue64 = 0;
    return;
  }
  std::string value(trimmed);
  if (!NumericInput(source, a, &value, skipRow)) return;
  a->ActualAttrValueSize = a->MaxAttrValueSize;
  if (a->MaxAttrValueSize == 4 || a->MaxAttrValueSize == 24 || IsRateType(type))
    LoadWideNumber(source, a, value);
  else
    LoadShortNumber(source, a, value);
}
