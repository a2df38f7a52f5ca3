/*
 * Cuts UTF-16 text into tokens from the front; text_ holds what is left, so both token methods can
 * be mixed. An empty token may come from two adjacent delimiters as well as from the end of the
 * text.
 */
#include "svccomponents/wstring_tokenizer.h"

#include <utility>

namespace svccomponents {

WStringTokenizer::WStringTokenizer(std::u16string text, std::u16string delimiters)
    : text_(std::move(text)), delimiters_(std::move(delimiters)) {}

std::u16string WStringTokenizer::NextToken() {
  if (text_.empty()) return std::u16string();
  size_t at = text_.find_first_of(delimiters_);
  std::u16string token;
  if (at == std::u16string::npos) {
    token = std::move(text_);
    text_.clear();
  } else {
    token = text_.substr(0, at);
    text_.erase(0, at + 1);
  }
  return TrimBlanks(token);
}

std::u16string WStringTokenizer::NextQuotedToken() {
  if (text_.empty()) return std::u16string();
  std::u16string token;
  bool quoted = false;
  size_t at = 0;
  for (; at < text_.size(); ++at) {
    char16_t c = text_[at];
    // Delimiters between quotes do not end the token, and the quotes stay in it. An unclosed quote
    // runs to the end of the text.
    if (!quoted && delimiters_.find(c) != std::u16string::npos) break;
    if (c == u'"') quoted = !quoted;
    token += c;
  }
  text_ = at < text_.size() ? TrimBlanks(text_.substr(at + 1)) : std::u16string();
  return TrimBlanks(token);
}

std::u16string TrimBlanks(const std::u16string& text) {
  size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return std::u16string();
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

std::u16string StripQuotes(const std::u16string& text) {
  if (text.empty()) return std::u16string();
  std::u16string stripped = TrimBlanks(text);
  if (!stripped.empty() && stripped[0] == u'"') stripped.erase(0, 1);
  size_t last = stripped.rfind(u'"');
  // The closing quote becomes a blank and is not removed, so a quoted "ab" comes back as "ab" with
  // one blank behind it.
  if (last != std::u16string::npos) stripped[last] = u' ';
  return stripped;
}

}  // namespace svccomponents
