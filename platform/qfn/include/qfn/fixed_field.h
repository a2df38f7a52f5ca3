// Copies into fixed-size fields of records and wire blocks. The field's size comes from its
// type, so a copy can never pass its end; what is cut is reported, never silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qfn {

// What is left of a field after the text: NUL bytes (C strings, the usual case) or blanks
// (blank-padded columns without terminator).
enum class Pad : char { kNul = '\0', kBlank = ' ' };

// Copies text into a field of n bytes. With Pad::kNul the last byte is always NUL, so at
// most n - 1 bytes of text fit; with Pad::kBlank all n bytes may hold text. The rest of
// the field is padded. Returns false when the text had to be cut.
inline bool CopyToField(char* field, size_t n, std::string_view text, Pad pad = Pad::kNul) {
  if (n == 0) return text.empty();
  size_t room = pad == Pad::kNul ? n - 1 : n;
  size_t take = text.size() < room ? text.size() : room;
  if (take) std::memcpy(field, text.data(), take);
  std::memset(field + take, static_cast<char>(pad), n - take);
  return take == text.size();
}

template <size_t N>
inline bool CopyToField(char (&field)[N], std::string_view text, Pad pad = Pad::kNul) {
  return CopyToField(field, N, text, pad);
}

template <size_t N>
inline bool CopyToField(unsigned char (&field)[N], std::string_view text, Pad pad = Pad::kNul) {
  return CopyToField(reinterpret_cast<char*>(field), N, text, pad);
}

// The text of a field: up to its first NUL, never past its end (a full field has none).
inline std::string_view FieldText(const char* field, size_t n) {
  const void* nul = std::memchr(field, '\0', n);
  return std::string_view(field, nul ? static_cast<const char*>(nul) - field : n);
}

template <size_t N>
inline std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// A blank-padded field without its trailing blanks (and NULs).
inline std::string_view FieldTextTrimmed(const char* field, size_t n) {
  std::string_view text = FieldText(field, n);
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// A blank-padded name field cut at its first blank (or NUL): a name with an inner blank
// keeps only its first word, a name of the field's full width stands whole.
inline std::string_view FieldTextToBlank(const char* field, size_t n) {
  size_t length = 0;
  while (length < n && field[length] != ' ' && field[length] != '\0') ++length;
  return std::string_view(field, length);
}

// A number written in n decimal digits. The value is that of the leading digits (after
// leading blanks, as a reader of such fields has always taken it); true only when all n
// bytes are digits.
inline bool ReadDecimalField(const char* field, size_t n, int64_t* value) {
  size_t at = 0;
  while (at < n && field[at] == ' ') ++at;
  int64_t number = 0;
  bool all = at == 0 && n > 0;
  for (; at < n; ++at) {
    if (field[at] < '0' || field[at] > '9') {
      all = false;
      break;
    }
    number = number * 10 + (field[at] - '0');
  }
  if (value) *value = number;
  return all;
}

// Writes value as n decimal digits with leading zeros; a value of more digits keeps its
// n lowest ones, so the field never grows.
inline void WriteDecimalField(char* field, size_t n, uint64_t value) {
  for (size_t at = n; at > 0; --at) {
    field[at - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace qfn
