/*
 * Reads options, property words, host entries and stored lists for the sink commands, and shows
 * catalogue messages. Words after an option are gathered by CollectOptionValues, split into name
 * and value by ParseProperties, and then looked up with FindProperty, which accepts two spellings
 * of a name. The validators judge single values, while SplitStored and JoinPresent convert between
 * stored text and a list of optional entries. The functions share no state; results come back as
 * return values or through out parameters.
 */
#include "qclsink/sink_util.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "qclcore/messages.h"
#include "qclcore/step.h"

namespace qcl::sink {
namespace {

constexpr long kHighestPort = 65535;

// The sixteen accepted property names.
constexpr const char* kPropertyNames[] = {"NAME",  "SERVERNAME", "DESC",    "DESCRIPTION",
                                          "TYPE",  "SERVERTYPE", "DEFAULT", "DEFAULTSERVER",
                                          "HOST1", "HOST2",      "HOST3",   "HOST4",
                                          "HOST5", "HOST6",      "HOST7",   "HOST8"};

bool IsOneOf(const char* word, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(word, name) == 0) return true;
  return false;
}

bool IsPropertyName(const std::string& name) {
  for (const char* known : kPropertyNames)
    if (strcasecmp(name.c_str(), known) == 0) return true;
  return false;
}

// The number of the leading digits, saturated at limit + 1; -1 without a leading digit.
long LeadingNumber(std::string_view text, long limit) {
  // Starting at -1 keeps "no digits" apart from a real 0.
  long number = -1;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = (number < 0 ? 0 : number) * 10 + (c - '0');
    // Stopping as soon as the limit is passed keeps long digit strings from overflowing: with
    // limit 65535, "99999999" stops at 99999 and returns 65536.
    if (number > limit) return limit + 1;
  }
  return number;
}

}  // namespace

// Text without a leading digit and the id 0 both give 0, so callers can't tell them apart. A
// number that is too large comes back as kHighestId + 1.
long ReadId(std::string_view text) {
  const long id = LeadingNumber(text, kHighestId);
  return id < 0 ? 0 : id;
}

// The last occurrence wins, and an option that ends the line sets an empty value. When the option
// is absent, *value is left as it was.
bool LastOptionValue(int argc, char* const* argv, std::initializer_list<const char*> names,
                     std::string* value) {
  bool given = false;
  // The value word is not skipped, so it is tested as an option too: "-i -i 5" ends with "5". The
  // first two words are never read as options.
  for (int at = 2; at < argc; ++at) {
    if (!IsOneOf(argv[at], names)) continue;
    given = true;
    *value = at + 1 < argc ? argv[at + 1] : "";
  }
  return given;
}

bool HasOption(int argc, char* const* argv, std::initializer_list<const char*> names) {
  for (int at = 2; at < argc; ++at)
    if (IsOneOf(argv[at], names)) return true;
  return false;
}

std::vector<std::string> CollectOptionValues(int argc, char* const* argv,
                                             std::initializer_list<const char*> names) {
  // Only the first occurrence counts, unlike in LastOptionValue. An option that is the last word
  // gives an empty list.
  for (int at = 2; at + 1 < argc; ++at) {
    if (!IsOneOf(argv[at], names)) continue;
    int next = 0;
    return qcl::OptionValues(argc, const_cast<char**>(argv), at + 1, qcl::ListEnd::kLeadingHyphen,
                             &next);
  }
  return {};
}

// Extra equal signs around the name are skipped and a further one ends the value: "==NAME==abc=x"
// gives NAME and "abc". On a refusal, the properties parsed before the offending word stay in the
// list.
Split ParseProperties(const std::vector<std::string>& words, std::vector<Property>* properties,
                      std::string* offending) {
  for (const std::string& word : words) {
    const size_t nameStart = word.find_first_not_of('=');
    // An empty word ends up here as well as one made only of equal signs.
    if (nameStart == std::string::npos) {
      *offending = word;
      return Split::kMalformed;
    }
    // Without a later equal sign find returns npos, which min turns into the word's end. "NAME"
    // alone then becomes a property with an empty value.
    const size_t nameEnd = std::min(word.find('=', nameStart), word.size());
    Property property{word.substr(nameStart, nameEnd - nameStart), ""};
    const size_t valueStart = word.find_first_not_of('=', nameEnd);
    if (valueStart != std::string::npos) {
      const size_t valueEnd = std::min(word.find('=', valueStart), word.size());
      property.value = word.substr(valueStart, valueEnd - valueStart);
    }
    if (!IsPropertyName(property.name)) {
      *offending = property.name;
      return Split::kUnknown;
    }
    properties->push_back(std::move(property));
  }
  return Split::kDone;
}

