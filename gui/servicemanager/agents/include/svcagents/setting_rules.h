// What a settings value may hold where a generated file puts it. Every value of a map is
// one line before anything else (a NAME=VALUE line ends at its line break), so no key is
// forgotten; each file format then has its own table of the keys whose values stand
// between that format's separators: entries of a server or site list (";" between
// entries, ":" after the protocol, "." between the SNA parts), words of a transport text
// (blanks between them, one port after "PORT:"), and names on an ini line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace svcagents {

enum class ValueForm {
  kLine,      // no control character: nothing that ends or splits a line
  kWord,      // a line without blanks (a node name)
  kName,      // a word without ";" or ":" (a host or name inside a list entry)
  kSnaPart,   // a name without "." (network, LU or log mode of an SNA address)
  kPort,      // one port: decimal digits, 1 to 65535
  kPortList,  // ports and port pools ("1918 6014-6020"), single blanks between them
};

// Whether the value has the form; an empty value has every form.
bool FitsForm(const std::string& value, ValueForm form);

struct ValueRule {
  unsigned key;
  ValueForm form;
};

// The keys whose values stand between one file format's separators, with their forms.
struct FormatRules {
  const char* format;  // named in the refusal's log line
  std::vector<ValueRule> rules;
};

struct RefusedValue {
  unsigned key;
  const char* format;  // "a line" for the rule that holds for every key
};

// The first value that breaks a rule: each of keys as one line, in order, then each
// table's rules in order; none when every value fits.
std::optional<RefusedValue> FirstRefusedValue(const std::function<std::string(unsigned key)>& value,
                                              const std::vector<unsigned>& keys,
                                              const std::vector<const FormatRules*>& formats);

}  // namespace svcagents
