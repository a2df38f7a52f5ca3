// The portal server's data source store: qpsrzd.ini's lines, the slot rule and the merge
// of connection texts with the user's properties.
#include "qplcli/webhub_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace qplcli::webhub {

namespace {

constexpr size_t kSlotPrefixLength = 6;
// Slot numbers of more digits than this count as kUncountable, which no free slot reaches.
constexpr size_t kNumberDigits = 9;
constexpr long kUncountable = 1000000000L;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> ConfigFilePath(std::string_view base) {
  std::string directory(base);
  if (directory.empty()) {
    const char* home = std::getenv("QUENDAL_HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    directory = home;
  }
  return qfn::NativePath(directory + "\\CINDRAX\\qpsrzd.ini");
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (end > at) lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool SplitKeyValue(std::string_view text, std::string* key, std::string* value) {
  const size_t equals = text.empty() ? std::string_view::npos : text.find('=', 1);
  if (equals == std::string_view::npos) {
    value->clear();
    return false;
  }
  *key = std::string(text.substr(0, equals));
  *value = std::string(text.substr(equals + 1));
  return true;
}

std::optional<size_t> FindKeyLine(const std::vector<std::string>& lines, std::string_view key,
                                  std::string* value) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] == '#') continue;
    std::string lineKey, lineValue;
    if (!SplitKeyValue(lines[i], &lineKey, &lineValue) || lineValue.empty()) continue;
    if (lineKey == key) {
      *value = lineValue;
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadConfigFile(const std::string& path) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return std::nullopt;
  std::string text(kFileLimit + 1, '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file.get());
  if (std::ferror(file.get()) != 0 || got == 0 || got > kFileLimit) return std::nullopt;
  text.resize(got);
  size_t lineStart = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i - lineStart > kLineLimit) return std::nullopt;
    lineStart = i + 1;
  }
  return text;
}

int WriteConfigFile(const std::string& path, const std::vector<std::string>& lines) {
  struct stat existing {};
  const mode_t mode =
      stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode;
  return qfn::ReplaceFile(path, JoinLines(lines), mode);
}

std::vector<std::string> SlotListWords(std::string_view list) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && IsBlank(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsBlank(list[end])) ++end;
    if (end > at) words.emplace_back(list.substr(at, end - at));
    at = end;
  }
  return words;
}

bool IsSlotName(std::string_view word) {
  return word.size() > kSlotPrefixLength && word.substr(0, kSlotPrefixLength) == kSlotPrefix;
}

long SlotNumber(std::string_view slot) {
  long number = 0;
  size_t digits = 0;
  for (size_t i = kSlotPrefixLength; i < slot.size() && slot[i] >= '0' && slot[i] <= '9'; ++i) {
    if (++digits > kNumberDigits) return kUncountable;
    number = number * 10 + (slot[i] - '0');
  }
  return number;
}

std::string SlotName(long number) { return kSlotPrefix + std::to_string(number); }

long NextFreeSlot(std::string_view slot, long next, const std::vector<std::string>& listWords) {
  const long number = SlotNumber(slot);
  if (number == 0) return 0;
  if (number != next) return next;
  ++next;
  const std::string name = SlotName(next);
  for (const std::string& word : listWords)
    if (word == name) return next;
  return -1;
}

std::optional<Property> ReadProperty(std::string_view word) {
  const size_t pieces = Pieces(word, '=').size();
  const size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos || pieces == 0 || pieces > 2)
    return std::nullopt;
  const std::string key(word.substr(0, equals));
  if (pieces == 1) return Property{key + "=", key, ""};
  return Property{std::string(word), key, std::string(word.substr(equals + 1))};
}

bool FitsConnectionText(std::string_view text) {
  for (unsigned char c : text)
    if (c == ';' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::vector<std::string> Pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(separator, at), text.size());
    if (end > at) pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

std::vector<std::string> Pairs(std::string_view text) { return Pieces(text, ';'); }

namespace {

// A pair's key: the text before its first "=", when that is not its first character.
std::optional<std::string> PairKey(std::string_view pair) {
  std::string key, value;
  if (!SplitKeyValue(pair, &key, &value)) return std::nullopt;
  return key;
}

}  // namespace

bool MatchesDataSource(std::string_view text, std::string_view name) {
  for (const std::string& pair : Pairs(text)) {
    std::string key, value;
    if (SplitKeyValue(pair, &key, &value) && key == "DSN" && value == name) return true;
  }
  return false;
}

std::string PropertiesText(const std::vector<Property>& properties) {
  std::string text;
  for (const Property& property : properties) {
    if (property.value.empty()) continue;
    if (!text.empty()) text += ';';
    text += property.key == "PWD" ? "PWD=*" : property.word;
  }
  return text.empty() ? " " : text;
}

std::string NewConnectionText(std::string_view name, const std::vector<Property>& properties) {
  std::string text = "DSN=" + std::string(name);
  for (const Property& property : properties)
    if (!property.value.empty()) text += ";" + property.word;
  return text;
}

MergeOutcome Merge(std::string* text, std::string_view name,
                   const std::vector<Property>& properties, bool remove, bool view) {
  MergeOutcome outcome;
  outcome.matched = MatchesDataSource(*text, name);
  if (!outcome.matched || remove || view) return outcome;
  struct WorkPair {
    std::string text;
    std::optional<std::string> key;
    bool deleted = false;
  };
  std::vector<WorkPair> work;
  for (const std::string& pair : Pairs(*text)) work.push_back({pair, PairKey(pair)});
  for (WorkPair& pair : work) {
    if (!pair.key) continue;
    std::string value;
    std::string key;
    SplitKeyValue(pair.text, &key, &value);
    for (const Property& property : properties) {
      if (property.key != *pair.key || property.value == value) continue;
      if (property.value.empty()) {
        pair.deleted = true;
      } else {
        pair.text = property.word;
      }
      outcome.changed = true;
      break;
    }
  }
  for (const Property& property : properties) {
    if (property.value.empty()) continue;
    bool named = false;
    for (const WorkPair& pair : work) named = named || (pair.key && *pair.key == property.key);
    if (named) continue;
    work.push_back({property.word, property.key});
    outcome.changed = true;
  }
  if (!outcome.changed) return outcome;
  std::string merged;
  for (const WorkPair& pair : work) {
    if (pair.deleted) continue;
    if (!merged.empty()) merged += ';';
    merged += pair.text;
  }
  *text = merged;
  return outcome;
}

}  // namespace qplcli::webhub
