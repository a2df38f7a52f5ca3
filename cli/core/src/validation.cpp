// inputValidation, ValidationExp and ToLower.
#include "qclcore/validation.h"

#include <unicode/unistr.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "validation_file.h"

namespace {

// Checks a command line against the XML validation file of its command and hands the caller a
// text: a message request, or on success the joined values of the Implementation element.
// inputValidation lowers the command word, reads the file and gives the fitting command elements,
// in order, to a CommandCheck until one accepts the entries or raises a request. A CommandCheck
// starts at entry 2 and moves position_ past an option together with its values. ValidationExp is
// a separate way in: it takes one option's pattern from the same file and tests a value, or the
// pieces of a value, with it.
constexpr size_t kResultSize = 128;

std::string Attribute(QOP_DOMNode* element, const char* name, bool* present = nullptr) {
  char* value = nullptr;
  const bool found = element->getAttribute(name, &value) == 0 && value != nullptr;
  if (present != nullptr) *present = found;
  return found ? value : "";
}

bool IsNamed(QOP_DOMNode* element, const char* tag) {
  return element->getTagname() != nullptr && std::strcmp(element->getTagname(), tag) == 0;
}

// Callers have always been given a 128-byte text; a longer one gets room for all of it.
char* NewResult(const std::string& text) {
  // The zeroed block supplies the terminator: 127 characters fit the usual 128 bytes, and 128
  // characters get 129. The caller owns the block and releases it with free.
  char* result = static_cast<char*>(std::calloc(std::max(kResultSize, text.size() + 1), 1));
  if (result != nullptr) std::memcpy(result, text.data(), text.size());
  return result;
}

// Joins id, parameter count and parameters with @: 001E with -p, String and [a-z] becomes
// 001E@3@-p@String@[a-z].
std::string Request(const char* id, std::vector<std::string> parameters) {
  std::string text = id;
  text += "@" + std::to_string(parameters.size());
  for (const std::string& parameter : parameters) text += "@" + parameter;
  return text;
}

// One pass of a command line over one command element.
class CommandCheck {
 public:
  CommandCheck(int count, char** entries, QOP_DOMNode* command)
      : count_(count), entries_(entries), command_(command) {}

  // 0 accepted, 1 with *request set, or -1 not accepted.
  int Run(std::string* request) {
    if (Attribute(command_, "Arguments") == "N" && (count_ <= 2 || command_->getChildCount() == 0))
      return 0;
    // Repeats are found by element and not by spelling: two names held by one option element are
    // the same option, and the second gives 022E.
    std::set<QOP_DOMNode*> seen;
    while (position_ < count_) {
      QOP_DOMNode* option = Match(entries_[position_]);
      // position_ stays on the entry that fits no option, so that inputValidation can name it in a
      // 003E request.
      if (option == nullptr) return -1;
      if (!seen.insert(option).second) {
        *request = Request("022E", {entries_[position_]});
        return 1;
      }
      if (!CheckValue(option, request)) return 1;
      // position_ can end one past count_, because an optional value that is absent is still
      // stepped over.
      if (position_ >= count_) return 0;
    }
    // Reached when there was no entry to check, such as a bare command word whose element does not
    // say N.
    return -1;
  }

  int position() const { return position_; }

 private:
  // The option element one of whose attributes is the entry.
  QOP_DOMNode* Match(const char* entry) {
    for (QOP_DOMNode* option = command_->getFirstChild(); option != nullptr;
         option = command_->getNextChild()) {
      if (IsNamed(option, "Implementation")) continue;
      // The attribute walk may have stopped at a match for an earlier entry, so it starts afresh.
      option->resetAttributes();
      char* name = nullptr;
      char* value = nullptr;
      while (option->getNextAttribute(&name, &value) == 0) {
        if (value != nullptr && std::strcmp(value, entry) == 0) return option;
      }
    }
    return nullptr;
  }

  const char* At(int index) const { return index < count_ ? entries_[index] : nullptr; }

  // An empty pattern has to pass here: CompiledPattern would turn it into a bare +, which does not
  // compile and so matches nothing.
  bool Fails(const std::string& pattern, const char* value) const {
    return !pattern.empty() && !qcl::MatchesPattern(pattern, value);
  }

