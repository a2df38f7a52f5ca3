// StringTokenizer: splits a QPL::String at runs of delimiter units, one token at a time.
// Without delimiters (the one-argument constructor) every test of a non-empty text throws,
// as searching an empty delimiter set does; callers give a set.
#pragma once

#include "qpl/string.h"

class StringTokenizer {
 public:
  explicit StringTokenizer(QPL::String text);
  StringTokenizer(QPL::String text, QPL::String delimiters);

  bool hasMoreTokens();
  int countTokens();
  // Throws QPL::IndexOutOfBoundsException when no token is left.
  QPL::String nextToken();

 private:
  bool isDelimiter(char16_t unit) const;
  int skipDelims(int from) const;
  int readToken(int from) const;

  QPL::String text_;
  QPL::String delimiters_;
  int position_ = 0;
};
