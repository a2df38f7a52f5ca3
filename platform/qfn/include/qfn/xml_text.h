// Character references for text written into XML and HTML pages: one table of what each
// kind of output escapes, so that every writer gives the same references.
#pragma once

#include <string>
#include <string_view>

namespace qfn {

// What a text escapes besides '&', '<' and '>', which are always escaped.
enum XmlEscapes : unsigned {
  kXmlQuote = 1,       // '"' as "&quot;"
  kXmlApostrophe = 2,  // '\'' as "&apos;"
  kXmlLineFeed = 4,    // a line feed as "&#10;"
  kXmlControls = 8,    // every octet below 32 as "&#N;", N in decimal
};

// The reference written for `c`, or an empty view when `c` is written as it is.
std::string_view XmlReference(char c, unsigned escapes);

// The text with every character replaced as XmlReference gives.
void AppendXmlEscaped(std::string& out, std::string_view text, unsigned escapes);
std::string XmlEscaped(std::string_view text, unsigned escapes);

}  // namespace qfn
