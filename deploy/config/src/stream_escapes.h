// The escape rules of the configuration stream, shared by its writer and parser.
#pragma once

#include "qpl/string.h"

namespace QPL::stream {

inline constexpr char16_t kEscape = u'\\';
// What the writer escapes in names, keys, values and identifiers.
inline const char16_t kSpecials[] = u"[]{}=\\";
// Section names also escape the colon that separates them from their identifier.
inline const char16_t kSectionNameSpecials[] = u"[]{}=\\:";

// Appends the units of a 0-terminated text: a literal, without a String made for it.
inline void AppendUnits(String& out, const char16_t* units) {
  for (; *units; ++units) out.append(*units);
}

// Appends text with each unit of specials preceded by the escape (String::insertEscapes
// of a copy, without the copy).
inline void AppendEscaped(String& out, const String& text, const char16_t* specials = kSpecials) {
  const char16_t* data = text.getData();
  for (unsigned int i = 0; i < text.length(); ++i) {
    for (const char16_t* special = specials; *special; ++special) {
      if (*special == data[i]) {
        out.append(kEscape);
        break;
      }
    }
    out.append(data[i]);
  }
}

// Is the unit at i escaped, that is preceded by an odd run of escapes?
inline bool IsEscaped(const String& text, unsigned int i) {
  unsigned int run = 0;
  while (i > run && text.getData()[i - run - 1] == kEscape) ++run;
  return run % 2 == 1;
}

// The first unescaped c at or after pos, or NPOS (also when pos is past the text).
inline unsigned int FindUnescaped(const String& text, char16_t c, unsigned int pos) {
  for (unsigned int i = pos; i < text.length(); ++i)
    if (text.getData()[i] == c && !IsEscaped(text, i)) return i;
  return String::NPOS;
}

// A read text: trimmed, unescaped, and trimmed again, so that what is read never carries
// white space at its ends (an escaped blank at an end included) and reads back the same.
inline String Unescaped(const String& raw) {
  String text(raw);
  text.trim().removeEscapes(kEscape).trim();
  return text;
}

// Unescaped(text.substr(begin, end - begin)), without the three copies it makes: the
// range trimmed, its escapes removed (a lone escape at its end stands for nothing), the
// result trimmed again.
inline String UnescapedRange(const String& text, unsigned int begin, unsigned int end) {
  const char16_t* data = text.getData();
  while (begin < end && String::isWhiteSpace(data[begin])) ++begin;
  while (end > begin && String::isWhiteSpace(data[end - 1])) --end;
  String unescaped;
  for (unsigned int i = begin; i < end; ++i) {
    if (data[i] == kEscape) {
      if (i + 1 == end) break;
      ++i;
    }
    unescaped.append(data[i]);
  }
  unescaped.trim();
  return unescaped;
}

}  // namespace QPL::stream
