// StringTokenizer over QPL::String.
#include "qpl/string_tokenizer.h"

#include <utility>

StringTokenizer::StringTokenizer(QPL::String text) : text_(std::move(text)) {}

StringTokenizer::StringTokenizer(QPL::String text, QPL::String delimiters)
    : text_(std::move(text)), delimiters_(std::move(delimiters)) {}

bool StringTokenizer::isDelimiter(char16_t unit) const {
  return delimiters_.find(unit, 0u) != QPL::String::NPOS;
}

int StringTokenizer::skipDelims(int from) const {
  int end = static_cast<int>(text_.length());
  while (from < end && isDelimiter(text_[from])) ++from;
  return from;
}

int StringTokenizer::readToken(int from) const {
  int end = static_cast<int>(text_.length());
  while (from < end && !isDelimiter(text_[from])) ++from;
  return from;
}

bool StringTokenizer::hasMoreTokens() { return skipDelims(position_) < static_cast<int>(text_.length()); }

int StringTokenizer::countTokens() {
  int count = 0;
  int at = position_;
  for (;;) {
    int start = skipDelims(at);
    if (start >= static_cast<int>(text_.length())) return count;
    at = readToken(start);
    ++count;
  }
}

QPL::String StringTokenizer::nextToken() {
  int start = skipDelims(position_);
  int end = readToken(start);
  position_ = end;
  return text_.substr(static_cast<unsigned int>(start), static_cast<unsigned int>(end - start));
}
