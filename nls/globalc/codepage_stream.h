// Character-at-a-time reading and writing of text in a GlobalC code page or
// in Unicode (UTF-16 in the machine's byte order), as the translation needs.
#pragma once

#include <cstdint>

#include "globalc/globalc.h"

namespace qlc {

enum class PageKind { kUnicode, kSingleByte, kMultiByte, kShiftSensitive };

struct Page {
  PageKind kind = PageKind::kUnicode;
  const GCObject* object = nullptr;  // null for Unicode
  uint8_t blank = 0x20;              // first byte of U+0020 in the page
};

// Reads characters from a source; each call starts in single-byte mode.
class SourceReader {
 public:
  SourceReader(const Page& page, const uint8_t* text, int32_t length)
      : page_(page), text_(text), length_(length) {}

  // The next character as one UTF-16 unit; false at the end of the source or
  // at an incomplete last character.
  bool next(uint16_t& unit);
  // Whether the character just read is the page's blank.
  bool lastWasBlank() const { return lastBlank_; }

  int32_t position() const { return position_; }
  struct Mark {
    int32_t position;
    bool doubleByte;
  };
  Mark mark() const { return {position_, doubleByte_}; }
  void reset(const Mark& m) {
    position_ = m.position;
    doubleByte_ = m.doubleByte;
  }

 private:
  const Page& page_;
  const uint8_t* text_;
  int32_t length_;
  int32_t position_ = 0;
  bool doubleByte_ = false;
  bool lastBlank_ = false;
};

// The bytes of one target character, with the shift byte that must precede it.
struct TargetCharacter {
  uint8_t bytes[4];
  int count = 0;
  uint8_t shift = 0;  // 0 when none is needed
};

TargetCharacter encodeFor(const Page& page, uint16_t unit, bool targetDoubleByte);

}  // namespace qlc
