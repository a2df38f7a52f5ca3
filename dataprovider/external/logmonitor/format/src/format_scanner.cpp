#include "format_scanner.h"

#include <array>
#include <cstring>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {

constexpr size_t kMaxTokenText = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Characters that end a word (and may start no word), as a table: the scanner asks for
// every character of every word.
constexpr std::array<bool, 256> kEndsWord = [] {
  std::array<bool, 256> ends{};
  for (char c : std::string_view(" \t\v\f\r\n\"%(),")) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();

bool EndsWord(char c) { return kEndsWord[static_cast<unsigned char>(c)]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to the next double quote not taken by a backslash; 0 when the string is not closed.
size_t QuotedEnd(std::string_view text, size_t from) {
  for (size_t i = from + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

int FormatScanner::Produce(int code, size_t length) {
  matched_ = text_.substr(at_, length);
  at_ += length;
  return code;
}

int FormatScanner::ProduceText(int code, size_t length, std::string_view text) {
  Produce(code, length);
  // A NUL ends the text, as it ends every text the value is handed on as.
  if (has_nul_) text = text.substr(0, text.find('\0'));
  if (text.size() > kMaxTokenText) {
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kError, "Error found: token too long %.100s", std::string(text).c_str());
    value_ = "???";
  } else {
    value_ = text;
  }
  return code;
}

size_t FormatScanner::WordLength(size_t from) const {
  size_t end = from;
  while (end < text_.size() && !EndsWord(text_[end])) ++end;
  return end - from;
}

// A percent sign, digits and "s" (with an optional "+" or "*"), or "%t", "%n"; 0 when the
// text at hand is none of them.
size_t FormatScanner::VariableLength() const {
  std::string_view rest = text_.substr(at_);
  if (rest.size() < 2) return 0;
  if (rest[1] == 't' || rest[1] == 'n') return 2;
  size_t end = 1;
  while (end < rest.size() && IsDigit(rest[end])) ++end;
  if (end == rest.size() || rest[end] != 's') return 0;
  ++end;
  if (end < rest.size() && (rest[end] == '+' || rest[end] == '*')) ++end;
  return end;
}

size_t FormatScanner::QuotedStringLength() const {
  size_t end = QuotedEnd(text_, at_);
  return end == 0 ? 0 : end - at_;
}

// "//" and the rest of the line, newline included. Without a newline it is no comment.
bool FormatScanner::LineComment() {
  if (text_.compare(at_, 2, "//") != 0) return false;
  size_t newline = text_.find('\n', at_ + 2);
  if (newline == std::string_view::npos) return false;
  at_ = newline + 1;
  ++line_;
  return true;
}

// "/*" before a character that cannot continue a word, up to "*/" or the end of the file.
bool FormatScanner::BlockComment() {
  if (text_.compare(at_, 2, "/*") != 0 || at_ + 2 >= text_.size()) return false;
  char after = text_[at_ + 2];
  if (!EndsWord(after)) return false;
  size_t close = text_.find("*/", at_ + 2);
  size_t end = close == std::string_view::npos ? text_.size() : close + 2;
  for (size_t i = at_ + 2; i < end; ++i) line_ += text_[i] == '\n';
  at_ = end;
  return true;
}

// A keyword is one only as a whole word, in capitals only; a longer word wins.
int FormatScanner::KeywordOrWord() {
  size_t length = WordLength(at_);
  std::string_view word = text_.substr(at_, length);
  int keyword = 0;
  switch (word[0]) {  // one keyword at most per first letter
    case 'F':
      if (word == "FORMAT" && mode_ == scan_mode::kOutside) return Produce(token::kFormat, length);
      if (word == "FOLLOWS" && mode_ == scan_mode::kFormatLine)
        return Produce(token::kFollows, length);
      if (word == "FILENAME") keyword = token::kFilename;
      break;
    case 'E':
      if (word == "END") keyword = token::kEnd;
      break;
    case 'P':
      if (word == "PRINTF") keyword = token::kPrintf;
      break;
    case 'D':
      if (word == "DEFAULT") keyword = token::kDefault;
      break;
    case 'L':
      if (word == "LABEL") keyword = token::kLabel;
      break;
  }
  // The slot keywords are keywords on the slot lines only.
  if (keyword != 0 && condition_ == Condition::kSlots) {
    if (keyword == token::kEnd) condition_ = Condition::kInitial;
    return Produce(keyword, length);
  }
  return ProduceText(token::kWord, length, word);
}

int FormatScanner::Next() {
  while (at_ < text_.size()) {
    char c = text_[at_];
    if (c == '/' && (LineComment() || BlockComment())) continue;
    if (IsBlank(c)) {
      size_t end = at_;
      while (end < text_.size() && IsBlank(text_[end])) ++end;
      if (mode_ == scan_mode::kExpressionLine) return ProduceText(token::kBlank, end - at_, " ");
      at_ = end;
      continue;
    }
    if (c == '\n') {
      ++line_;
      if (mode_ == scan_mode::kOutside) {
        ++at_;
        continue;
      }
      if (mode_ == scan_mode::kFormatLine) condition_ = Condition::kExpression;
      if (mode_ == scan_mode::kExpressionLine) condition_ = Condition::kSlots;
      ++mode_;
      return Produce(token::kEndOfLine, 1);
    }
    if (!EndsWord(c)) return KeywordOrWord();
    if (c == '%' && condition_ == Condition::kExpression) {
      if (size_t length = VariableLength()) {
        return ProduceText(token::kVariable, length, text_.substr(at_, length));
      }
    }
    if (c == '"' && condition_ == Condition::kSlots) {
      if (size_t length = QuotedStringLength()) {
        return ProduceText(token::kQuotedString, length, text_.substr(at_, length));
      }
    }
    // Any other single character: on the expression line a word of its own, elsewhere
    // a token of its own.
    if (mode_ == scan_mode::kExpressionLine)
      return ProduceText(token::kWord, 1, text_.substr(at_, 1));
    return Produce(static_cast<unsigned char>(c), 1);
  }
  matched_ = std::string_view();
  return token::kEndOfFile;
}

}  // namespace gnxhost
