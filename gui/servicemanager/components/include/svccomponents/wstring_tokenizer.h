// Wide-character text taken apart at a set of delimiter characters, optionally keeping
// delimiters inside double quotes, and the two text functions that go with it. A blank is
// the space character only.
#pragma once

#include <string>

namespace svccomponents {

class WStringTokenizer {
 public:
  WStringTokenizer(std::u16string text, std::u16string delimiters);

  // The text up to the next delimiter, trimmed of blanks; the rest starts after that
  // delimiter. Empty once nothing is left.
  std::u16string NextToken();
  // The same, where delimiters inside double quotes do not count (the quotes stay in the
  // token); token and rest are trimmed of blanks.
  std::u16string NextQuotedToken();
  const std::u16string& Remainder() const { return text_; }

 private:
  std::u16string text_;
  std::u16string delimiters_;
};

std::u16string TrimBlanks(const std::u16string& text);
// Trimmed; a leading double quote dropped, then the last double quote left made a blank
// (not trimmed again).
std::u16string StripQuotes(const std::u16string& text);

}  // namespace svccomponents
