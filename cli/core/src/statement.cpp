#include "qclcore/statement.h"

#include "qfn/safety.h"
#include "qfn/utf8.h"
#include "qfn/xml_text.h"

namespace qcl {

std::optional<std::string> HubLiteral(std::string_view value, bool inCdata) {
  std::optional<std::string> literal = qfn::SqlLiteral(value);
  if (!literal || inCdata) return literal;
  return qfn::XmlEscaped(*literal, 0);
}

std::optional<std::string> HubText(std::string_view value, bool inCdata) {
  if (!qfn::IsValidUtf8(value)) return std::nullopt;
  std::string text = "\"";
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return std::nullopt;
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  if (inCdata) return text;
  return qfn::XmlEscaped(text, 0);
}

std::optional<std::string> LikeText(std::string_view text) {
  if (text.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::string CdataSection(std::string_view text) {
  std::string out = "<![CDATA[";
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r') {
      // A parser reads a carriage return inside a section as a line feed.
      out += "]]>&#13;<![CDATA[";
    } else if (c == '>' && at >= 2 && text.substr(at - 2, 2) == "]]") {
      // "]]" closes this section, ">" opens the next.
      out += "]]><![CDATA[>";
    } else {
      out += c;
    }
  }
  out += "]]>";
  return out;
}

}  // namespace qcl
