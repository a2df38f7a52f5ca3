// A process rule of the availability source: decides whether one running process
// belongs to a configured application component, by base name and optionally by its
// image path and command-line arguments.
#pragma once

#include <optional>
#include <string>

#include "gnxhost_runtime/list_element.h"

namespace gnxhost {

class ProcessListElement : public ListElement {
 public:
  // Texts may be null. Configuration references ("${NAME}") in them are resolved here.
  // A filter is kept only while its flag is set; a flag set without its text makes the
  // rule match no process (the comparison has nothing to compare with).
  ProcessListElement(const char* component, const char* process_name, const char* full_name,
                     bool match_full_name, const char* argument, bool match_argument,
                     bool match_full_argument, const char* value, bool match_argument_with_value,
                     bool include_children, const char* child_component);

  // Whether the process with these texts matches the rule.
  bool isEqual(const char* base_name, const char* full_name, const char* command_line) const;

  const char* getApplicationComponent() const { return component_.c_str(); }
  const char* getProcessName() const { return process_name_.c_str(); }
  bool getIncludeChildProcesses() const { return include_children_; }
  // Null when none was given.
  const char* getChildApplicationCompName() const {
    return child_component_ ? child_component_->c_str() : nullptr;
  }

 private:
  bool fullNamePasses(const char* full_name) const;
  bool argumentPasses(const char* command_line) const;
  bool argumentWithValuePasses(const char* command_line) const;
  bool fullArgumentPasses(const char* command_line) const;

  std::string component_;
  std::string process_name_;
  std::optional<std::string> full_name_;
  std::optional<std::string> argument_;
  std::optional<std::string> value_;
  bool match_full_name_;
  bool match_argument_with_value_;
  bool match_full_argument_;
  bool match_argument_;
  bool include_children_;
  std::optional<std::string> child_component_;
};

}  // namespace gnxhost
