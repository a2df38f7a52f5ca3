/*
 * Compares texts without regard to case and edits them in plain char buffers. Both comparisons go
 * through Upper, and the two editing routines allocate nothing, so the caller's buffers must be
 * writable and large enough.
 */
#include "qsoapstrings/string_routines.h"

#include <cctype>
#include <cstring>

namespace {

int Upper(const char* text, size_t at) {
  // toupper takes only values of unsigned char or EOF; a negative char has to be converted first.
  return std::toupper(static_cast<unsigned char>(text[at]));
}

}  // namespace

int WSQL_stricmp(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    const int difference = Upper(a, i) - Upper(b, i);
    // With no difference, a NUL in a is also a NUL in b, so one test ends both. For ab and abc the
    // third step gives 0 - 'C', which is negative.
    if (difference != 0 || a[i] == '\0') return difference;
  }
}

int WSQL_strnicmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int difference = Upper(a, i) - Upper(b, i);
    if (difference != 0 || a[i] == '\0') return difference;
  }
  return 0;
}

char* WSQL_copyTrimmed(char* target, char* text, size_t length) {
  if (text == nullptr) return target;
  if (length == 0) length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  if (target == nullptr) {
    text[length] = '\0';
    return text;
  }
  // memmove allows target and text to overlap.
  std::memmove(target, text, length);
  target[length] = '\0';
  return target;
}

int WSQL_cleanIdentifier(char* text) {
  if (text == nullptr) return 0;
  size_t kept = 0;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // kept never passes i, so writing in place does not overwrite a character still to be read.
    if (std::isalnum(c) || c == '_') text[kept++] = static_cast<char>(c);
  }
  text[kept] = '\0';
  size_t first = 0;
  while (first < kept && !std::isalpha(static_cast<unsigned char>(text[first]))) ++first;
  // The extra 1 moves the NUL too. 9Attr-Name is first reduced to 9AttrName (kept 9, first 1),
  // then 9 bytes move down. Without a letter only the NUL moves.
  std::memmove(text, text + first, kept - first + 1);
  return 0;
}
