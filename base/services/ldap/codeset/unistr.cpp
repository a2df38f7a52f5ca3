// String routines on zero-terminated arrays of 16-bit units, as the C library's byte-string ones.
#include <cstddef>
#include <cstdint>

#include "codeset/codeset_lib.h"

namespace qbscore {

namespace {

// Provides the familiar C string operations for 16-bit units, comparing them by plain value, so a
// surrogate pair counts as two units. The span functions test membership with in_set, and
// uni_strpbrk and uni_strtok are built on them. Callers supply destinations that are large enough.
bool in_set(uint16_t c, const uint16_t* set) {
  for (; *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

size_t uni_strlen(const uint16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Looks at no unit past the first n, so the array needs no terminator within them.
size_t uni_strnlen(const uint16_t* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

uint16_t* uni_strcpy(uint16_t* dst, const uint16_t* src) {
  size_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++]);
  return dst;
}

uint16_t* uni_strcat(uint16_t* dst, const uint16_t* src) {
  uni_strcpy(dst + uni_strlen(dst), src);
  return dst;
}

uint16_t* uni_strncat(uint16_t* dst, const uint16_t* src, size_t n) {
  uint16_t* end = dst + uni_strlen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) end[i] = src[i];
  // The terminator comes on top of the n units, so up to n + 1 are written after the old text.
  end[i] = 0;
  return dst;
}

uint16_t* uni_strncpy(uint16_t* dst, const uint16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Pads with zeros up to n; a source of n or more units leaves dst without a terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

int uni_strncmp(const uint16_t* a, const uint16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Both units widen to int, so the difference cannot overflow and 0xFFFF sorts above 1.
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) return 0;
  }
  return 0;
}

uint16_t* uni_strchr(const uint16_t* s, uint16_t c) {
  for (;; ++s) {
    // Testing for c before the end lets a search for 0 return the terminator.
    if (*s == c) return const_cast<uint16_t*>(s);
    if (*s == 0) return nullptr;
  }
}

uint16_t* uni_strrchr(const uint16_t* s, uint16_t c) {
  const uint16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<uint16_t*>(found);
  }
}

size_t uni_strspn(const uint16_t* s, const uint16_t* accept) {
  size_t n = 0;
  while (s[n] && in_set(s[n], accept)) ++n;
  return n;
}

size_t uni_strcspn(const uint16_t* s, const uint16_t* reject) {
  size_t n = 0;
  while (s[n] && !in_set(s[n], reject)) ++n;
  return n;
}

uint16_t* uni_strpbrk(const uint16_t* s, const uint16_t* accept) {
  s += uni_strcspn(s, accept);
  return *s ? const_cast<uint16_t*>(s) : nullptr;
}

uint16_t* uni_strstr(const uint16_t* s, const uint16_t* needle) {
  size_t n = uni_strlen(needle);
  if (n == 0) return const_cast<uint16_t*>(s);
  for (; *s; ++s) {
    // The comparison stops at the terminator of s, so a needle longer than the rest is not read
    // past it.
    if (uni_strncmp(s, needle, n) == 0) return const_cast<uint16_t*>(s);
  }
  return nullptr;
}

uint16_t* uni_strtok(uint16_t* s, const uint16_t* delim, uint16_t** saved) {
  if (s == nullptr) s = *saved;
  if (s == nullptr) return nullptr;
  // Skipping leading delimiters means runs yield no empty tokens: ",a,,b" split at commas gives
  // "a", then "b", then null.
  s += uni_strspn(s, delim);
  if (*s == 0) {
    *saved = nullptr;
    return nullptr;
  }
  uint16_t* end = s + uni_strcspn(s, delim);
  if (*end) {
    *end = 0;
    *saved = end + 1;
  } else {
    *saved = nullptr;
  }
  return s;
}

}  // namespace qbscore
