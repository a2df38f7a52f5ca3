// A build-level file's shown lines and their place in the listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvrtier {

inline constexpr const char* kNoLevelFiles = "No Level Files Found";
inline constexpr const char* kSeparator = "     ---";

// Takes a level file's lines one by one: blanks at both ends removed, empty lines
// skipped, and the first line beginning with "[" ends what is shown.
class LevelLineReader {
 public:
  // False once the shown part has ended; later lines are not wanted.
  bool Take(std::string_view line);
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  std::vector<std::string> shown_;
  bool ended_ = false;
};

// The shown lines of a whole file's text.
std::vector<std::string> ShownLines(std::string_view text);

// Reads the level file at path (a link to one is followed; anything but a regular file is
// refused without waiting on it); false when it cannot be opened.
bool ReadLevelFile(const std::string& path, std::vector<std::string>* shown);

// Appends one file's entries: its first shown line, four blanks and the file's name, the
// further lines after four blanks, and the separator.
void AppendListing(const std::string& fileName, const std::vector<std::string>& shown,
                   std::vector<std::string>* listing);

}  // namespace qvrtier
