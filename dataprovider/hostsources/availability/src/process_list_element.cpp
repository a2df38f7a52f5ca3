/*
 * Decides whether one process, given by its base name, full name and command line, belongs to a
 * configured component. The constructor resolves the references in the rule's texts and keeps a
 * filter's text only when a flag asks for it. isEqual tries the wildcard first, then the base
 * name, and then requires each filter whose flag is set to pass. The filter methods read the texts
 * stored by the constructor and fail when one they need is absent, so a rule with gaps can be
 * built and asked without harm.
 */
#include "gnxhost_availability/process_list_element.h"

#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/trace.h"
#include "rule_text.h"

namespace gnxhost {
namespace {

// A null pointer for %s is undefined, and isEqual traces the base name before it has checked it
// for null.
const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

ProcessListElement::ProcessListElement(const char* component, const char* process_name,
                                       const char* full_name, bool match_full_name,
                                       const char* argument, bool match_argument,
                                       bool match_full_argument, const char* value,
                                       bool match_argument_with_value, bool include_children,
                                       const char* child_component)
    : component_(rules::Substituted(component).value_or("")),
      process_name_(rules::Substituted(process_name).value_or("")),
      match_full_name_(match_full_name),
      match_argument_with_value_(match_argument_with_value),
      match_full_argument_(match_full_argument),
      match_argument_(match_argument),
      include_children_(include_children) {
  GNX_TRACE_BLOCK();
  if (match_full_name_) full_name_ = rules::Substituted(full_name);
  // One text serves three filters: part of the command line, whole token, and token before a
  // value. Any of their flags is enough to keep it.
  if (match_argument_ || match_full_argument_ || match_argument_with_value_)
    argument_ = rules::Substituted(argument);
  if (match_argument_with_value_) value_ = rules::Substituted(value);
  if (child_component != nullptr) child_component_ = child_component;
  // A null text leaves its optional empty, which is different from an empty text: an empty filter
  // is found in any name, an absent one fails.
  if ((match_full_name_ && !full_name_) ||
      ((match_argument_ || match_full_argument_ || match_argument_with_value_) && !argument_) ||
      (match_argument_with_value_ && !value_))
    GNX_TRACE(trace::kError,
              "Process filter of %s asks for a full name, argument or value it does not give: "
              "it matches no process",
              component_.c_str());
}

bool ProcessListElement::isEqual(const char* base_name, const char* full_name,
                                 const char* command_line) const {
  GNX_TRACE_BLOCK();
  // The wildcard returns before the base name and the filters are looked at, so "*" with a full
  // name filter of "/nowhere/" still matches, even for a null base name.
  if (rules::EqualsIgnoringCase(process_name_, "*")) {
    GNX_TRACE(trace::kDetail, "Wildcard found, matching everything");
    return true;
  }
  GNX_TRACE(trace::kDetail, "Comparing basename=%s against this->basename=%s", Shown(base_name),
            process_name_.c_str());
  // The null check has to come first, because the comparison builds a string_view, which must not
  // be made from null.
  if (base_name == nullptr || !rules::EqualsIgnoringCase(base_name, process_name_)) return false;
  GNX_TRACE(trace::kDetail, "basename=%s matches this->basename=%s", base_name,
            process_name_.c_str());
  if (!match_full_name_ && !match_argument_ && !match_argument_with_value_ && !match_full_argument_)
    return true;
  // Every filter that is set is evaluated, each one tracing what it compared.
  const bool fullName = !match_full_name_ || fullNamePasses(full_name);
  const bool argument = !match_argument_ || argumentPasses(command_line);
  const bool argumentWithValue =
      !match_argument_with_value_ || argumentWithValuePasses(command_line);
  const bool fullArgument = !match_full_argument_ || fullArgumentPasses(command_line);
  return fullName && argument && argumentWithValue && fullArgument;
}

bool ProcessListElement::fullNamePasses(const char* full_name) const {
  GNX_TRACE_BLOCK();
  if (!full_name_ || full_name == nullptr) return false;
  const std::string filter = rules::Upper(*full_name_);
  const std::string name = rules::Upper(full_name);
  GNX_TRACE(trace::kDetail, "Checking filter=%s against fullname=%s", filter.c_str(), name.c_str());
  // Part of the name is enough, in either case: the filter "ZQ/BIN" is found in
  // "/opt/zq/bin/zqwidgetd".
  if (name.find(filter) == std::string::npos) return false;
  GNX_TRACE(trace::kDetail, "filter=%s matches fullname=%s", filter.c_str(), name.c_str());
  return true;
}

bool ProcessListElement::argumentPasses(const char* command_line) const {
  GNX_TRACE_BLOCK();
  if (!argument_ || command_line == nullptr) return false;
  const std::string filter = rules::Upper(*argument_);
  const std::string line = rules::Upper(command_line);
  GNX_TRACE(trace::kDetail, "Checking filter=%s against cmdline=%s", filter.c_str(), line.c_str());
  // The raw line is searched, not its tokens, so "-server" also accepts "-serverX", and the
  // program name at the start of the line counts too.
  if (line.find(filter) == std::string::npos) return false;
  GNX_TRACE(trace::kDetail, "filter=%s matches cmdline=%s", filter.c_str(), line.c_str());
  return true;
}

bool ProcessListElement::argumentWithValuePasses(const char* command_line) const {
  GNX_TRACE_BLOCK();
  if (!argument_ || !value_ || command_line == nullptr) return false;
  GNX_TRACE(trace::kDetail, "Matching arg with value - First looking for argument");
  // Each separator ends a token, so "-D  x" gives an empty token after "-D".
  StringBufferTokenizer tokens(command_line, " \t\r\n=", true);
  // "=" separates here as blanks do, so "-Dname=x" and "-Dname x" both give "-Dname" followed by
  // "x". Tokens are compared whole, without regard to case.
  while (const char* token = tokens.nextToken()) {
    GNX_TRACE(trace::kDetail, "Comparing arg=%s with token=%s", argument_->c_str(), token);
    if (!rules::EqualsIgnoringCase(token, *argument_)) continue;
    const char* next = tokens.nextToken();
    // The argument was the last token, so no value can follow and the search is over.
    if (next == nullptr) return false;
    GNX_TRACE(trace::kDetail, "Found argument - now looking for value=%s with token=%s",
              value_->c_str(), next);
    // Another value does not end the search: in "-Dname=y -Dname=x" the loop goes on after "y" and
    // finds the second pair.
    if (rules::EqualsIgnoringCase(next, *value_)) {
      GNX_TRACE(trace::kDetail, "Found a match for value");
      return true;
    }
  }
  return false;
}

bool ProcessListElement::fullArgumentPasses(const char* command_line) const {
  GNX_TRACE_BLOCK();
  if (!argument_ || command_line == nullptr) return false;
  GNX_TRACE(trace::kDetail, "Matching on argument");
  // Without "=" among the separators "-Dport=4711" stays one token, so a filter of "-Dport" does
  // not match it, while "-Dport=4711" does.
  StringBufferTokenizer tokens(command_line, " \t\r\n", true);
  while (const char* token = tokens.nextToken()) {
    GNX_TRACE(trace::kDetail, "Comparing value=%s with token=%s", argument_->c_str(), token);
    if (rules::EqualsIgnoringCase(token, *argument_)) {
      GNX_TRACE(trace::kDetail, "Found a match for the argument");
      return true;
    }
  }
  return false;
}

}  // namespace gnxhost
