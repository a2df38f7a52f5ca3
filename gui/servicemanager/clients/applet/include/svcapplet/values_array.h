// The entries of an applet page's archive or version line, with the text of the line
// before and after them, so that the line can be rebuilt from changed entries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace svcapplet {

// Entries beyond this many are not taken from a line or added to a list, logged.
inline constexpr size_t kValuesCap = 4096;

class ValuesArray {
 public:
  // Fills the list from an archive or version line (null: nothing to parse); false, the
  // list empty, when the line has no "VALUE" with a quoted value.
  bool ParseLine(const std::string* line);
  // The sections with the entries joined by ", "; false and empty when a section is empty.
  bool GetAsLine(std::string* line) const;
  // The first entry at or after start equal to text (exactly or ignoring case), or -1.
  int Find(const std::string& text, int start, bool ignoreCase) const;
  bool Contains(const std::string& text) const { return Find(text, 0, true) >= 0; }

  // False, logged, when the list is full.
  bool Add(std::string entry);
  bool Insert(size_t at, std::string entry);
  // Cuts surplus entries or adds empty ones.
  void Resize(size_t size) { entries_.resize(size < kValuesCap ? size : kValuesCap); }

  size_t size() const { return entries_.size(); }
  std::string& operator[](size_t i) { return entries_[i]; }
  const std::string& operator[](size_t i) const { return entries_[i]; }
  const std::vector<std::string>& Entries() const { return entries_; }
  void RemoveAt(size_t i) { entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i)); }

  std::string StartSection;
  std::string EndSection;

 private:
  std::vector<std::string> entries_;
};

}  // namespace svcapplet
