// A catalogue tree of one test case: QCLFILEPATH names it for the case's life, the ICU
// locale is the case's, and the console's code page is UTF-8 unless a case says other.
#pragma once

#include <functional>
#include <string>

namespace qcltest {

class CatalogueTree {
 public:
  explicit CatalogueTree(const std::string& locale = "en_US");
  ~CatalogueTree();
  CatalogueTree(const CatalogueTree&) = delete;
  CatalogueTree& operator=(const CatalogueTree&) = delete;

  // Writes <tree>/<locale>/<file>.
  void Write(const std::string& locale, const std::string& file, const std::string& text);
  // A catalogue of en_US holding the messages given as "<Message ...>...</Message>" text.
  void Messages(const std::string& file, const std::string& messages);
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// What the call wrote to standard output.
std::string Printed(const std::function<void()>& call);

// The standard output of a shell command.
std::string Output(const std::string& command);
// Whether a program the test needs is on PATH; a test fails without it.
bool Have(const std::string& program);

}  // namespace qcltest
