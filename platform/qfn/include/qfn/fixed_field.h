// Copies into fixed-size fields of records and wire blocks. The field's size comes from its
// type, so a copy can never pass its end; what is cut is reported, never silent.
#pragma once

#include <cstddef>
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

}  // namespace qfn
