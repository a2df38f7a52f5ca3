/*
 * Builds message text in a caller's StringBuffer. Attribute values and row cells go through one
 * escaping function, and a row asks for its room once, before its first tag, so a refused row
 * leaves no partial markup behind.
 */
#include "cpci_response.h"

#include <cstring>
#include <string>

#include "qfn/xml_text.h"

namespace cpci {

namespace {
constexpr unsigned kEscapes = qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlLineFeed;
// Room kept for a row's markup, and per value, when the buffer is sized before a row.
constexpr int64_t kRowRoom = 640;
constexpr int64_t kValueRoom = 18;
}  // namespace

void substituteEntries(gnxhost::StringBuffer& out, const char* text) {
  if (!text) return;
  // Most texts need no escaping and skip the temporary string.
  if (!std::strpbrk(text, "&'\"<>\n")) {
    out.append(text);
    return;
  }
  std::string escaped = qfn::XmlEscaped(text, kEscapes);
  out.append(escaped.data(), static_cast<int32_t>(escaped.size()));
}

void AppendAttribute(gnxhost::StringBuffer& out, const char* name, const char* value) {
  out.append(' ');
  out.append(name);
  out.append("=\"");
  substituteEntries(out, value);
  out.append('"');
}

bool AppendRow(gnxhost::StringBuffer& out, const char* const* values, int count, int32_t* wanted) {
  // The sum is 64-bit so long values cannot wrap it. With an empty buffer, one value of 300
  // characters asks for 640 + 300 + 18 = 958.
  int64_t size = out.length() + kRowRoom;
  for (int i = 0; i < count; ++i)
    if (values && values[i]) size += static_cast<int64_t>(std::strlen(values[i])) + kValueRoom;
  if (size > INT32_MAX - 1) {
    *wanted = INT32_MAX;
    return false;
  }
  *wanted = static_cast<int32_t>(size);
  out.ensureCapacity(*wanted);
  if (!out.getString()) return false;
  out.append("<in><al>");
  for (int i = 0; i < count; ++i) {
    out.append("<a v=\"");
    if (values && values[i]) substituteEntries(out, values[i]);
    out.append("\"/>");
  }
  out.append("</al></in>");
  return true;
}

}  // namespace cpci
