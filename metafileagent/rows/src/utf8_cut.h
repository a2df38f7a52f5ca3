// UTF-8 text cut to a size without splitting a character, and stored as an attribute's
// value.
#pragma once

#include <cstring>
#include <string_view>

#include "xdpudp/model.h"

namespace xdpudp::rows {

// Bytes of the well-formed UTF-8 character at text[at], or 0 for an invalid sequence.
inline size_t Utf8SequenceLength(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

// The longest prefix of text of at most size bytes that ends at a character boundary
// (a continuation byte never starts the part left out).
inline std::string_view CutAtCharacter(std::string_view text, size_t size) {
  if (text.size() <= size) return text;
  size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The attribute's value becomes text, cut to its size; true when all of it fitted.
inline bool SetValueText(AttributeEntry* attribute, std::string_view text) {
  size_t size =
      attribute->MaxAttrValueSize > 0 ? static_cast<size_t>(attribute->MaxAttrValueSize) : 0;
  std::string_view kept = CutAtCharacter(text, size);
  memset(attribute->AttrValue, 0, size);
  if (!kept.empty()) memcpy(attribute->AttrValue, kept.data(), kept.size());
  attribute->ActualAttrValueSize = static_cast<int32_t>(kept.size());
  return kept.size() == text.size();
}

}  // namespace xdpudp::rows
