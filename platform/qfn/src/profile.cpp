/*
 * Reads and edits text files made of [section] headers and key=value lines. Each call parses the
 * whole file afresh into a Profile, so nothing is cached between calls: the readers search that
 * copy, while the writers change its lines in memory and pass it to WriteSections, which replaces
 * the file. Lines keep their text as read, so comments and blank lines survive a change to a
 * single key.
 */
#include "qfn/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace qfn {

namespace {

// Folds ASCII letters only, whatever the locale: "Log" equals "LOG", while bytes outside A-Z must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The result is a view into the argument, so it must not outlive that text. Text of nothing but
// blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Only text reaches the file again; key and value serve lookups. A change must therefore set text
// as well, or it is lost on the rewrite.
struct Line {
  std::string text;  // as written, without its newline
  std::string key;   // empty for a comment, blank or other line
  std::string value;
};

struct Section {
  std::string name;  // empty for the lines before the first header
  // Tells the leading lines from a section headed "[]", whose name is empty too.
  bool hasHeader = false;
  std::vector<Line> lines;
};

// A file's sections and the line end its first line has, which a rewrite keeps.
struct Profile {
  std::vector<Section> sections;
  bool crlf = false;
};

// The file's sections; none when it is missing. False when it cannot be read.
bool ReadProfile(const std::string& file, Profile* profile, int* error) {
  std::vector<Section>* sections = &profile->sections;
  sections->clear();
  // This headerless section is always there, so lines ahead of the first header have a place and
  // sections->back() below is valid.
  sections->push_back(Section{});
  RegularStream stream(OpenRegularStream(file));
  if (!stream) {
    *error = errno;
    // A missing file counts as an empty profile, which lets the writers create it.
    return errno == ENOENT;
  }
  std::string content;
  // A file above the limit is an error, not a shortened read, so a rewrite cannot cut off its
  // tail.
  if (int read = ReadToEnd(fileno(stream.get()), kMaxProfileBytes, &content); read != 0) {
    *error = read;
    return false;
  }
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(at, end - at);
    // The first line decides for the whole file, and only if a newline really follows its '\r'. A
    // file with mixed line ends becomes uniform when rewritten.
    if (at == 0) profile->crlf = !text.empty() && text.back() == '\r' && end < content.size();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    at = end + 1;
    std::string_view trimmed = Trim(text);
    // Text after the first ']' is ignored for the name but stays in the line: "[ Log ] x" names
    // the section "Log".
    if (trimmed.size() >= 2 && trimmed.front() == '[' &&
        trimmed.find(']') != std::string_view::npos) {
      Section section;
      section.name = std::string(Trim(trimmed.substr(1, trimmed.find(']') - 1)));
      section.hasHeader = true;
      // The header is the first line of its own section; SectionForWrite and the writers rely on
      // that position.
      section.lines.push_back({text, {}, {}});
      sections->push_back(std::move(section));
      continue;
    }
    Line line{text, {}, {}};
    // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c". A line starting with
    // '=' gets no key, and a ';' after the value stays part of it.
    size_t equals = trimmed.find('=');
    if (!trimmed.empty() && trimmed.front() != ';' && equals != std::string_view::npos &&
        equals > 0) {
      line.key = std::string(Trim(trimmed.substr(0, equals)));
      line.value = std::string(Trim(trimmed.substr(equals + 1)));
    }
    sections->back().lines.push_back(std::move(line));
  }
  return true;
}

// The first section of that name wins. The pointer goes stale once the vector grows or loses
// elements.
Section* FindSection(std::vector<Section>& sections, std::string_view name) {
  for (auto& section : sections)
    if (section.hasHeader && SameName(section.name, name)) return &section;
  return nullptr;
}

// The first of several equal keys wins. Lines without a key are skipped, so an empty key finds
// nothing.
const Line* FindKey(const Section& section, std::string_view key) {
  for (const auto& line : section.lines)
    if (!line.key.empty() && SameName(line.key, key)) return &line;
  return nullptr;
}

// An unreadable file, a missing section and a missing key all give nullopt; "key=" gives a present
// but empty string.
std::optional<std::string> Lookup(const std::string& file, std::string_view section,
                                  std::string_view key) {
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return std::nullopt;
  Section* found = FindSection(sections, section);
  if (!found) return std::nullopt;
  const Line* line = FindKey(*found, key);
  if (!line) return std::nullopt;
  return line->value;
}