  // A list of values after the option: at most MaximumOcc - MinimumOcc + 1, up to the
  // next entry that begins with a hyphen.
  bool List(const std::string& option, const std::string& type, const std::string& pattern,
            long minimum, long maximum, std::string* request) {
    // Limits of 1 and 3 allow three values. With the option at entry 2 followed by a, b and -x,
    // entries 3 and 4 are taken and position_ becomes 5, the place of -x.
    const long most = std::max(1L, maximum - minimum + 1);
    int next = position_ + 1;
    for (long taken = 0; taken < most && next < count_ && entries_[next][0] != '-';
         ++taken, ++next) {
      if (Fails(pattern, entries_[next])) {
        *request = Request("001E", {option, type, pattern});
        return false;
      }
    }
    position_ = next;
    return true;
  }

  // Judges the option at position_ and moves past it and what belongs to it; on false *request is
  // set and position_ has not moved. Required picks the route: O for a value that may be left out,
  // Y for one that must be there, other text for a flag.
  bool CheckValue(QOP_DOMNode* element, std::string* request) {
    const std::string option = entries_[position_];
    const std::string required = Attribute(element, "Required");
    bool hasPattern = false, hasLength = false, hasMinimum = false, hasMaximum = false,
         hasLow = false, hasHigh = false;
    const std::string pattern = Attribute(element, "ValidationRegExp", &hasPattern);
    const std::string type = Attribute(element, "Type");
    const std::string length = Attribute(element, "Length", &hasLength);
    const std::string minimum = Attribute(element, "Minimum", &hasMinimum);
    const std::string maximum = Attribute(element, "Maximum", &hasMaximum);
    const std::string low = Attribute(element, "MinimumOcc", &hasLow);
    const std::string high = Attribute(element, "MaximumOcc", &hasHigh);
    const char* value = At(position_ + 1);

    if (required == "O") {
      if (hasLow && hasHigh)
        return List(option, type, pattern, std::atol(low.c_str()), std::atol(high.c_str()),
                    request);
      if (value != nullptr && value[0] != '\0') {
        if (Fails(pattern, value)) {
          *request = Request("001E", {option, type, pattern});
          return false;
        }
        // An entry that begins with a hyphen is left in place, to be matched as the next option.
        position_ += value[0] == '-' ? 1 : 2;
      } else {
        position_ += 2;
      }
      return true;
    }
    // A hyphen here means that the next option has begun, so the value counts as absent.
    if (value == nullptr || value[0] == '-') {
      if (required == "Y") {
        *request = Request("002E", {option});
        return false;
      }
      position_ += 1;
      return true;
    }
    if (required != "Y") {
      position_ += 1;  // a flag: the entry after it is the next option
      return true;
    }
    if (type == "Integer") {
      if (Fails(pattern, value)) {
        *request = Request("001E", {option, type, pattern});
        return false;
      }
      // The range applies when both ends are given, and includes them: with 1 and 10, the value 10
      // passes and 11 gives 023E.
      if (hasMinimum && hasMaximum) {
        const long long number = std::strtoll(value, nullptr, 10);
        if (number < std::atoll(minimum.c_str()) || number > std::atoll(maximum.c_str())) {
          *request = Request("023E", {option, type, pattern, minimum, maximum});
          return false;
        }
      }
      position_ += 2;
      return true;
    }
    // String, and every other type, which is checked as a String.
    if (hasLow && hasHigh)
      return List(option, type, pattern, std::atol(low.c_str()), std::atol(high.c_str()), request);
    if (Fails(pattern, value)) {
      // For the message a hyphen in second place is dropped, so [-a-z] is shown as [a-z]; the
      // check has already used the full pattern.
      std::string shown = pattern;
      if (shown.size() > 1 && shown[1] == '-') shown.erase(1, 1);
      *request = Request("001E", {option, type, shown});
      return false;
    }
    // Length is an exact count of code points, neither a maximum nor a number of bytes: a letter
    // stored in two UTF-8 bytes counts as one.
    if (hasLength &&
        icu::UnicodeString::fromUTF8(value).countChar32() != std::atoi(length.c_str())) {
      *request = Request("001E", {option, type, pattern});
      return false;
    }
    position_ += 2;
    return true;
  }

