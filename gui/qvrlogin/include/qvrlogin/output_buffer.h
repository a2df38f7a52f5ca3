// The output pane's text while a run builds it: at most 131072 bytes of UTF-16 with its
// terminator. Text past that is dropped and one line says the report was truncated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvrlogin {

inline constexpr size_t kOutputBufferBytes = 131072;
inline constexpr std::u16string_view kTruncatedLine =
    u"\r\n*** The report was truncated here. ***\r\n";

class OutputBuffer {
 public:
  // UTF-8 text; appended whole, or cut and closed by the truncation line when it would
  // not fit, after which nothing more is taken.
  void Append(std::string_view text);
  const std::u16string& Text() const { return text_; }
  size_t BytesUsed() const { return (text_.size() + 1) * sizeof(char16_t); }
  bool Truncated() const { return truncated_; }
  // Empties the buffer after a display.
  void Clear();

 private:
  std::u16string text_;
  bool truncated_ = false;
};

}  // namespace qvrlogin