int WriteSections(const std::string& file, const Profile& profile) {
  std::string out;
  const char* end = profile.crlf ? "\r\n" : "\n";
  for (const auto& section : profile.sections)
    for (const auto& line : section.lines) out += line.text + end;
  // A rewrite keeps the mode of the file it replaces, so that an owner-only file stays so.
  struct stat existing {};
  // Only the permission bits are carried over; 0644 applies when the file cannot be examined, as
  // when it is new.
  const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 0777) : 0644;
  return ReplaceFile(file, out, mode);
}

// Adding a section may move the others, so take no reference into sections before this call.
Section& SectionForWrite(std::vector<Section>& sections, std::string_view name) {
  if (Section* found = FindSection(sections, name)) return *found;
  Section section;
  section.name = std::string(name);
  section.hasHeader = true;
  section.lines.push_back({"[" + section.name + "]", {}, {}});
  sections.push_back(std::move(section));
  return sections.back();
}

}  // namespace

std::string ProfilePath(std::string_view name) {
  return InstallPath(std::string("config/") + std::string(name));
}

std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view fallback) {
  auto value = Lookup(file, section, key);
  return value ? *value : std::string(fallback);
}

// The fallback stands in for a missing key only. "12ab" gives 12, while text without a leading
// number, or a number out of range, gives 0.
int64_t GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                      int64_t fallback) {
  auto value = Lookup(file, section, key);
  if (!value) return fallback;
  errno = 0;
  long long number = std::strtoll(value->c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : number;
}

// Entries come in file order with duplicates kept.
ProfileEntries GetProfileSection(const std::string& file, std::string_view section) {
  ProfileEntries entries;
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return entries;
  if (Section* found = FindSection(sections, section))
    for (const auto& line : found->lines)
      if (!line.key.empty()) entries.emplace_back(line.key, line.value);
  return entries;
}

std::vector<std::string> GetProfileSectionNames(const std::string& file) {
  std::vector<std::string> names;
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return names;
  for (const auto& section : sections)
    if (section.hasHeader) names.push_back(section.name);
  return names;
}

int WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view value) {
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  // Stopping here keeps a file that could not be read from being replaced by a nearly empty one.
  if (!ReadProfile(file, &profile, &error)) return error;
  Section& target = SectionForWrite(sections, section);
  std::string text = std::string(key) + "=" + std::string(value);
  for (auto& line : target.lines) {
    if (!line.key.empty() && SameName(line.key, key)) {
      line = {text, std::string(key), std::string(value)};
      return WriteSections(file, profile);
    }
  }
  // After the section's last entry, before the blank lines that end it.
  size_t at = target.lines.size();
  while (at > 1 && Trim(target.lines[at - 1].text).empty()) --at;
  target.lines.insert(target.lines.begin() + static_cast<long>(at),
                      {text, std::string(key), std::string(value)});
  return WriteSections(file, profile);
}

// A missing section or key is a success and leaves the file untouched.
int DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return error;
  Section* found = FindSection(sections, section);
  if (!found) return 0;
  for (auto it = found->lines.begin(); it != found->lines.end(); ++it) {
    if (!it->key.empty() && SameName(it->key, key)) {
      found->lines.erase(it);
      return WriteSections(file, profile);
    }
  }
  return 0;
}

// Replaces everything below the header, comments and blank lines included; an empty list leaves
// the bare header.
int WriteProfileSection(const std::string& file, std::string_view section,
                        const ProfileEntries& entries) {
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return error;
  Section& target = SectionForWrite(sections, section);
  // Copied before the clear, so that the header keeps its original spelling.
  Line header = target.lines.front();
  target.lines.clear();
  target.lines.push_back(header);
  for (const auto& [key, value] : entries) target.lines.push_back({key + "=" + value, key, value});
  return WriteSections(file, profile);
}

// Removes every section of that name, not just the first, and rewrites the file only if there was
// one.
int DeleteProfileSection(const std::string& file, std::string_view section) {
  Profile profile;
  std::vector<Section>& sections = profile.sections;
  int error = 0;
  if (!ReadProfile(file, &profile, &error)) return error;
  bool found = false;
  for (auto it = sections.begin(); it != sections.end();) {
    if (it->hasHeader && SameName(it->name, section)) {
      it = sections.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found ? WriteSections(file, profile) : 0;
}

}  // namespace qfn
