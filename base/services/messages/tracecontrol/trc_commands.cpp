// The trace-control command language: a command word chosen by its
// abbreviation, then the command's operands.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qbs_trace.h"
#include "qbscore/qbstr.h"
#include "trc_anchor.h"

using qbs::kTraceError;

namespace qbs::trc {

// Declared outside the unnamed namespace below, because inside it they would name separate
// internal functions that are never defined. A false from report_counter means that no counter has
// the name.
void report_all_counters(Anchor& a, RAS1_EPB* block, int line);
bool report_counter(Anchor& a, RAS1_EPB* block, int line, const char* name);
void display_counters(Anchor& a, RAS1_EPB* block, int line);

namespace {

constexpr std::size_t kCommandMax = 255;

// The block command output is written under.
RAS1_EPB* output_block() {
  // Static, so that output lines share one block for the life of the process.
  static RAS1_EPB block = {"qbstrcmd", __FILE__, "QBS", 0, 0};
  return &block;
}

// A macro and not a function, so that __LINE__ is the line of the use.
#define TRC_OUT(...) RAS1_Printf(output_block(), __LINE__, __VA_ARGS__)
#define TRC_ERROR(...) QBS_TRACE(kTraceError, __VA_ARGS__)

// The command text and a cursor over it.
struct Text {
  // The words handed out are views into this string, so it must not be resized or destroyed while
  // one is in use. Upper-casing in place keeps the length and leaves them valid.
  std::string text;
  std::size_t at = 0;

