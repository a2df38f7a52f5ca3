/*
 * Reduces a level file to the lines to be shown and lays them out as listing entries.
 * LevelLineReader holds the rules for both ShownLines, which splits text in memory, and
 * ReadLevelFile, which splits a stream. Each hands it lines without their line feed and stops once
 * Take returns false.
 */
#include "qvrtier/level_file.h"

#include <cstdio>

#include "qfn/regular_file.h"

namespace qvrtier {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace

bool LevelLineReader::Take(std::string_view line) {
  if (ended_) return false;
  line = Trimmed(line);
  if (line.empty()) return true;
  if (line.front() == '[') {
    ended_ = true;
    return false;
  }
  shown_.emplace_back(line);
  return true;
}

std::vector<std::string> ShownLines(std::string_view text) {
  LevelLineReader reader;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line feed has been taken by now. Going on would remove npos + 1
    // characters, which wraps to 0, and the loop would not end.
    if (!reader.Take(line) || end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return reader.shown();
}

bool ReadLevelFile(const std::string& path, std::vector<std::string>* shown) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return false;
  LevelLineReader reader;
  std::string line;
  for (int c = getc_unlocked(file.get()); c != EOF; c = getc_unlocked(file.get())) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!reader.Take(line)) break;
    line.clear();
  }
  // A last line without a line feed is still held: "One\nTwo" leaves "Two" here. After a break the
  // reader has ended and ignores this call.
  reader.Take(line);
  *shown = reader.shown();
  return true;
}

void AppendListing(const std::string& fileName, const std::vector<std::string>& shown,
                   std::vector<std::string>* listing) {
  // With nothing shown, only the separator is added and the file's name does not appear.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i == 0) {
      listing->push_back(shown[i]);
      listing->push_back("    " + fileName);
    } else {
      listing->push_back("    " + shown[i]);
    }
  }
  listing->push_back(kSeparator);
}

}  // namespace qvrtier
