// The start-up configuration file's text: the names its lines give the loader, the check
// before an append, and the records a removal writes back. Pure functions of the file's
// bytes, so that every rule can be tried without a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qavengine {

// The line buffer the file is read with: a line longer than this less one comes in parts.
inline constexpr size_t kInitConfigLineSize = 4096;
// The comment line a removal leaves in a file it would otherwise empty.
inline constexpr const char* kInitConfigComment = "* Quillax Configuration file";

// The lines as the line buffer reads them: each through its line feed or of at most
// kInitConfigLineSize - 1 bytes, its text ending at a NUL byte when it holds one.
std::vector<std::string> InitConfigLines(std::string_view text);

// The metafile names one line gives the loader: none for a comment (a '*' in the first
// column) or an empty line; the text between the first two single quotes when the line
// has two; else its blank-separated words.
std::vector<std::string> LoaderNames(const std::string& line);

// A name with a blank is written and compared between single quotes.
std::string RecordForm(const std::string& name);

// What the file holds for an append of the name (in record form): whether a line of its
// own already names it, in any case, and whether the last line lacks its line end.
struct AppendCheck {
  bool listed = false;
  bool lastLineOpen = false;
};
AppendCheck CheckBeforeAppend(std::string_view text, const std::string& recordName);

// The records of the file as a removal rewrites them: a comment (first character after
// blanks '*') whole, a quoted name with its quotes, else one record per name; each ends
// with a line end.
std::vector<std::string> RemovalRecords(std::string_view text);

// The file's new text once the records that match the name are dropped, and the records
// dropped. A record matches when its name, joined to the metafile directory unless it
// names its own, begins with the name, both in upper case; comments always stay. A
// text left without records keeps the comment line.
struct RemovalResult {
  std::string text;
  std::vector<std::string> removed;
};
RemovalResult RemoveMatchingRecords(const std::vector<std::string>& records,
                                    const std::string& name, const char* metaPath);

// The pieces of METAFILES_TO_LOAD: cut at each comma, untrimmed, empty ones kept.
std::vector<std::string> PackagedMetafiles(const std::string& value);

}  // namespace qavengine