Found FindProperty(const char* first, const char* second, const std::vector<Property>& properties,
                   bool emptyAllowed, size_t* index) {
  bool found = false;
  for (size_t i = 0; i < properties.size(); ++i) {
    if (!task::IsNamed(properties[i], first, second)) continue;
    *index = i;
    // The duplicate test comes before the empty test, so a second match reports kTwice even when
    // its value is empty. An empty first match returns kEmpty at once, unless empty values are
    // allowed. *index names the latest match.
    if (found) return Found::kTwice;
    if (properties[i].value.empty() && !emptyAllowed) return Found::kEmpty;
    found = true;
  }
  return found ? Found::kOne : Found::kAbsent;
}

bool ValidHost(std::string_view entry) {
  const size_t colon = entry.find(':');
  // A missing port is accepted, with or without the colon; ParseHostAndPort then supplies "0".
  if (colon == std::string_view::npos || colon + 1 == entry.size()) return true;
  const std::string_view port = entry.substr(colon + 1);
  // A plain "0" is let through here because the range test below starts at 1. "h:70000" saturates
  // to 65536 and is refused.
  if (port == "0") return true;
  const long number = LeadingNumber(port, kHighestPort);
  return number >= 1 && number <= kHighestPort;
}

// Leading colons are skipped and text after a second colon is dropped: "::h:80:9" gives "h" and
// "80". An entry with nothing but colons is returned whole, with port "0".
HostAndPort ParseHostAndPort(std::string_view entry) {
  const size_t start = entry.find_first_not_of(':');
  if (start == std::string_view::npos) return {std::string(entry), "0"};
  const std::string_view rest = entry.substr(start);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return {std::string(rest), "0"};
  std::string_view port = rest.substr(colon + 1);
  port = port.substr(0, port.find(':'));
  return {std::string(rest.substr(0, colon)), port.empty() ? "0" : std::string(port)};
}

bool ValidType(std::string_view type) { return type == "T" || type == "M" || type == "W"; }

bool ValidDefault(std::string_view mark) {
  return mark.size() == 1 && std::string_view("YyNn").find(mark[0]) != std::string_view::npos;
}

// Returns no value when no entry is present, which differs from an empty string made from one
// present but empty entry. Absent entries leave no delimiter behind: "a", absent, "b" gives "a,b".
std::optional<std::string> JoinPresent(const Entries& entries, char delimiter) {
  std::optional<std::string> joined;
  for (const auto& entry : entries) {
    if (!entry) continue;
    if (joined)
      *joined += delimiter;
    else
      joined.emplace();
    *joined += *entry;
  }
  return joined;
}

std::string Join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

// Empty pieces are kept so that later entries hold their positions: "a,,b" gives three entries.
// Splitting stops at kMostHosts, and text beyond that is ignored.
Entries SplitStored(std::string_view text) {
  Entries entries;
  if (text.empty()) return entries;
  size_t at = 0;
  while (entries.size() < kMostHosts) {
    const size_t comma = text.find(',', at);
    // For the last piece comma is npos; the difference is then a huge count, which substr cuts at
    // the end of the text.
    entries.emplace_back(std::string(text.substr(at, comma - at)));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return entries;
}

void ShowMessage(const char* messageId, const char* catalogue,
                 const std::vector<std::string>& parameters, bool newline) {
  // displayMsg takes writable char pointers, so it gets pointers into copies that live until the
  // call returns.
  std::vector<std::string> copies = parameters;
  std::vector<char*> pointers;
  for (std::string& copy : copies) pointers.push_back(copy.data());
  displayMsg(messageId, pointers.empty() ? nullptr : pointers.data(), catalogue, 1,
             static_cast<int>(pointers.size()), newline ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace qcl::sink
