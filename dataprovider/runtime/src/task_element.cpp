#include "gnxhost_runtime/task_element.h"

#include <cstring>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {
namespace {

const char* shown(const char* text) { return text != nullptr ? text : "<null>"; }

std::optional<std::string> optionalText(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Quoted as the parameter's quote type asks: "true", absent and "doublequote" wrap the
// value in double quotes.
bool wraps(const std::optional<std::string>& quote_type) {
  return !quote_type || *quote_type == "true" || *quote_type == "doublequote";
}

// The value inside double quotes. Every double quote gets a backslash; so do backslashes
// that would otherwise escape one (before a double quote or the closing quote), and with
// "doublequote" every backslash. A value cannot end the quoted word early.
std::string escapeForDoubleQuotes(const std::string& value, bool every_backslash) {
  std::string out;
  out.reserve(value.size() + 8);
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"' || every_backslash) backslashes *= 2;
    out.append(backslashes, '\\');
    backslashes = 0;
    if (c == '"') out += '\\';
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out;
}

}  // namespace

TaskParameter::TaskParameter(const char* name, const char* default_value, const char* quote_type,
                             const char* start_delimiter, const char* end_delimiter,
                             const char* overlap)
    : name_(name != nullptr ? name : ""),
      quote_type_(optionalText(quote_type)),
      start_(optionalText(start_delimiter)),
      end_(optionalText(end_delimiter)),
      overlap_(overlap == nullptr || std::strcmp(overlap, "false") != 0) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail,
            "name=%s value=%s quoteType=%s startDelim=%s endDelim=%s overlapDelim=%s", shown(name),
            shown(default_value), shown(quote_type), shown(start_delimiter), shown(end_delimiter),
            shown(overlap));
  // The definition's own default is trusted: wrapped, never escaped.
  if (default_value != nullptr && std::strcmp(default_value, "<EMPTY_STRING>") != 0) {
    default_ = wraps(quote_type_) ? "\"" + std::string(default_value) + "\"" : default_value;
  }
}

std::string TaskParameter::quoteValue(const std::string& value) const {
  GNX_TRACE_BLOCK();
  if (!wraps(quote_type_)) return value;
  const bool doublequote = quote_type_ && *quote_type_ == "doublequote";
  std::string inner;
  if (value.find_first_of("\"\\") == std::string::npos) {
    GNX_TRACE(trace::kDetail, "No Quotes or backslashes escaped in param %s.", name_.c_str());
    inner = value;
  } else if (value == "\"\"" && !doublequote) {
    GNX_TRACE(trace::kDetail, "Param value is \"\".");
  } else {
    GNX_TRACE(trace::kDetail, "quotes found in param %s.", name_.c_str());
    inner = escapeForDoubleQuotes(value, doublequote);
  }
  std::string quoted = "\"" + inner + "\"";
  GNX_TRACE(trace::kDetail, "current parameter value set to %s.", quoted.c_str());
  return quoted;
}

std::string TaskParameter::addParameterToCommandBuffer(const std::string& line,
                                                       const std::string* quoted_value) const {
  GNX_TRACE_BLOCK();
  if (name_.empty()) return line;
  std::string value = quoted_value != nullptr ? *quoted_value : default_;
  if (value == "\"\"\"\"") value.clear();
  std::string out = line;
  for (size_t at = out.find(name_); at != std::string::npos; at = out.find(name_, at)) {
    out.replace(at, name_.size(), value);
    at += value.size();
    GNX_TRACE(trace::kDetail, "Task Buffer is '%s'.", out.c_str());
  }
  return out;
}

TaskElement::TaskElement(const char* friendly_name, const char* task_name,
                         const char* command_template)
    : friendly_name_(friendly_name != nullptr ? friendly_name : ""),
      task_name_(task_name != nullptr ? task_name : ""),
      template_(command_template != nullptr ? command_template : "") {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "taskFriendlyName=%s taskName=%s taskCommand=%s",
            friendly_name_.c_str(), task_name_.c_str(), template_.c_str());
}

void TaskElement::addTaskParameter(std::unique_ptr<TaskParameter> parameter) {
  parameters_.push_back(std::move(parameter));
}

std::optional<std::string> TaskElement::getTaskCommand(const char* command) const {
  GNX_TRACE_BLOCK();
  if (parameters_.empty()) return template_;
  const std::string text = command != nullptr ? command : "";
  std::vector<std::optional<std::string>> values(parameters_.size());
  size_t p = 0;
  size_t step = 0;
  for (size_t i = 0; i < parameters_.size(); ++i) {
    const TaskParameter& parameter = *parameters_[i];
    if (!parameter.overlaps()) p += step;
    const std::string start = parameter.getStartDelimiter() ? parameter.getStartDelimiter() : "";
    const std::string end = parameter.getEndDelimiter() ? parameter.getEndDelimiter() : "";
    const size_t found = p <= text.size() ? text.find(start, p) : std::string::npos;
    if (found == std::string::npos) {
      GNX_TRACE(trace::kError, "MALFORMED TASK COMMAND OF '%s' expected more parameters.",
                text.c_str());
      return std::nullopt;
    }
    const size_t value_start = found + start.size();
    size_t value_end = std::string::npos;
    if (start.size() == 1 && end.size() == 1 && start != end) {
      int depth = 0;
      for (size_t k = value_start; k < text.size(); ++k) {
        if (text[k] == start[0]) {
          ++depth;
        } else if (text[k] == end[0]) {
          if (depth == 0) {
            value_end = k;
            break;
          }
          --depth;
        }
      }
    } else {
      value_end = text.find(end, value_start);
    }
    if (value_end == std::string::npos) {
      GNX_TRACE(trace::kError, "Task parameter delimiter %s not found in '%s'", end.c_str(),
                text.c_str());
      value_end = text.size();
    }
    step = end.size();
    const std::string value = text.substr(value_start, value_end - value_start);
    if (!value.empty()) values[i] = parameter.quoteValue(value);
    GNX_TRACE(trace::kDetail, "TASK PARAMETER '%s' has a value of: %s.",
              parameter.getParameterName().c_str(), value.c_str());
    p = value_end;
  }
  std::string line = template_;
  for (size_t i = 0; i < parameters_.size(); ++i)
    line = parameters_[i]->addParameterToCommandBuffer(line, values[i] ? &*values[i] : nullptr);
  GNX_TRACE(trace::kDetail, "Task::copyOfCommandString '%s'.", line.c_str());
  return line;
}

}  // namespace gnxhost
