// Delimiter texts, the end-delimiter cut and duplicate attributes.
#include "xdpudp/delimiters.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/release.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB delimiter_trace = {"delimiters", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

char* Single(char c) { return xdpudp::CopyText(std::string_view(&c, 1)); }

void Set(char** begin, char** end, int16_t* beginSize, int16_t* endSize, const char* b,
         const char* e) {
  *begin = b != nullptr ? xdpudp::CopyText(b) : nullptr;
  *end = e != nullptr ? xdpudp::CopyText(e) : nullptr;
  *beginSize = static_cast<int16_t>(b != nullptr ? strlen(b) : 0);
  *endSize = static_cast<int16_t>(e != nullptr ? strlen(e) : 0);
}

bool HexByte(std::string_view text, char* out) {
  if (text.size() < 3 || !xdpudp::StartsNoCase(text, "0x")) return false;
  std::string digits(text.substr(2));
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *out = static_cast<char>(strtoul(digits.c_str(), nullptr, 16) & 0xFF);
  return true;
}

// The UTF-8 characters of text: their byte offsets, and whether all decode; UTF-16 units
// are counted (a character past 0xFFFF takes two).
bool Utf8Units(std::string_view text, int* units, int* firstLength) {
  int32_t at = 0, length = static_cast<int32_t>(text.size());
  *units = 0;
  *firstLength = 0;
  while (at < length) {
    int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
    if (c < 0) return false;
    *units += c > 0xFFFF ? 2 : 1;
    if (start == 0) *firstLength = at;
  }
  return true;
}

bool IsAscii7(std::string_view text) {
  for (unsigned char c : text)
    if (c > 0x7F) return false;
  return true;
}

}  // namespace

int QAVP_CheckSetUnicodeDelimiter(char* value, int length, char** begin, char** end,
                                  int16_t* beginSize, int16_t* endSize) {
  if (value == nullptr || length < 3) return 0;
  std::string_view text(value, static_cast<size_t>(length));
  int units = 0, first = 0;
  if (!Utf8Units(text, &units, &first)) return 0;
  if (units == 1) {
    *begin = nullptr;
    *beginSize = 0;
    *end = xdpudp::CopyText(text);
    *endSize = static_cast<int16_t>(length);
    return 1;
  }
  int secondUnits = 0, secondFirst = 0;
  if (units == 2 && first < length &&
      Utf8Units(text.substr(static_cast<size_t>(first)), &secondUnits, &secondFirst) &&
      secondUnits == 1) {
    *begin = xdpudp::CopyText(text.substr(0, static_cast<size_t>(first)));
    *beginSize = static_cast<int16_t>(first);
    *end = xdpudp::CopyText(text.substr(static_cast<size_t>(first)));
    *endSize = static_cast<int16_t>(length - first);
    return 1;
  }
  return 0;
}

int QAVP_CheckSetDelimiterString(char* value, int length, char** delimiter, int16_t* size) {
  int units = 0, first = 0;
  if (value == nullptr || length <= 0 ||
      !Utf8Units(std::string_view(value, static_cast<size_t>(length)), &units, &first)) {
    MODEL_DETAIL(delimiter_trace, "*INFO: Attribute string conversion failed\n");
    return 0;
  }
  *delimiter = value;
  *size = static_cast<int16_t>(length);  // bytes: what the row parser steps over
  return 1;
}

