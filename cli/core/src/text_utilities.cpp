// trimTheString, convertSpecialChars and escapeDoubleQuotes.
#include "qclcore/text_utilities.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void Replace(char** text, const std::string& with) {
  char* copy = static_cast<char*>(std::malloc(with.size() + 1));
  if (copy == nullptr) return;  // the old text stays
  std::memcpy(copy, with.c_str(), with.size() + 1);
  std::free(*text);
  *text = copy;
}

}  // namespace

void trimTheString(char** text) {
  if (text == nullptr || *text == nullptr) return;
  while (IsWhite(**text)) ++*text;
  size_t length = std::strlen(*text);
  while (length > 0 && IsWhite((*text)[length - 1])) --length;
  (*text)[length] = '\0';
}

void convertSpecialChars(char** text, int quoteMode) {
  if (text == nullptr || *text == nullptr) return;
  std::string out;
  for (const char* c = *text; *c != '\0'; ++c) {
    switch (*c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        if (quoteMode == 0)
          out += "&quot;&quot;";
        else if (quoteMode == 1)
          out += "&quot;";
        break;
      default:
        out += *c;
    }
  }
  Replace(text, out);
}

void escapeDoubleQuotes(char** text, int flag) {
  if (text == nullptr || *text == nullptr) return;
  std::string out;
  for (const char* c = *text; *c != '\0'; ++c) {
    out += *c;
    if (*c == '"' && flag == 0) out += '"';
  }
  Replace(text, out);
}
