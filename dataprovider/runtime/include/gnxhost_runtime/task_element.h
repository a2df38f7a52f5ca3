// A take-action task of the agent definition: its command template and the parameters
// whose values a command carries between delimiters. getTaskCommand finds each value,
// quotes it as the parameter asks and puts it in place of the parameter's name.
//
// The line is meant for a child started without a command interpreter, whose words are
// split as a POSIX shell quotes them: a quoted value stays one word whatever it holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/return_code_list_element.h"

namespace gnxhost {

class TaskParameter {
 public:
  // Texts may be null. overlap: anything but "false" lets this parameter's start
  // delimiter be the previous parameter's end delimiter.
  TaskParameter(const char* name, const char* default_value, const char* quote_type,
                const char* start_delimiter, const char* end_delimiter, const char* overlap);

  const std::string& getParameterName() const { return name_; }
  const char* getStartDelimiter() const { return start_ ? start_->c_str() : nullptr; }
  const char* getEndDelimiter() const { return end_ ? end_->c_str() : nullptr; }
  bool overlaps() const { return overlap_; }
  // Already quoted.
  const std::string& getDefaultValue() const { return default_; }
  // The value as the command line gets it.
  std::string quoteValue(const std::string& value) const;
  // Every occurrence of the name in the line replaced by the value (quoted, or null for
  // the default); the inserted text is not searched again.
  std::string addParameterToCommandBuffer(const std::string& line,
                                          const std::string* quoted_value) const;

 private:
  std::string name_;
  std::string default_;
  std::optional<std::string> quote_type_, start_, end_;
  bool overlap_;
};

class TaskElement {
 public:
  TaskElement(const char* friendly_name, const char* task_name, const char* command_template);

  const std::string& getTaskName() const { return task_name_; }
  const std::string& getTaskFriendlyName() const { return friendly_name_; }
  const std::string& getTaskTemplate() const { return template_; }
  void addTaskParameter(std::unique_ptr<TaskParameter> parameter);
  const std::vector<std::unique_ptr<TaskParameter>>& parameters() const { return parameters_; }
  void addReturnCode(ReturnCodeListElement rule) { return_codes_.push_back(std::move(rule)); }
  const std::vector<ReturnCodeListElement>& returnCodes() const { return return_codes_; }

  // The command line for the command's text, or nothing when the command lacks a
  // parameter. Each call keeps its values to itself, so concurrent actions on one task
  // do not mix them.
  std::optional<std::string> getTaskCommand(const char* command) const;

 private:
  std::string friendly_name_, task_name_, template_;
  std::vector<std::unique_ptr<TaskParameter>> parameters_;
  std::vector<ReturnCodeListElement> return_codes_;
};

}  // namespace gnxhost
