#include "mdl_text.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost::logmonitor {
namespace {

constexpr std::string_view kRegexStatement = "//SOURCE FILE REGEX='";

bool IsSlash(char c) { return c == '/' || c == '\\'; }

void BackslashesToSlashes(std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (text[i] == '\\') text[i] = '/';
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The end of the prefix the pattern [begin, end) starts with: a drive with its first
// slash, two slashes with a server and a share, or one slash; begin when none.
size_t PrefixEnd(const std::string& text, size_t begin, size_t end) {
  auto past_next_slash = [&](size_t from) {
    while (from < end && !IsSlash(text[from])) ++from;
    return from < end ? from + 1 : end;
  };
  if (end - begin >= 2 && !IsSlash(text[begin]) && text[begin + 1] == ':')
    return past_next_slash(begin);
  if (end - begin >= 2 && IsSlash(text[begin]) && IsSlash(text[begin + 1]))
    return past_next_slash(past_next_slash(begin + 2));
  if (end > begin && IsSlash(text[begin])) return begin + 1;
  return begin;
}

// One pattern between its quotes: [begin, end), end at the closing quote.
void NormalisePattern(std::string& text, size_t begin, size_t end) {
  GNX_TRACE_BLOCK();
  size_t prefix_end = PrefixEnd(text, begin, end);
  if (prefix_end > begin) {
    BackslashesToSlashes(text, begin, prefix_end);
    GNX_TRACE(trace::kDetail, "converted any initial \\ to / in %s",
              text.substr(begin, end - begin).c_str());
  }
  std::string path = text.substr(begin, prefix_end - begin);
  size_t i = prefix_end;
  while (i < end) {
    size_t stretch = i;
    while (i < end && IsSlash(text[i])) ++i;
    while (i < end && !IsSlash(text[i])) ++i;
    path.append(text, stretch, i - stretch);
    if (!IsDirectory(path)) {
      GNX_TRACE(trace::kDetail, "directory %s does not exist, leave following \\", path.c_str());
      return;
    }
    GNX_TRACE(trace::kDetail, "%s exists, converting \\ to /", path.c_str());
    if (i < end) {
      path += '/';
      ++i;
    }
    BackslashesToSlashes(text, stretch, i);
  }
}

// Skips blanks, then name characters.
size_t SkipName(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  while (at < text.size() && IsNameCharacter(text[at])) ++at;
  return at;
}

}  // namespace

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == '_';
}

std::string LibraryNameFor(const char* application) {
  std::string prefix;
  if (application == nullptr || *application == '\0') prefix = "xdp";
  for (size_t i = 0; application != nullptr && i < 3 && application[i] != '\0'; ++i)
    prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(application[i])));
  return prefix + "udp.dll";
}

std::string MdlNameOf(const char* group, const char* subnode_key) {
  constexpr size_t kLength = 32;
  std::string group_name = group ? group : "";
  if (subnode_key == nullptr) return group_name.substr(0, kLength);
  size_t key_room = kLength > group_name.size() && kLength - group_name.size() > 15
                        ? kLength - group_name.size()
                        : 16;
  std::string name;
  for (const char* k = subnode_key; *k != '\0' && name.size() < key_room; ++k)
    if (IsNameCharacter(*k)) name += *k;
  for (size_t i = 0; i < group_name.size() && name.size() < kLength; ++i) name += group_name[i];
  return name;
}

std::string ApplOf(const char* text, const char* subnode_key) {
  constexpr size_t kLength = 20;
  constexpr size_t kKeyCharacters = 10;
  std::string appl;
  const char* p = text ? text : "";
  while (*p == ' ' || *p == '\t') ++p;
  for (int i = 0; i < 3 && *p != '\0'; ++i) appl += *p++;
  size_t from_key = 0;
  for (const char* k = subnode_key ? subnode_key : ""; *k != '\0' && from_key < kKeyCharacters;
       ++k) {
    if (!IsNameCharacter(*k)) continue;
    appl += *k;
    ++from_key;
  }
  for (; *p != '\0' && appl.size() < kLength && IsNameCharacter(*p); ++p) appl += *p;
  return appl.substr(0, kLength);
}

void NormaliseSourcePaths(std::string& mdl) {
  GNX_TRACE_BLOCK();
  size_t at = 0;
  while ((at = mdl.find(kRegexStatement, at)) != std::string::npos) {
    size_t begin = at + kRegexStatement.size();
    size_t line_end = mdl.find('\n', begin);
    if (line_end == std::string::npos) line_end = mdl.size();
    size_t close = mdl.find('\'', begin);
    if (close == std::string::npos || close > line_end) {
      GNX_TRACE(trace::kError, "Could not find end of //SOURCE file name %s",
                mdl.substr(begin, line_end - begin).c_str());
    } else {
      NormalisePattern(mdl, begin, close);
    }
    at = line_end;
  }
}

void RewriteSubnodeNames(std::string& mdl, const char* subnode_key, const std::string& mdl_name) {
  GNX_TRACE_BLOCK();
  constexpr std::string_view kAppl = "//APPL ";
  constexpr std::string_view kName = "//NAME ";
  size_t appl = mdl.find(kAppl);
  size_t name = mdl.find(kName);
  if (appl == std::string::npos || name == std::string::npos) return;
  if (name < appl) {
    GNX_TRACE(trace::kError, "//NAME comes before //APPL, the names are not rewritten");
    return;
  }
  size_t appl_name = appl + kAppl.size();
  size_t after_appl = SkipName(mdl, appl_name);
  // //NAME may only be looked for after the old application name.
  name = mdl.find(kName, after_appl);
  if (name == std::string::npos) return;
  size_t table_name = name + kName.size();
  size_t after_table = SkipName(mdl, table_name);
  std::string rewritten;
  rewritten.reserve(mdl.size() + 52);
  rewritten.append(mdl, 0, appl_name);
  rewritten += ApplOf(mdl.c_str() + appl_name, subnode_key);
  rewritten.append(mdl, after_appl, table_name - after_appl);
  rewritten += mdl_name;
  rewritten.append(mdl, after_table, std::string::npos);
  mdl = std::move(rewritten);
}

SourceFileCheck CheckSourceFile(const std::string& mdl) {
  size_t statement = mdl.find("//SOURCE FILE ");
  if (statement == std::string::npos) return SourceFileCheck::kNoStatement;
  size_t quote = mdl.find('\'', statement);
  if (quote == std::string::npos) return SourceFileCheck::kNoOpeningQuote;
  if (quote + 1 < mdl.size() && mdl[quote + 1] == '\'') return SourceFileCheck::kEmptyName;
  return SourceFileCheck::kFound;
}

std::optional<std::string> UnsafeSubstitution(const std::string& text, const char* subnode_type,
                                              const char* subnode_key) {
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    std::string_view line(text.data() + line_start, line_end - line_start);
    size_t at = 0;
    while (true) {
      size_t open = line.find("${", at);
      size_t close = open == std::string_view::npos ? open : line.find('}', open + 2);
      if (close == std::string_view::npos) break;
      std::string name(line.substr(open + 2, close - open - 2));
      at = close + 1;
      std::optional<std::string> value =
          subnode_type && subnode_key
              ? getSubnodeConfigurationProperty(name.c_str(), subnode_type, subnode_key)
              : getConfigurationProperty(name.c_str());
      if (value && value->find_first_of("\r\n'") != std::string::npos) return name;
    }
    line_start = line_end + 1;
  }
  return std::nullopt;
}

}  // namespace gnxhost::logmonitor
