#include "svcagents/setting_rules.h"

#include <string_view>

namespace svcagents {

namespace {

bool HasControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number >= 1 && number <= 65535;
}

// A port, or a pool: two ports joined by "-".
bool IsPortOrPool(std::string_view word) {
  const size_t dash = word.find('-');
  if (dash == std::string_view::npos) return IsPort(word);
  return IsPort(word.substr(0, dash)) && IsPort(word.substr(dash + 1));
}

bool IsPortList(std::string_view text) {
  for (size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
       at = text.find_first_not_of(' ', at)) {
    const size_t end = text.find(' ', at);
    if (!IsPortOrPool(text.substr(at, end == std::string_view::npos ? end : end - at)))
      return false;
    at = end;
  }
  return true;
}

}  // namespace

bool FitsForm(const std::string& value, ValueForm form) {
  if (value.empty()) return true;
  if (HasControl(value)) return false;
  switch (form) {
    case ValueForm::kLine:
      return true;
    case ValueForm::kWord:
      return value.find(' ') == std::string::npos;
    case ValueForm::kName:
      return value.find_first_of(" ;:") == std::string::npos;
    case ValueForm::kSnaPart:
      return value.find_first_of(" ;:.") == std::string::npos;
    case ValueForm::kPort:
      return IsPort(value);
    case ValueForm::kPortList:
      return IsPortList(value);
  }
  return false;
}

std::optional<RefusedValue> FirstRefusedValue(const std::function<std::string(unsigned key)>& value,
                                              const std::vector<unsigned>& keys,
                                              const std::vector<const FormatRules*>& formats) {
  for (unsigned key : keys)
    if (!FitsForm(value(key), ValueForm::kLine)) return RefusedValue{key, "a line"};
  for (const FormatRules* format : formats)
    for (const ValueRule& rule : format->rules)
      if (!FitsForm(value(rule.key), rule.form)) return RefusedValue{rule.key, format->format};
  return std::nullopt;
}

}  // namespace svcagents
