/*
 * Turns text into XML-escaped text, one char at a time. XmlEscaped reserves the input's size and
 * passes its string to AppendXmlEscaped, which asks XmlReference about each char and copies the
 * char itself when the answer is empty. Ampersand and both angle brackets are replaced whatever
 * the escapes bits say; quotes, control characters and line feeds depend on them.
 */
#include "qfn/xml_text.h"

namespace qfn {
namespace {

constexpr std::string_view kControlReferences[32] = {
    "&#0;",  "&#1;",  "&#2;",  "&#3;",  "&#4;",  "&#5;",  "&#6;",  "&#7;",
    "&#8;",  "&#9;",  "&#10;", "&#11;", "&#12;", "&#13;", "&#14;", "&#15;",
    "&#16;", "&#17;", "&#18;", "&#19;", "&#20;", "&#21;", "&#22;", "&#23;",
    "&#24;", "&#25;", "&#26;", "&#27;", "&#28;", "&#29;", "&#30;", "&#31;"};

}  // namespace

std::string_view XmlReference(char c, unsigned escapes) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return (escapes & kXmlQuote) ? "&quot;" : "";
    case '\'':
      return (escapes & kXmlApostrophe) ? "&apos;" : "";
    default:
      break;
  }
  // Where char is signed, bytes from 0x80 up are negative and would pass the test below 32, then
  // index before the table.
  const auto octet = static_cast<unsigned char>(c);
  if (octet < 32 && (escapes & kXmlControls)) return kControlReferences[octet];
  // A line feed gets here only with kXmlControls off, as the line above already covers octet 10.
  if (c == '\n' && (escapes & kXmlLineFeed)) return kControlReferences['\n'];
  return {};
}

void AppendXmlEscaped(std::string& out, std::string_view text, unsigned escapes) {
  for (char c : text) {
    std::string_view reference = XmlReference(c, escapes);
    if (reference.empty())
      out += c;
    else
      out += reference;
  }
}

std::string XmlEscaped(std::string_view text, unsigned escapes) {
  std::string out;
  out.reserve(text.size());
  AppendXmlEscaped(out, text, escapes);
  return out;
}

}  // namespace qfn