char* QAVP_ExtractAttributeDelimiterValue(const char* text, int stringForm) {
  if (text == nullptr) return nullptr;
  std::string_view all(text);
  size_t equals = all.find('=');
  if (equals == std::string_view::npos) return nullptr;
  size_t open = all.find('\'');
  size_t blank = all.find(' ');
  size_t close = std::string_view::npos;
  if (open != std::string_view::npos) {
    std::string_view after = all.substr(open + 1);
    size_t keyword = std::string_view::npos;
    for (const char* k : {"DLMSTREND=", "DEFAULT="}) {
      for (size_t at = 0; at + strlen(k) <= after.size(); ++at)
        if (xdpudp::EqualNoCase(after.substr(at, strlen(k)), k)) {
          keyword = std::min(keyword, at);
          break;
        }
    }
    size_t last = keyword != std::string_view::npos ? after.substr(0, keyword).rfind('\'')
                                                    : std::string_view::npos;
    if (last == std::string_view::npos) last = after.rfind('\'');
    if (last != std::string_view::npos)
      close = open + 1 + last;
    else
      open = std::string_view::npos;  // a lone quote is no quote
  }
  size_t stop;
  if (blank != std::string_view::npos && !(close != std::string_view::npos && close > blank))
    stop = blank;
  else if (close != std::string_view::npos)
    stop = close + 1;
  else
    stop = all.size();
  std::string value(all.substr(equals + 1, stop > equals ? stop - equals - 1 : 0));
  bool quoted = !value.empty() && value.front() == '\'';
  if (quoted) value.erase(0, 1);
  if (size_t last = value.rfind('\''); quoted && last != std::string::npos) value.resize(last);
  if (stringForm == 0 && value.size() >= 3 && IsAscii7(value)) {
    char byte = 0;
    if (HexByte(value, &byte)) {
      value.assign(1, byte);
    } else if (xdpudp::StartsNoCase(value, "NEWLINE")) {
      value = "\n";
    } else if (xdpudp::StartsNoCase(value, "NONE")) {
      value.clear();
    } else if (xdpudp::StartsNoCase(value, "TAB")) {
      value = "\t";
    } else {
      MODEL_ERROR(delimiter_trace, "*****Error: delimiter specification <%s> is invalid\n",
                  value.c_str());
      std::string shown =
          equals + 1 < all.size() ? std::string(all.substr(equals, stop - equals)) : value;
      QAVP_DisplayValidationMessage(82, shown.c_str());
      return nullptr;
    }
  }
  if (!quoted && value == "\\n") value = "\n";
  if (!quoted && value == "\\t") value = "\t";
  char* copy = xdpudp::CopyText(value);
  return copy;
}

void QAVP_CheckAttributeDelimiter(const char* delimiterText, char** begin, char** end,
                                  int16_t* beginSize, int16_t* endSize) {
  if (delimiterText == nullptr) return Set(begin, end, beginSize, endSize, nullptr, " ");
  std::string text = delimiterText;
  std::string written = delimiterText;
  if (!text.empty() && text[0] == '\'') text.erase(0, 1);
  size_t keyword = std::string::npos;
  for (size_t at = 0; at + 10 <= text.size(); ++at)
    if (xdpudp::EqualNoCase(std::string_view(text).substr(at, 10), "DLMSTREND=")) {
      keyword = at;
      break;
    }
  size_t close =
      keyword != std::string::npos ? text.substr(0, keyword).rfind('\'') : text.rfind('\'');
  if (close != std::string::npos) text.resize(close);
  if (text.empty()) return Set(begin, end, beginSize, endSize, nullptr, " ");
  if (text.size() == 1) return Set(begin, end, beginSize, endSize, nullptr, text.c_str());
  if (text.size() == 2) {
    std::string b(1, text[0]), e(1, text[1]);
    return Set(begin, end, beginSize, endSize, b.c_str(), e.c_str());
  }
  char byte = 0;
  if (HexByte(text, &byte)) {
    std::string e(1, byte);
    return Set(begin, end, beginSize, endSize, nullptr, e.c_str());
  }
  std::string upper = text;
  for (char& c : upper) c = xdpudp::UpperAscii(c);
  if (upper.starts_with("NONE")) {
    *begin = *end = nullptr;
    *beginSize = *endSize = 0;
    return;
  }
  if (upper.starts_with("TAB")) return Set(begin, end, beginSize, endSize, nullptr, "\t");
  if (upper.starts_with("NEWLINE")) return Set(begin, end, beginSize, endSize, nullptr, "\n");
  if (QAVP_CheckSetUnicodeDelimiter(text.data(), static_cast<int>(text.size()), begin, end,
                                    beginSize, endSize) != 0)
    return;
  size_t q1 = text.find('\''), q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
  if (q1 == 0 && q2 != std::string::npos && q2 > 1) {
    std::string inner = text.substr(1, q2 - 1);
    if (inner.size() == 1)
      Set(begin, end, beginSize, endSize, nullptr, inner.c_str());
    else
      Set(begin, end, beginSize, endSize, std::string(1, inner[0]).c_str(),
          std::string(1, inner[1]).c_str());
  } else {
    Set(begin, end, beginSize, endSize, nullptr, " ");
  }
  size_t w1 = written.find('\'');
  if (w1 != std::string::npos && written.size() > 1 &&
      written.find('\'', w1 + 1) != std::string::npos) {
    MODEL_ERROR(delimiter_trace, "*** Delimiter specification <%s> is invalid\n", written.c_str());
    QAVP_DisplayValidationMessage(82, written.c_str());
  } else {
    MODEL_ERROR(
        delimiter_trace,
        "*** Missing or incorrect delimiter quotes in <%s>, using delimiter begin <%s> end <%s>\n",
        written.c_str(), *begin != nullptr ? *begin : "", *end != nullptr ? *end : "");
    QAVP_DisplayValidationMessage(52, *end != nullptr && strcmp(*end, " ") == 0 ? "space" : *end);
  }
}