  int count_;
  char** entries_;
  QOP_DOMNode* command_;
  int position_ = 2;
};

std::string Implementation(QOP_DOMNode* command) {
  std::string text;
  for (QOP_DOMNode* child = command->getFirstChild(); child != nullptr;
       child = command->getNextChild()) {
    if (!IsNamed(child, "Implementation")) continue;
    child->resetAttributes();
    char* name = nullptr;
    char* value = nullptr;
    // A flag and not a test for empty text, so that an empty first value still gets its separator.
    bool first = true;
    while (child->getNextAttribute(&name, &value) == 0) {
      if (name == nullptr || value == nullptr || std::strcmp(name, "Type") == 0) continue;
      if (!first) text += '@';
      text += value;
      first = false;
    }
    break;
  }
  return text;
}

void LowerInPlace(char* text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

}  // namespace

// Returns 0 for an accepted line, 1 for a refused one, and 8 or 9 from reading the file. The
// command word is lowered in the caller's own array.
int inputValidation(int count, char** entries, char** result) {
  if (result == nullptr) return 9;
  *result = nullptr;
  if (count < 2 || entries == nullptr || entries[1] == nullptr) {
    *result = NewResult("005E");
    return 1;
  }
  LowerInPlace(entries[1]);
  const std::string command = entries[1];
  std::unique_ptr<QOP_XML> document;
  if (const int status = qcl::ReadValidationFile(command, &document); status != 0) {
    *result = NewResult(Request("004E", {command}));
    return status;
  }
  int position = 2;
  QOP_DOMNode* root = document->getRoot();
  for (QOP_DOMNode* element = root != nullptr ? root->getFirstChild() : nullptr; element != nullptr;
       element = root->getNextChild()) {
    bool named = false;
    const std::string name = Attribute(element, "Name", &named);
    // An element without a Name applies to whatever command the file was read for.
    if (named && name != command) continue;
    CommandCheck check(count, entries, element);
    std::string request;
    const int outcome = check.Run(&request);
    if (outcome == 1) {
      *result = NewResult(request);
      return 1;
    }
    // When several elements are tried, the closing request names the entry where the last of them
    // stopped.
    position = check.position();
    if (outcome == 0) {
      const bool logon = command == "login" || command == "logout";
      *result = NewResult(logon ? std::string() : Implementation(element));
      return 0;
    }
  }
  *result =
      NewResult(position < count ? Request("003E", {entries[position]}) : std::string("005E"));
  return 1;
}

namespace qcl {

// Looks below the first command element alone and finds the option by its tag, where CommandCheck
// goes by attribute values. *pattern is set when 0 is returned.
int OptionPattern(const char* command, const char* option,
                  std::unique_ptr<CompiledPattern>* pattern) {
  if (command == nullptr || option == nullptr) return 9;
  char* lower = nullptr;
  ToLower(command, &lower);
  const std::string name = lower != nullptr ? lower : "";
  std::free(lower);
  std::unique_ptr<QOP_XML> document;
  if (const int status = ReadValidationFile(name, &document); status != 0) return status;
  QOP_DOMNode* root = document->getRoot();
  QOP_DOMNode* first = root != nullptr ? root->getFirstChild() : nullptr;
  if (first == nullptr) return 9;
  for (QOP_DOMNode* element = first->getFirstChild(); element != nullptr;
       element = first->getNextChild()) {
    if (!IsNamed(element, option)) continue;
    bool found = false;
    const std::string text = Attribute(element, "ValidationRegExp", &found);
    if (!found) return 9;
    *pattern = std::make_unique<CompiledPattern>(text);
    return 0;
  }
  return 9;
}

}  // namespace qcl

// With delimiters, strtok_r cuts value up in the caller's buffer, and *passed receives the number
// of pieces accepted before the first bad one: a,b,7 cut at commas against [a-z] gives 2 and
// returns 9. Without them *passed is left alone.
int ValidationExp(const char* command, const char* option, char* value, int* passed,
                  const char* delimiters) {
  if (command == nullptr || option == nullptr || value == nullptr) return 9;
  std::unique_ptr<qcl::CompiledPattern> compiled;
  if (const int status = qcl::OptionPattern(command, option, &compiled); status != 0) return status;
  if (delimiters == nullptr) return compiled->Matches(value) ? 0 : 9;
  int good = 0;
  char* rest = nullptr;
  // Runs of delimiters yield no empty pieces, so a,,b is two pieces, and an empty value returns 0
  // with a count of 0.
  for (char* token = strtok_r(value, delimiters, &rest); token != nullptr;
       token = strtok_r(nullptr, delimiters, &rest)) {
    if (!compiled->Matches(token)) {
      if (passed != nullptr) *passed = good;
      return 9;
    }
    ++good;
  }
  if (passed != nullptr) *passed = good;
  return 0;
}

void ToLower(const char* text, char** lower) {
  if (lower == nullptr) return;
  *lower = text != nullptr ? strdup(text) : nullptr;
  if (*lower != nullptr) LowerInPlace(*lower);
}
