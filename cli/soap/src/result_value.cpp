#include "qsoap/result_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qclcore/statement.h"
#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qsoap/catalog.h"

namespace wsql {

namespace {

int BaseType(int type) { return type > 383 ? type & ~1 : type; }

// The five XML characters and the control characters but tab and line feed; for the types
// other than the wide ones also every byte from 128 up. A carriage return in plain text
// would read back as a line feed; the sections write it as a character reference.
bool NeedsCdata(std::string_view text, bool wide) {
  for (unsigned char c : text) {
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') return true;
    if (c < 0x20 && c != '\t' && c != '\n') return true;
    if (!wide && c >= 0x80) return true;
  }
  return false;
}

std::string_view Trimmed(const unsigned char* data, uint32_t length) {
  std::string_view text(reinterpret_cast<const char*>(data), length);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void AppendEscaped(std::string_view text, std::string* out) {
  *out += qfn::XmlEscaped(text, qfn::kXmlQuote | qfn::kXmlApostrophe);
}

// Plain, or as CDATA sections when it would break the document ("]]>" split across two).
void AppendText(std::string_view text, bool wide, std::string* out) {
  if (NeedsCdata(text, wide))
    *out += qcl::CdataSection(text);
  else
    out->append(text);
}

bool Numbered(int type) { return type == 500 || type == 2 || type == 496 || type == 1006; }

}  // namespace

int32_t IntegerValue(const unsigned char* data, uint32_t length) {
  switch (length) {
    case 1:
      return static_cast<int8_t>(data[0]);
    case 2: {
      int16_t value;
      std::memcpy(&value, data, 2);
      return value;
    }
    case 4: {
      int32_t value;
      std::memcpy(&value, data, 4);
      return value;
    }
    default:
      return 0;
  }
}

void WriteColumnValue(const WSQL_Column& column, int type, const unsigned char* data,
                      uint32_t length, uint32_t maxLength, std::string* out) {
  RAS1_DECLARE("QOP");
  const int base = BaseType(type);
  const char* attribute =
      column.getAttributeName() != nullptr ? column.getAttributeName() : column.getName();
  out->append("<").append(attribute);
  if (Numbered(base)) out->append(" dt=\"number\"");
  out->append(">");
  const bool hasEnumeration = column.getEnumerationList() != nullptr;
  switch (base) {
    case 1008: {
      if (length < 5) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(IntegerValue(data, length)));
        AppendEscaped(hasEnumeration ? column.GetEnumeration(hex) : hex, out);
      } else {
        AppendEscaped(std::string_view(reinterpret_cast<const char*>(data), length), out);
      }
      break;
    }
    case 496:
    case 500: {
      const int32_t value = IntegerValue(data, length);
      char number[64];
      if (column.getScale() > 0) {
        std::snprintf(number, sizeof number, "%.*lf", column.getScale(),
                      value / std::pow(10.0, column.getScale()));
        AppendEscaped(number, out);
      } else {
        std::snprintf(number, sizeof number, "%d", value);
        AppendEscaped(hasEnumeration ? column.GetEnumeration(number) : number, out);
      }
      break;
    }
    case 448:
    case 1018:
      if (length > maxLength) {
        RAS1_TRACE(RAS1_ERROR,
                   base == 448 ? "Invalid Length - %d  Max Length - %d  New Length - 0"
                               : "Invalid Length - %d  Max Length - %d New Length - 0",
                   static_cast<int>(length), static_cast<int>(maxLength));
        break;
      }
      if (base == 1018) {
        AppendText(Trimmed(data, length), true, out);
        break;
      }
      [[fallthrough]];
    default: {
      if (base == 1022) {
        AppendText(Trimmed(data, length), true, out);
        break;
      }
      const std::string_view text =
          Trimmed(data, std::min(length, maxLength > 0 ? maxLength : length));
      if (hasEnumeration)
        AppendText(column.GetEnumeration(std::string(text).c_str()), false, out);
      else
        AppendText(text, false, out);
    }
  }
  out->append("</").append(attribute).append(">\n");
}

}  // namespace wsql
