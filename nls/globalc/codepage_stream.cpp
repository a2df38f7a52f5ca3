/*
 * Turns source bytes into UTF-16 units one character at a time, and units back into the bytes of a
 * target page. The reader keeps its position and shift mode between calls, whereas the encoder
 * keeps nothing and must be told the target's current mode.
 */
#include "codepage_stream.h"

#include <cstring>

namespace qlc {

bool SourceReader::next(uint16_t& unit) {
  lastBlank_ = false;
  if (page_.kind == PageKind::kUnicode) {
    if (position_ + 2 > length_) return false;
    // Copied bytewise because the text need not be aligned for 16-bit access.
    std::memcpy(&unit, text_ + position_, 2);  // machine byte order
    position_ += 2;
    lastBlank_ = unit == 0x20;
    return true;
  }
  const GCCodepageData& d = *page_.object->data;
  if (position_ >= length_) return false;
  int32_t length = 1;
  switch (page_.kind) {
    case PageKind::kSingleByte:
      break;
    case PageKind::kMultiByte:
      // The lead byte alone decides the character's length.
      length = d.charLength[text_[position_]];
      break;
    default: {
      // One shift byte switches the mode; a second one in a row is read as
      // the start of a character.
      uint8_t b = text_[position_];
      if (b == d.enterByte || b == d.leaveByte) {
        doubleByte_ = b == d.enterByte;
        if (++position_ >= length_) return false;
      }
      length = doubleByte_ ? d.maxCharLength : 1;
      break;
    }
  }
  // A cut last character is not consumed, so the position stays at its first byte.
  if (position_ + length > length_) return false;
  const uint8_t* c = text_ + position_;
  unit = length == 1 ? d.singleByte[c[0]] : GCDecode(page_.object, c, length);
  lastBlank_ = length == 1 && c[0] == page_.blank && !doubleByte_;
  position_ += length;
  return true;
}

TargetCharacter encodeFor(const Page& page, uint16_t unit, bool targetDoubleByte) {
  TargetCharacter out;
  if (page.kind == PageKind::kUnicode) {
    std::memcpy(out.bytes, &unit, 2);
    out.count = 2;
    return out;
  }
  out.count = GCEncode(page.object, unit, out.bytes, sizeof out.bytes);
  if (page.kind == PageKind::kShiftSensitive) {
    const GCCodepageData& d = *page.object->data;
    // The shift byte is reported apart from the character bytes, and only when the character's
    // width differs from the current mode.
    if (out.count == 1 && targetDoubleByte) out.shift = d.leaveByte;
    if (out.count >= 2 && !targetDoubleByte) out.shift = d.enterByte;
  }
  return out;
}

}  // namespace qlc
