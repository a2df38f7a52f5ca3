#include "ldp1_text.h"

#include <cstdio>
#include <cstring>

#include "qbs_trace.h"
#include "qbscore/lgn1.h"

namespace qbs::logon {

namespace {

std::string hex_escape(unsigned char c) {
  char text[4];
  std::snprintf(text, sizeof text, "\\%02x", c);
  return text;
}

std::string escape_filter_value(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0')
      out += hex_escape(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string escape_dn_value(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    const bool special = std::strchr("\"+,;<>\\=", c) != nullptr && c != '\0';
    const bool leading = i == 0 && (c == ' ' || c == '#');
    const bool trailing = i + 1 == value.size() && c == ' ';
    if (c == '\0')
      out += "\\00";
    else if (special || leading || trailing)
      out += std::string("\\") + static_cast<char>(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string fill_template(const std::string& text, const char* attribute, const char* value, Escape kind) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 'v' && value && *value) {
        out += kind == Escape::kFilter ? escape_filter_value(value) : escape_dn_value(value);
        ++i;
        continue;
      }
      if (text[i + 1] == 'a' && attribute && *attribute) {
        out += attribute;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace qbs::logon

extern "C" int32_t LDP1_CreateFilter(char* output, uint32_t size, const char* filter_template, void*, void*,
                                     const char* attribute, const char* value, void*) {
  if (!output || size == 0) return 4;
  const std::string filled =
      qbs::logon::fill_template(filter_template ? filter_template : "", attribute, value, qbs::logon::Escape::kFilter);
  if (filled.size() + 1 > size) {
    std::memcpy(output, filled.data(), size - 1);
    output[size - 1] = '\0';
    QBS_TRACE(qbs::kTraceFlow, "LDAP filter size limit exceeded\n");
    return 4;
  }
  std::memcpy(output, filled.c_str(), filled.size() + 1);
  return 0;
}
