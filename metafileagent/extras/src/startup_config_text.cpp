// The start-up configuration file's lines, read as the engine's line buffer reads them.
#include "startup_config_text.h"

#include <cctype>
#include <cstring>

#include "xdpudp/files.h"
#include "xdpudp/storage.h"

namespace qavengine {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// A text of blanks only gives its size rather than npos, so the callers' substr stays in range and
// yields an empty string. Tabs count as text.
size_t FirstNonBlank(const std::string& text) {
  size_t at = text.find_first_not_of(' ');
  return at == std::string::npos ? text.size() : at;
}

// The line without its line end (a carriage return and line feed count as one).
std::string WithoutLineEnd(const std::string& line) {
  // QAV0_RemoveCRandLF works in place on a NUL-terminated buffer, hence the copy with a NUL of its
  // own.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  QAV0_RemoveCRandLF(text.data(), 'B');
  return std::string(text.data());
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string::npos) break;
    size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

// The text between the first single quote and the next one, when there are two.
bool QuotedName(const std::string& text, std::string* name) {
  size_t open = text.find('\'');
  if (open == std::string::npos) return false;
  size_t close = text.find('\'', open + 1);
  if (close == std::string::npos) return false;
  *name = text.substr(open + 1, close - open - 1);
  return true;
}

// A record's name as a removal compares it: without its line end and quotes, joined to
// the metafile directory unless it names its own, in upper case.
std::string ComparedForm(const std::string& record, const char* metaPath) {
  std::string name = WithoutLineEnd(record);
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
    name = name.substr(1, name.size() - 2);
  // Folded before the join, and once more after it because the metafile directory arrives in its
  // own case. RemoveMatchingRecords compares against an upper-case name, so a path left in mixed
  // case would not match.
  name = Upper(name);
  if (QAV0_IsThisFullyQualifiedName(name.c_str())) return name;
  char* full = QAV0_ConstructFullyQualifiedName(metaPath, name.c_str());
  if (full == nullptr) return name;
  std::string qualified = Upper(full);
  QAV0_FreeStorage(&full);
  return qualified;
}

}  // namespace

std::vector<std::string> InitConfigLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // One byte less than the buffer size: a line of 5,000 bytes without a line feed comes as parts
    // of 4,095 and 905 bytes.
    size_t limit = std::min(text.size() - at, kInitConfigLineSize - 1);
    size_t end = text.substr(at, limit).find('\n');
    size_t length = end == std::string_view::npos ? limit : end + 1;
    std::string_view line = text.substr(at, length);
    size_t nul = line.find('\0');
    lines.emplace_back(line.substr(0, nul));
    // Steps over the whole piece, not just the text kept, so what follows a NUL up to the line
    // feed is dropped and not taken for another line.
    at += length;
  }
  return lines;
}

std::vector<std::string> LoaderNames(const std::string& line) {
  // The star is looked for before blanks are skipped, so only column one counts here;
  // RemovalRecords looks after skipping them.
  if (line.empty() || line[0] == '*') return {};
  std::string text = WithoutLineEnd(line.substr(FirstNonBlank(line)));
  if (text.empty()) return {};
  std::string quoted;
  if (QuotedName(text, &quoted)) return {quoted};
  return Words(text);
}

std::string RecordForm(const std::string& name) {
  return name.find(' ') == std::string::npos ? name : "'" + name + "'";
}

// The name must already have passed through RecordForm. A line is compared whole, so "a.mdl b.mdl"
// does not count as listing a.mdl.
AppendCheck CheckBeforeAppend(std::string_view text, const std::string& recordName) {
  AppendCheck check;
  std::string wanted = Upper(recordName);
  for (const std::string& line : InitConfigLines(text)) {
    // Overwritten on each pass, so the last line decides; an empty file leaves it false.
    check.lastLineOpen = line.empty() || line.back() != '\n';
    std::string content = WithoutLineEnd(line.substr(FirstNonBlank(line)));
    if (content.empty()) continue;
    if (Upper(content) == wanted) check.listed = true;
  }
  return check;
}

std::vector<std::string> RemovalRecords(std::string_view text) {
  std::vector<std::string> records;
  for (const std::string& line : InitConfigLines(text)) {
    std::string rest = line.substr(FirstNonBlank(line));
    std::string content = WithoutLineEnd(rest);
    if (content.empty()) continue;
    if (content[0] == '*') {
      // The content is not empty, so neither is rest, and back() is valid. The added line feed
      // keeps the next record from running on.
      records.push_back(rest.back() == '\n' ? rest : rest + "\n");
      continue;
    }
    std::string quoted;
    if (content[0] == '\'' && QuotedName(content, &quoted)) {
      records.push_back("'" + quoted + "'\n");
      continue;
    }
    // A line of several names is split, so that one of them can be removed and the others stay.
    for (const std::string& word : Words(content)) records.push_back(word + "\n");
  }
  return records;
}

RemovalResult RemoveMatchingRecords(const std::vector<std::string>& records,
                                    const std::string& name, const char* metaPath) {
  RemovalResult result;
  std::string wanted = Upper(name);
  for (const std::string& record : records) {
    bool comment = record[0] == '*';
    // rfind from position 0 tests for a prefix. An empty name would be a prefix of each record and
    // drop them all, so it matches nothing.
    if (!comment && !wanted.empty() && ComparedForm(record, metaPath).rfind(wanted, 0) == 0) {
      result.removed.push_back(WithoutLineEnd(record));
      continue;
    }
    result.text += record;
  }
  if (result.text.empty()) result.text = std::string(kInitConfigComment) + "\n";
  return result;
}

std::vector<std::string> PackagedMetafiles(const std::string& value) {
  std::vector<std::string> pieces;
  size_t at = 0;
  // An empty value gives one empty piece, and "a,,b" gives "a", "" and "b".
  for (;;) {
    size_t comma = value.find(',', at);
    pieces.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return pieces;
    at = comma + 1;
  }
}

}  // namespace qavengine
