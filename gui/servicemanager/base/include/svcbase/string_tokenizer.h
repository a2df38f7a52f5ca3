// Splits a line at a set of delimiter characters; runs of delimiters collapse, so there
// are no empty fields. Every configuration line of the service manager is read with it.
#pragma once

#include <string>

namespace svcbase {

class CStringTokenizer {
 public:
  // Without keep case, text and delimiters are upper-cased (ASCII letters), so tokens come
  // back in upper case and letters match without regard to case.
  CStringTokenizer(std::string text, std::string delimiters, bool keepCase);
  // The text may be a deciphered secret: its storage goes back wiped.
  ~CStringTokenizer();
  CStringTokenizer(const CStringTokenizer&) = delete;
  CStringTokenizer& operator=(const CStringTokenizer&) = delete;

  // The next token; empty once the text is used up. The delimiter that ended it stays.
  std::string NextToken();
  // The rest of a double-quoted value whose opening quote ended the previous token, with
  // one closing quote always appended.
  std::string NextQuotedToken();
  const std::string& GetRemainder() const { return text_; }

 private:
  std::string text_;
  std::string delimiters_;
};

}  // namespace svcbase
