// Blank trimming, token scanning and case helpers.
#include <cctype>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/framework.h"

char* Novem_CopyUnpad(char* target, char* source, int length) {
  size_t n = length > 0 ? static_cast<size_t>(length) : strlen(source);
  while (n > 0 && source[n - 1] == ' ') --n;
  if (target == nullptr) {
    source[n] = '\0';
    return source;
  }
  memmove(target, source, n);
  target[n] = '\0';
  return target;
}

char* Novem_GetToken(char* target, char* source, const char* delimiters) {
  size_t n = strcspn(source, delimiters);
  memmove(target, source, n);
  target[n] = '\0';
  if (source[n] == '\0') return nullptr;
  char* after = source + n;
  after += strspn(after, delimiters);
  return after;
}

char* Novem_NextTokenFromOption(char* target, char* position, const char* delimiters) {
  RAS1_DECLARE("QGN");
  // The delimiters plus the closing parenthesis; at most 18 delimiter characters count.
  char scan[20];
  size_t count = strnlen(delimiters, 18);
  memcpy(scan, delimiters, count);
  scan[count] = ')';
  scan[count + 1] = '\0';

  bool copied = false;
  char* p = position;
  for (;;) {
    if (*p == '\0') {
      RAS1_TRACE(RAS1_ERROR, "Invalid option string, no closing parenthesis found.");
      return nullptr;
    }
    if (*p == ')') return nullptr;
    if (memchr(scan, *p, count) != nullptr) {
      ++p;
      continue;
    }
    if (copied) return p;
    size_t n = strcspn(p, scan);
    memcpy(target, p, n);
    target[n] = '\0';
    copied = true;
    p += n;
  }
}

char* Novem_ConvertToLower(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* Novem_ConvertToUpper(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return text;
}

int Novem_CaseCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = toupper(static_cast<unsigned char>(*a));
    int cb = toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}
