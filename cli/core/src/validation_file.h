// Reading a command's validation file, and the pattern check that its options use.
#pragma once

#include <unicode/regex.h>

#include <memory>
#include <string>

#include "qclcore/xml_document.h"

namespace qcl {

// The parsed file of the command (already lower case) in *document: 0; 9 when it is
// missing (so is a file for a command name that is not a plain name, or one outside the
// directory QCLFILEPATH names); 8 when it is empty. A file that does not parse gives 0
// with a document without elements.
int ReadValidationFile(const std::string& command, std::unique_ptr<QOP_XML>* document);

// A pattern of a validation file, compiled once with "+" after it and no flags; one
// that does not compile (traced) matches nothing.
class CompiledPattern {
 public:
  explicit CompiledPattern(const std::string& pattern);
  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;
  // Whether the whole value matches.
  bool Matches(const std::string& value) const;

 private:
  std::string text_;
  std::unique_ptr<icu::RegexPattern> compiled_;
};

bool MatchesPattern(const std::string& pattern, const std::string& value);

// The ValidationRegExp of option in the command's validation file, compiled once for the
// many values a caller checks: 0, or 9 (no file, no such option), 8 (an empty file).
int OptionPattern(const char* command, const char* option,
                  std::unique_ptr<CompiledPattern>* pattern);

}  // namespace qcl
