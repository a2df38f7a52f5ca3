// Text helpers and storage.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"

// Compares, splits, decodes and case-converts text in the caller's buffers, and hands out zeroed
// storage. No state is kept between calls: BSS1_Tokenize carries its position in the caller's
// cursor and remaining count. In BSS1_Match a length of 0 means up to the terminating null, and a
// null pointer sorts before text. Trace and TRACK match over 4 characters; over 5 the result is
// -1.
extern "C" int BSS1_Match(const char* keyword, const char* text, size_t length) {
  if (!keyword || !text) return keyword == text ? 0 : (keyword ? 1 : -1);
  for (size_t i = 0; length == 0 || i < length; ++i) {
    int a = std::tolower(static_cast<unsigned char>(keyword[i]));
    int b = std::tolower(static_cast<unsigned char>(text[i]));
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

// The cursor stops at the separator after the token and the next call skips it, so a run of
// separators gives no empty tokens: "ab  cd" gives ab, cd, then the return value 1.
extern "C" int BSS1_Tokenize(const char** cursor, size_t* remaining, const char** token,
                             size_t* length, const char* delimiters) {
  if (!cursor || !*cursor || !remaining) return 1;
  const char* separators = delimiters ? delimiters : " \t\r\n\f\v";
  // strchr also finds the terminating null of separators, so '\0' is ruled out first.
  auto is_separator = [&](char c) { return c != '\0' && std::strchr(separators, c) != nullptr; };
  const char* p = *cursor;
  size_t left = *remaining;
  while (left > 0 && is_separator(*p)) {
    ++p;
    --left;
  }
  if (left == 0 || *p == '\0') {
    *cursor = p;
    *remaining = 0;
    return 1;
  }
  const char* start = p;
  while (left > 0 && *p != '\0' && !is_separator(*p)) {
    ++p;
    --left;
  }
  if (token) *token = start;
  if (length) *length = static_cast<size_t>(p - start);
  *cursor = p;
  *remaining = left;
  return 0;
}

extern "C" int BSS1_Decode64(const char* text, size_t length, void* buffer, size_t size,
                             size_t* decoded) {
  if (!text || (!buffer && size)) return 1;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Padding only at the end, at most two characters, never a lone data character before it.
  size_t data = length;
  while (data > 0 && text[data - 1] == '=') --data;
  // Padding may be left out: TQ and TQ== both give one byte, TQ= is refused.
  if (length - data > 2 || (length - data > 0 && length % 4 != 0) || data % 4 == 1) return 1;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t written = 0;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < data; ++i) {
    int v = value_of(text[i]);
    if (v < 0) return 1;
    // For TQ, T is 19 and Q is 16: 19 * 64 + 16 = 1232 in 12 bits. The top 8 give the byte 77 and
    // the 4 left over are dropped.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (written >= size) return 1;
      out[written++] = static_cast<uint8_t>((bits >> count) & 0xFF);
    }
  }
  if (decoded) *decoded = written;
  return 0;
}

// Size 0 still asks for one byte, because calloc(1, 0) may return null, which the overload below
// reports as failure.
extern "C" void* BSS1_GetMem(size_t size) { return std::calloc(1, size ? size : 1); }

extern "C" void BSS1_FreeMem(void* address, size_t size) { std::free(address); }

int32_t BSS1_GetMem(size_t size, void** address, int32_t* reason) {
  void* storage = address ? BSS1_GetMem(size) : nullptr;
  if (address) *address = storage;
  if (reason) *reason = storage ? 0 : 12;
  return storage ? 0 : 1;
}

int32_t BSS1_GetAnyMem(size_t size, void** address, int32_t* reason) {
  return BSS1_GetMem(size, address, reason);
}

int32_t BSS1_FreeMem(void* address, size_t size, int32_t* reason) {
  if (reason) *reason = 0;
  BSS1_FreeMem(address, size);
  return 0;
}

namespace {
template <typename Convert>
void ConvertCase(char* text, size_t length, Convert convert) {
  if (!text) return;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up stay as they are, so UTF-8 sequences survive whatever the locale.
    if (c < 0x80) text[i] = static_cast<char>(convert(c));
  }
}
}  // namespace

extern "C" void BSS1_ToLower(char* text, size_t length) {
  ConvertCase(text, length, [](int c) { return std::tolower(c); });
}

extern "C" void BSS1_ToUpper(char* text, size_t length) {
  ConvertCase(text, length, [](int c) { return std::toupper(c); });
}
