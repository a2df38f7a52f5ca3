#include "qvrtier/level_search.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "qvrtier/level_file.h"

namespace qvrtier {

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string folded;  // the name in lower case, the order of the listing
  bool directory = false;
};

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The directory's entries in name order ignoring case (names equal but for case in byte
// order), so that the listing does not depend on the order the file system keeps; empty
// when the directory cannot be listed.
std::vector<Entry> SortedEntries(const fs::path& directory) {
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    Entry entry;
    entry.name = it->path().filename().string();
    entry.folded = Folded(entry.name);
    // The link itself, not its target: a directory reached through a link is not walked.
    entry.directory = it->symlink_status(error).type() == fs::file_type::directory;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  return entries;
}

}  // namespace

bool IsLevelFileName(const std::string& name) {
  return name.size() >= 4 && Folded(name.substr(name.size() - 4)) == ".lvl";
}

bool SearchLevelFiles(const fs::path& directory, std::vector<std::string>* listing) {
  const std::vector<Entry> entries = SortedEntries(directory);
  bool found = false;
  for (const Entry& entry : entries)
    if (entry.directory && SearchLevelFiles(directory / entry.name, listing)) found = true;
  for (const Entry& entry : entries) {
    if (entry.directory || !IsLevelFileName(entry.name)) continue;
    found = true;
    std::vector<std::string> shown;
    if (ReadLevelFile((directory / entry.name).string(), &shown))
      AppendListing(entry.name, shown, listing);
  }
  return found;
}

std::vector<std::string> ListBuildLevels(const fs::path& start) {
  std::vector<std::string> listing;
  if (!SearchLevelFiles(start, &listing)) listing.push_back(kNoLevelFiles);
  return listing;
}

fs::path SearchStart(bool startInParent) {
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (error) return ".";
  return startInParent ? current.parent_path() : current;
}

}  // namespace qvrtier