int QAVP_ApplyAttributeEndDelimiter(AttributeEntry* attribute) {
  if (attribute == nullptr || attribute->AttrDelimiterEndSize <= 0 ||
      attribute->AttrDelimiterEnd == nullptr)
    return 1;
  if (attribute->AttrDelimiterEndSize == 1 && attribute->AttrDelimiterEnd[0] == ' ' &&
      attribute->AttrDelimiterOverride == 0)
    return 1;
  int length = std::min(attribute->ActualAttrValueSize, attribute->MaxAttrValueSize);
  if (length <= 0) return 1;
  std::string_view value(attribute->AttrValue, static_cast<size_t>(length));
  size_t at = value.find(std::string_view(attribute->AttrDelimiterEnd,
                                          static_cast<size_t>(attribute->AttrDelimiterEndSize)));
  if (at != std::string_view::npos) {
    attribute->AttrValue[at] = '\0';
    attribute->ActualAttrValueSize = static_cast<int32_t>(at);
  }
  return 1;
}

void QAVP_CheckDuplicateAttributes(ApplicationEntry* application) {
  if (application == nullptr) return;
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      xdpudp::LockHold hold(&source->SourceAttrLock);
      for (AttributeEntry* earlier = source->pATR; earlier != nullptr; earlier = earlier->pNext) {
        int renamed = 1;
        std::string name = earlier->AttrName;
        for (AttributeEntry** link = &earlier->pNext; *link != nullptr;) {
          AttributeEntry* later = *link;
          if (name != later->AttrName) {
            link = &later->pNext;
            continue;
          }
          if (later->AttrType == earlier->AttrType) {
            MODEL_ERROR(delimiter_trace,
                        "Warning: Deleting duplicate attribute <%s> from table <%s>\n",
                        later->AttrName, table->TableName);
            QAVP_DisplayValidationMessage(15, later->AttrName);
            *link = later->pNext;
            later->pNext = nullptr;
            QAVP_FreeAttributeEntry(later);
            continue;
          }
          std::string number = std::to_string(++renamed);
          std::string fresh = name;
          size_t room = QAVP_ATTR_NAME_SIZE - 1;
          if (fresh.size() + number.size() > room) fresh.resize(room - number.size());
          fresh += number;
          memset(later->AttrName, 0, sizeof later->AttrName);
          memcpy(later->AttrName, fresh.data(), fresh.size());
          QAVP_DisplayValidationMessage(16, later->AttrName);
          link = &later->pNext;
        }
      }
    }
  }
}