  bool separator(char c) const { return c == ' ' || c == ','; }
  // Next word, upper-cased in place; empty at the end.
  std::string_view next_word() {
    while (at < text.size() && separator(text[at])) ++at;
    // The cursor stops on the separator after the word, and the text beyond keeps its case: after
    // two calls on "enable class flow,detail" the words were ENABLE and CLASS, and rest() is "
    // flow,detail".
    std::size_t start = at;
    while (at < text.size() && !separator(text[at])) {
      text[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
      ++at;
    }
    return std::string_view(text).substr(start, at - start);
  }
  std::string_view rest() const { return std::string_view(text).substr(at < text.size() ? at : text.size()); }
};

// True when the word is an abbreviation of the name of at least `shortest`
// characters.
bool abbreviates(std::string_view word, const char* name, std::size_t shortest) {
  // Letter case counts, so the word must already be upper-cased. A word longer than the name
  // fails, and an empty word never matches while the minimum is at least 1.
  std::string_view full(name);
  return word.size() >= shortest && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

struct Pair {
  std::string name;
  std::string value;
};

// NAME=value or NAME(value) pairs; false (after tracing) for text of neither form.
bool get_values(Text& text, std::size_t most, std::vector<Pair>* pairs) {
  // "ID=F1 CLASS(FLOW DETAIL)" gives ID with F1 and CLASS with "FLOW DETAIL": parentheses let a
  // value hold blanks, while a value after an equals sign ends at the first one. Names are
  // upper-cased and values keep their case. Only blanks are skipped between pairs, not commas as
  // in next_word.
  std::string_view s = text.text;
  std::size_t i = text.at;
  auto skip_blanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  skip_blanks();
  while (i < s.size() && pairs->size() < most) {
    std::size_t name_start = i;
    while (i < s.size() && s[i] != '=' && s[i] != '(' && s[i] != ' ') ++i;
    // Going back to the start of the name makes the error show the whole piece: for "ID=A junk" it
    // is "junk". An unclosed parenthesis is handled the same way.
    if (i >= s.size() || s[i] == ' ' || i == name_start) {
      i = name_start;  // neither form: left over
      break;
    }
    Pair pair;
    for (std::size_t k = name_start; k < i; ++k)
      pair.name += static_cast<char>(std::toupper(static_cast<unsigned char>(s[k])));
    if (s[i] == '=') {
      std::size_t value_start = ++i;
      while (i < s.size() && s[i] != ' ' && s[i] != '}') ++i;
      pair.value = std::string(s.substr(value_start, i - value_start));
      if (i < s.size() && s[i] == '}') ++i;
    } else {
      std::size_t value_start = ++i;
      while (i < s.size() && s[i] != ')') ++i;
      if (i >= s.size()) {
        i = name_start;
        break;
      }
      pair.value = std::string(s.substr(value_start, i - value_start));
      ++i;
    }
    pairs->push_back(pair);
    skip_blanks();
  }
  text.at = i;
  // Text is also left over once the limit is reached: with a limit of 1, "ID=A UNIT=B" fails at
  // "UNIT=B". Blank text succeeds with no pairs, so a caller that needs one must check the count.
  if (i < s.size()) {
    TRC_ERROR("Command syntax error in %.*s", static_cast<int>(s.size() - i), s.data() + i);
    return false;
  }
  return true;
}

int32_t change_classes(Anchor& a, Text& text, bool enable) {
  std::string_view rest = text.rest();
  uint32_t mask = 0;
  // The lock spans the reading and the writing of the mask, so two commands at once cannot lose
  // each other's change. A bad list returns the code of RAS1_ClassMask before the mask is touched.
  Hold hold(a.list_lock);
  int rc = RAS1_ClassMask(rest.data(), rest.size(), &mask);
  if (rc != 0) return rc;
  uint32_t current = RAS1_GetClasses();
  RAS1_SetClasses(enable ? (current | mask) : (current & ~mask));
  return 0;
}

int32_t enable_errlog(Anchor& a, Text& text) {
  struct Level {
    const char* name;
    // Passed to abbreviates as the least number of characters.
    std::size_t longest_check;
    int32_t value;
  } levels[] = {
      {"NORMAL", 3, QBSTR_NORMAL},           {"INFORMATION", 3, QBSTR_INFORMATION},
      {"WARNING", 3, QBSTR_WARNING},         {"ERROR", 3, QBSTR_ERROR},
      {"SEVEREERROR", 3, QBSTR_SEVEREERROR}, {"SYSTEMFAILURE", 3, QBSTR_SYSTEMFAILURE},
  };
  std::string_view word = text.next_word();
  // Stays in force when the word is missing or matches no row, so a bare ENABLE ERRLOG sets the
  // error level.
  int32_t value = QBSTR_ERROR;
  for (const Level& level : levels)
    if (abbreviates(word, level.name, level.longest_check)) {
      value = level.value;
      break;
    }
  // The level is atomic, so it is stored without taking list_lock.
  a.errlog_level = value;
  return 0;
}

int32_t EnableCommand(Anchor& a, Text& text) {
  std::string_view operand = text.next_word();
  if (abbreviates(operand, "CLASS", 2)) return change_classes(a, text, true);
  if (abbreviates(operand, "ERRLOG", 3)) return enable_errlog(a, text);
  return 1;
}

int32_t DisableCommand(Anchor& a, Text& text) {
  std::string_view operand = text.next_word();
  if (abbreviates(operand, "CLASS", 2)) return change_classes(a, text, false);
  if (abbreviates(operand, "ERRLOG", 3)) {
    a.errlog_level = QBSTR_RING_ONLY;
    return 0;
  }
  return 1;
}

int32_t DisplayCommand(Anchor& a, Text& text) {
  std::string_view operand = text.next_word();
  if (abbreviates(operand, "CLASSES", 2)) {
    char names[256];
    std::size_t length = RAS1_ClassNames(RAS1_GetClasses(), names, sizeof names);
    TRC_OUT("Current Classes are: %.*s", static_cast<int>(length), names);
    return 0;
  }
  if (abbreviates(operand, "FILTERS", 2)) {
    // Held through the output, so that no other command can remove a filter while its id is being
    // printed.
    Hold hold(a.list_lock);
    if (a.filters.empty()) TRC_OUT("No Filters enabled");
    for (const Filter& f : a.filters) TRC_OUT("%.32s", f.id.c_str());
    return 0;
  }
  if (abbreviates(operand, "ERRLOG", 3)) {
    TRC_OUT("External error logging is %s", a.errlog_level != 0 ? "Active" : "Inactive");
    return 0;
  }
  if (abbreviates(operand, "COUNTS", 2)) {
    display_counters(a, output_block(), __LINE__);
    return 0;
  }
  if (abbreviates(operand, "TIMESTAMP", 4)) {
    if (RAS1_Sync(output_block()) & RAS1_TIMER) qbstrtim(output_block(), __LINE__, "");
    return 0;
  }
  return 1;
}

int32_t ResetCommand(Anchor& a, Text& text) {
  std::string_view name = text.next_word();
  // Tested before any lookup, so RESET cannot single out a counter called ALL.
  if (name == "ALL") {
    report_all_counters(a, output_block(), __LINE__);
    return 0;
  }
  // Stored names hold 8 characters. A longer operand is refused and not cut, so it cannot reset a
  // counter that merely shares its first 8.
  if (name.empty() || name.size() > 8) {
    TRC_ERROR("Invalid counter name %.*s", static_cast<int>(name.size()), name.data());
    return 1;
  }
  // The view has no terminator at the end of the word, and report_counter takes a C string, hence
  // the copy. An unknown name is traced but still returns 0.
  std::string counter(name);
  if (!report_counter(a, output_block(), __LINE__, counter.c_str())) TRC_ERROR("Unknown counter: %s", counter.c_str());
  return 0;
}

// The FILTER operand and its single ID pair, for REMOVE, SUSPEND and RESUME.
bool filter_id(Text& text, const char* command, std::string* id) {
  std::string_view operand = text.next_word();
  if (operand.empty()) {
    TRC_ERROR("%s command operand missing", command);
    return false;
  }
  if (!abbreviates(operand, "FILTER", 2)) {
    TRC_ERROR("Invalid %s operand %.*s", command, static_cast<int>(operand.size()), operand.data());
    return false;
  }
  // The limit of 1 turns a second pair into a syntax error, and the count check below catches a
  // command without a pair. The id is cut to 32 characters just as ADD does, so a longer one still
  // finds its filter.
  std::vector<Pair> pairs;
  if (!get_values(text, 1, &pairs)) return false;
  if (pairs.size() != 1 || pairs[0].name != "ID") {
    std::string_view shown = pairs.empty() ? std::string_view() : std::string_view(pairs[0].name);
    TRC_ERROR("Invalid FILTER token %.*s", static_cast<int>(shown.size()), shown.data());
    return false;
  }
  *id = pairs[0].value.substr(0, 32);
  return true;
}

enum class FilterAction { kRemove, kSuspend, kResume };

int32_t act_on_filter(Anchor& a, Text& text, const char* command, FilterAction action) {
  std::string id;
  if (!filter_id(text, command, &id)) return 1;
  Hold hold(a.list_lock);
  // ADD puts new filters at the front and the loop stops at the first match, so among filters with
  // the same id only the newest is affected. Ids are compared with letter case. The return after
  // the action is needed because erase leaves the iterator invalid.
  for (auto it = a.filters.begin(); it != a.filters.end(); ++it) {
    if (it->id != id) continue;
    if (action == FilterAction::kRemove) {
      RAS1_DestroyFilter(it->handle);
      a.filters.erase(it);
    } else if (action == FilterAction::kSuspend) {
      RAS1_SuspendFilter(it->handle);
    } else {
      RAS1_ResumeFilter(it->handle);
    }
    return 0;
  }
  TRC_ERROR("ID %.*s not found", static_cast<int>(id.size()), id.c_str());
  return 0;
}

int32_t RemoveCommand(Anchor& a, Text& text) { return act_on_filter(a, text, "REMOVE", FilterAction::kRemove); }
int32_t SuspendCommand(Anchor& a, Text& text) { return act_on_filter(a, text, "SUSPEND", FilterAction::kSuspend); }
int32_t ResumeCommand(Anchor& a, Text& text) { return act_on_filter(a, text, "RESUME", FilterAction::kResume); }

int32_t AddCommand(Anchor& a, Text& text) {
  std::string_view operand = text.next_word();
  if (operand.empty()) {
    TRC_ERROR("ADD command operand missing");
    return 1;
  }
  if (!abbreviates(operand, "FILTER", 2)) {
    TRC_ERROR("Invalid ADD operand %.*s", static_cast<int>(operand.size()), operand.data());
    return 1;
  }
  std::vector<Pair> pairs;
  if (!get_values(text, 6, &pairs)) return 1;
  struct Kind {
    const char* name;
    std::size_t shortest;
    uint32_t kind;
  } kinds[] = {
      {"UNIT", 4, RAS1_FILTER_UNIT},        {"ENTRY", 3, RAS1_FILTER_ENTRY}, {"LEVEL", 3, RAS1_FILTER_LEVEL},
      {"COMPONENT", 3, RAS1_FILTER_COMPONENT}, {"DATE", 3, RAS1_FILTER_DATE}, {"TIME", 3, RAS1_FILTER_TIME},
      {"VERSION", 3, RAS1_FILTER_VERSION},
  };
  Filter filter{};
  std::string classes;
  uint32_t start = 0, end = 0;
  // The criteria point into the strings held by pairs, so pairs must stay unchanged until
  // RAS1_CreateFilter has been called.
  std::vector<RAS1_Criterion> criteria;
  for (const Pair& pair : pairs) {
    if (pair.name == "ID") {
      filter.id = pair.value.substr(0, 32);
      continue;
    }
    if (abbreviates(pair.name, "CLASS", 3)) {
      classes = pair.value;
      continue;
    }
    if (abbreviates(pair.name, "START", 3)) {
      // A value that does not begin with a number gives 0, the same as leaving START out.
      start = static_cast<uint32_t>(std::strtoul(pair.value.c_str(), nullptr, 10));
      continue;
    }
    if (pair.name == "END") {
      end = static_cast<uint32_t>(std::strtoul(pair.value.c_str(), nullptr, 10));
      continue;
    }
    // UNIT must be written in full, while the other rows accept three letters, so COMP=x becomes a
    // COMPONENT criterion. A name that matches no row adds no criterion.
    for (const Kind& k : kinds)
      if (abbreviates(pair.name, k.name, k.shortest)) {
        criteria.push_back({pair.value.c_str(), static_cast<uint32_t>(pair.value.size()), k.kind});
        break;
      }
  }
  uint32_t mask = 0;
  // Done before the filter is created, so a bad class list leaves nothing to undo.
  if (int rc = RAS1_ClassMask(classes.data(), classes.size(), &mask); rc != 0) {
    TRC_ERROR("Error adding filter %.*s in class list (%.*s), status = %d", static_cast<int>(filter.id.size()),
              filter.id.c_str(), static_cast<int>(classes.size()), classes.c_str(), rc);
    return 1;
  }
  int rc = RAS1_CreateFilter(&filter.handle, mask, criteria.data(), static_cast<uint32_t>(criteria.size()), start,
                             end);
  // Status 10 is accepted like 0, and the filter is listed in both cases.
  if (rc != 0 && rc != 10) {
    TRC_ERROR("Error adding filter %.*s, status = %d", static_cast<int>(filter.id.size()), filter.id.c_str(), rc);
    return 1;
  }
  // Parsing and creation are finished by now, so the lock covers just the change to the list.
  Hold hold(a.list_lock);
  a.filters.push_front(filter);
  return 0;
}

using Handler = int32_t (*)(Anchor&, Text&);

struct Command {
  const char* name;
  std::size_t shortest;
  Handler handler;  // null: accepted, does nothing
};

// The first matching row wins, so the minimum lengths must keep the names apart. DIS fits both
// DISABLE and DISPLAY, and RES both RESET and RESUME, so these need 4 characters; STA and STO
// already differ at 3.
const Command kCommands[] = {
    {"ENABLE", 3, EnableCommand}, {"DISABLE", 4, DisableCommand}, {"DISPLAY", 4, DisplayCommand},
    {"RESET", 4, ResetCommand},   {"RESUME", 4, ResumeCommand},   {"SUSPEND", 4, SuspendCommand},
    {"START", 3, nullptr},        {"STOP", 3, nullptr},           {"ADD", 3, AddCommand},
    {"REMOVE", 3, RemoveCommand}, {"ONLY", 3, nullptr},           {"QUERY", 4, nullptr},
    {"COMMENT", 3, nullptr},      {"COUNT", 3, nullptr},          {"HELP", 3, nullptr},
    {"TIME", 3, nullptr},         {"FLUSH", 3, nullptr},          {"PATH", 3, nullptr},
    {"CREATE", 3, nullptr},       {"DESTROY", 3, nullptr},        {"CLEAR", 3, nullptr},
    {"SNAP", 3, nullptr},
};

}  // namespace

int32_t execute(Anchor& anchor, const char* command) {
  Text text;
  if (command) {
    // At most 255 characters are read, even from text without a terminator, and the rest is then
    // cut at the first newline: "snap\nDESTROY-ME" leaves "snap". A null command keeps the text
    // empty and ends in code 5 below.
    std::string_view given(command, strnlen(command, kCommandMax));
    text.text = std::string(given.substr(0, given.find('\n')));
  }
  std::string_view word = text.next_word();
  if (word.empty()) return 5;
  for (const Command& row : kCommands) {
    if (word.size() < row.shortest || word.size() > 9 || !abbreviates(word, row.name, row.shortest)) continue;
    // A known word without a handler succeeds and its operands are not looked at. Otherwise the
    // handler's own code is returned, while a word that fits no row ends in 1.
    return row.handler ? row.handler(anchor, text) : 0;
  }
  return 1;
}

}  // namespace qbs::trc

extern "C" int32_t qbstrcmd(const char* command) {
  // The first call in a process may build the anchor here and run the setting's commands ahead of
  // this one. Code 2 means that there is no anchor and the command was not looked at.
  qbs::trc::Anchor* a = qbs::trc::anchor();
  if (!a) return 2;
  return qbs::trc::execute(*a, command);
}
