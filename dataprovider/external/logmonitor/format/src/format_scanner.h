// The scanner of the format language: longest match over the whole file text, with three
// start conditions and the scan mode that ties tokens to the lines of a block.
#pragma once

#include <cstdint>
#include <string_view>

namespace gnxhost {

// Token codes; a single character that is a token of its own is its character code.
namespace token {
inline constexpr int kEndOfFile = 0;
inline constexpr int kWord = 258;
inline constexpr int kVariable = 259;
inline constexpr int kBlank = 260;
inline constexpr int kQuotedString = 261;
inline constexpr int kEndOfLine = 263;
inline constexpr int kFormat = 264;
inline constexpr int kEnd = 265;
inline constexpr int kFollows = 266;
inline constexpr int kPrintf = 267;
inline constexpr int kDefault = 268;
inline constexpr int kLabel = 269;
inline constexpr int kFilename = 270;
}  // namespace token

// Scan modes: outside a block, the FORMAT line, the expression line; 3 and more are the
// slot lines.
namespace scan_mode {
inline constexpr int32_t kOutside = 0;
inline constexpr int32_t kFormatLine = 1;
inline constexpr int32_t kExpressionLine = 2;
}  // namespace scan_mode

class FormatScanner {
 public:
  enum class Condition { kInitial, kExpression, kSlots };

  explicit FormatScanner(std::string_view text)
      : text_(text), has_nul_(text.find('\0') != std::string_view::npos) {}

  // The next token's code. Its text (when it carries one) becomes the token value;
  // tokens without text leave the value as it was.
  int Next();

  // The text of the token carrying text last scanned, at most 255 characters; a view
  // into the scanned text (or a constant), valid as long as that text.
  std::string_view value() const { return value_; }
  // The characters the last token was made of (for error reports).
  std::string_view matched() const { return matched_; }
  int32_t line() const { return line_; }
  int32_t mode() const { return mode_; }
  void setMode(int32_t mode) { mode_ = mode; }

 private:
  int Produce(int code, size_t length);
  int ProduceText(int code, size_t length, std::string_view text);
  size_t WordLength(size_t from) const;
  size_t VariableLength() const;
  size_t QuotedStringLength() const;
  bool LineComment();
  bool BlockComment();
  int KeywordOrWord();

  std::string_view text_;
  bool has_nul_;  // whether a token's text may have to end early
  size_t at_ = 0;
  std::string_view matched_;
  std::string_view value_;
  Condition condition_ = Condition::kInitial;
  int32_t mode_ = scan_mode::kOutside;
  int32_t line_ = 1;
};

}  // namespace gnxhost
