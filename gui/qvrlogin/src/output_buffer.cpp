#include "qvrlogin/output_buffer.h"

#include <unicode/unistr.h>

namespace qvrlogin {

namespace {

// UTF-16 units the buffer holds besides its terminator.
constexpr size_t kCapacity = kOutputBufferBytes / sizeof(char16_t) - 1;

}  // namespace

void OutputBuffer::Append(std::string_view text) {
  if (truncated_) return;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const std::u16string_view units(wide.getBuffer(), wide.length());
  if (text_.size() + units.size() <= kCapacity) {
    text_ += units;
    return;
  }
  // Keep room for the truncation line, and never split a surrogate pair.
  size_t room = kCapacity - kTruncatedLine.size();
  size_t keep = room > text_.size() ? std::min(units.size(), room - text_.size()) : 0;
  if (keep > 0 && keep < units.size() && (units[keep] & 0xFC00) == 0xDC00) --keep;
  if (text_.size() > room) text_.resize(room);
  text_ += units.substr(0, keep);
  text_ += kTruncatedLine;
  truncated_ = true;
}

void OutputBuffer::Clear() {
  std::u16string().swap(text_);
  truncated_ = false;
}

}  // namespace qvrlogin
