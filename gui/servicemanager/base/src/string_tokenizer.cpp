#include "svcbase/string_tokenizer.h"

#include <utility>

#include "qfn/safety.h"

namespace svcbase {

namespace {

void UpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

CStringTokenizer::CStringTokenizer(std::string text, std::string delimiters, bool keepCase)
    : text_(std::move(text)), delimiters_(std::move(delimiters)) {
  if (!keepCase) {
    UpperCase(text_);
    UpperCase(delimiters_);
  }
}

CStringTokenizer::~CStringTokenizer() { qfn::WipeSecret(&text_); }

std::string CStringTokenizer::NextToken() {
  std::size_t start = text_.find_first_not_of(delimiters_);
  if (start == std::string::npos) {
    text_.clear();
    return {};
  }
  std::size_t end = text_.find_first_of(delimiters_, start);
  if (end == std::string::npos) end = text_.size();
  std::string token = text_.substr(start, end - start);
  text_.erase(0, end);
  return token;
}

std::string CStringTokenizer::NextQuotedToken() {
  std::string saved = std::exchange(delimiters_, "\"");
  std::size_t start = text_.find_first_not_of('"');
  text_.erase(0, start == std::string::npos ? text_.size() : start);
  // Sized once, so that no grown-out copy of the value is freed behind the caller.
  std::size_t length = std::min(text_.find('"'), text_.size());
  std::string token;
  token.reserve(length + 1);
  token.append(text_, 0, length).push_back('"');
  text_.erase(0, std::min(token.size(), text_.size()));
  delimiters_ = std::move(saved);
  return token;
}

}  // namespace svcbase
