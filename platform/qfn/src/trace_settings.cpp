// Parsing QFN_RAS1: "ERROR (UNIT:qtr ALL) (COMP:QTH NONE FLOW) ^> /tmp/trace.log".
#include "trace_settings.h"

#include <cctype>
#include <cstdlib>

#include "internal.h"

namespace qfn::detail {
namespace {

// Turns trace settings text into a spec and works out the level bits of a block from it.
// ParseTraceSpec splits off the file name, sorts the remaining text into default words and UNIT or
// COMP groups, and runs all the words once through ApplyLevelWords to check them. The words are
// kept as text rather than bits because NONE has to act on levels known only when a block is
// looked up. Defaults and ApplyGroups replay them at that point.
struct LevelWord {
  const char* name;
  uint32_t bits;
};
// NONE must stay the only entry with zero bits, since ApplyLevelWords takes zero as the order to
// clear. ALL and ANY are the union of the bits before them, so a new level bit has to go into
// both.
constexpr LevelWord kLevelWords[] = {
    {"DETAIL", 0x01}, {"REPORT", 0x02}, {"OUTPUT", 0x04}, {"INPUT", 0x08},  {"FLOW", 0x10},
    {"TIMER", 0x20},  {"ENTRY", 0x40},  {"EE", 0x40},     {"ERROR", 0x80},  {"STATE", 0x100},
    {"ALL", 0x1FF},   {"ANY", 0x1FF},   {"NONE", 0},
};

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '+'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ApplyLevelWords(std::string_view words, uint32_t& levels) {
  uint32_t result = levels;
  size_t i = 0;
  while (i < words.size()) {
    if (IsSeparator(words[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < words.size() && !IsSeparator(words[end])) ++end;
    std::string word(words.substr(i, end - i));
    i = end;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      char* stop = nullptr;
      // Base 0 takes decimal, 0x hex and leading-zero octal: 0x90 adds ERROR and FLOW, 010 adds 8.
      // A numeric 0 adds nothing and, unlike NONE, clears nothing.
      unsigned long value = std::strtoul(word.c_str(), &stop, 0);
      if (*stop != '\0' || value > 0xFFFFFFFFul) return false;
      result |= static_cast<uint32_t>(value);
      continue;
    }
    const LevelWord* found = nullptr;
    for (const LevelWord& candidate : kLevelWords)
      if (EqualNoCase(word, candidate.name)) found = &candidate;
    if (!found) return false;
    // Order matters: ERROR NONE FLOW goes through 0x80, 0 and 0x10.
    result = found->bits == 0 ? 0 : (result | found->bits);
  }
  levels = result;
  return true;
}

std::optional<TraceSpec> ParseTraceSpec(std::string_view text) {
  TraceSpec spec;
  // The file part is cut first, so parentheses in a path are not taken for groups.
  size_t redirect = text.find('>');
  if (redirect != std::string_view::npos) {
    std::string_view file = Trim(text.substr(redirect + 1));
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    spec.file = std::string(file);
    text = text.substr(0, redirect);
    if (!text.empty() && text.back() == '^') text.remove_suffix(1);
  }
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      size_t close = text.find(')', i);
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view body = Trim(text.substr(i + 1, close - i - 1));
      i = close + 1;
      size_t colon = body.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string_view kind = Trim(body.substr(0, colon));
      std::string_view rest = Trim(body.substr(colon + 1));
      TraceSpec::Group group;
      if (EqualNoCase(kind, "UNIT"))
        group.unit = true;
      else if (EqualNoCase(kind, "COMP"))
        group.unit = false;
      else
        return std::nullopt;
      size_t name_end = 0;
      while (name_end < rest.size() && !IsSeparator(rest[name_end])) ++name_end;
      if (name_end == 0) return std::nullopt;
      group.name = std::string(rest.substr(0, name_end));
      group.words = std::string(rest.substr(name_end));
      // Only the verdict counts and check is dropped. Refusing bad words here is what lets
      // ApplyGroups ignore the result of ApplyLevelWords later.
      uint32_t check = 0;
      if (!ApplyLevelWords(group.words, check)) return std::nullopt;
      spec.groups.push_back(std::move(group));
    } else if (c == ')') {
      return std::nullopt;
    } else {
      size_t end = text.find('(', i);
      if (end == std::string_view::npos) end = text.size();
      std::string_view words = text.substr(i, end - i);
      if (words.find(')') != std::string_view::npos) return std::nullopt;
      // Words between or after groups land in the defaults too. The space keeps them apart:
      // ERROR(UNIT:qtr ALL)FLOW yields ERROR FLOW, not one unknown word.
      spec.defaults += ' ';
      spec.defaults += words;
      i = end;
    }
  }
  uint32_t check = 0;
  if (!ApplyLevelWords(spec.defaults, check)) return std::nullopt;
  return spec;
}

uint32_t TraceSpec::Defaults() const {
  uint32_t levels = 0;
  ApplyLevelWords(defaults, levels);
  return levels;
}

// Matching groups apply in text order, each to the result of the one before. From 0x80, UNIT:qtr
// ALL and then COMP:QTH NONE FLOW leave a block that matches both at 0x10; in the opposite order
// it ends at 0x1FF.
uint32_t TraceSpec::ApplyGroups(std::string_view unit, std::string_view component, uint32_t levels) const {
  for (const Group& group : groups) {
    bool matches = group.unit ? (unit.size() >= group.name.size() &&
                                 EqualNoCase(unit.substr(0, group.name.size()), group.name))
                              : EqualNoCase(component, group.name);
    if (matches) ApplyLevelWords(group.words, levels);
  }
  return levels;
}

// Cuts at the first dot after the last slash, so dir/qtr.inl.h gives qtr. The result is a view
// into the caller's characters and must not outlive them.
std::string_view UnitOf(std::string_view file) {
  size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  size_t dot = file.find('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}

}  // namespace qfn::detail
