// The numbers of performance objects and counters by English name, read once from a
// host's performance registry ("Counter 009").
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace gnxhost {

class IndexDictionary {
 public:
  // Reads the table of the host (null: this machine); a table that cannot be read stays
  // empty, so every look-up then answers null.
  explicit IndexDictionary(const char16_t* host);
  // An empty dictionary, for fill.
  IndexDictionary() = default;

  // The numbers that carry the name, separated by single blanks ("230 232"), or null.
  const char* lookupIndexValue(const char* english_name) const;
  // Adds the pairs of a "Counter 009" value of chars wide characters: number, name, ...,
  // up to the first empty string or the end of the value.
  void fill(const char16_t* value, size_t chars);
  size_t size() const { return table_.size(); }

 private:
  std::unordered_map<std::string, std::string> table_;
};

}  // namespace gnxhost
