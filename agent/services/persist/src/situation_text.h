// Small text helpers of the persisted situations: keyword values of the instruction
// text, comparisons of fixed-width fields and threshold entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace persist {

// The text after keyword up to the next ")" (or the end), cut to the field; false when
// the keyword does not occur.
inline bool KeywordValue(const char* text, const char* keyword, char* field, size_t size) {
  const char* at = strstr(text, keyword);
  if (at == nullptr) return false;
  at += strlen(keyword);
  size_t n = strcspn(at, ")");
  if (n > size - 1) n = size - 1;
  memcpy(field, at, n);
  field[n] = '\0';
  return true;
}

// Two fixed-width text fields compare equal up to their terminators (or their widths).
inline bool SameText(const char* a, size_t aSize, const char* b, size_t bSize) {
  size_t aLength = strnlen(a, aSize), bLength = strnlen(b, bSize);
  return aLength == bLength && memcmp(a, b, aLength) == 0;
}

// Appends one 78-byte threshold entry: operator (16-bit little-endian), column (12),
// value (64).
inline void AppendEntry(uint16_t oper, const char* column, const char* value,
                        std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(oper));
  out->push_back(static_cast<uint8_t>(oper >> 8));
  out->insert(out->end(), column, column + 12);
  out->insert(out->end(), value, value + 64);
}

// Threshold entries of the file in the form the array predicate takes: the operator in
// this host's order.
inline std::vector<uint8_t> HostEntries(const uint8_t* entries, size_t count) {
  std::vector<uint8_t> host(entries, entries + count * 78);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = host.data() + i * 78;
    uint16_t oper = static_cast<uint16_t>(e[0] | (e[1] << 8));
    memcpy(e, &oper, sizeof oper);
  }
  return host;
}

}  // namespace persist
