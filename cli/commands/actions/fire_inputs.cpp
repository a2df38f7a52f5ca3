#include "qcltask/fire_inputs.h"

#include <algorithm>
#include <utility>

namespace qcl::task {

size_t CountInputs(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '&'));
}

std::vector<std::string> CommandWords(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string InputName(const std::string& word) {
  const size_t amp = word.find('&');
  if (amp == std::string::npos) return "";
  const size_t quote = word.find('"', amp + 1);
  return word.substr(amp + 1, quote == std::string::npos ? std::string::npos : quote - amp - 1);
}

std::string ReplaceInput(const std::string& word, const std::string& value) {
  const size_t amp = word.find('&');
  if (amp == std::string::npos) return word;
  const size_t quote = word.find('"', amp + 1);
  return word.substr(0, amp) + value + (quote == std::string::npos ? "" : word.substr(quote));
}

Completion CompleteCommand(
    const std::string& text,
    const std::function<std::optional<std::string>(const std::string&)>& valueFor, size_t limit,
    std::string* out) {
  std::string command;
  bool first = true;
  for (const std::string& word : CommandWords(text)) {
    std::string rebuilt = word;
    if (word.find('&') != std::string::npos) {
      const auto value = valueFor(InputName(word));
      if (!value) return Completion::kInputEnded;
      rebuilt = ReplaceInput(word, *value);
    }
    if (!first) command += ' ';
    first = false;
    command += rebuilt;
    if (command.size() > limit) return Completion::kTooLong;
  }
  *out = std::move(command);
  return Completion::kDone;
}

std::optional<std::string> ReadTypedValue(const std::function<int()>& next) {
  std::string value;
  for (;;) {
    const int c = next();
    if (c < 0) return std::nullopt;
    if (c == '\r' || c == '\n') return value;
    if (c == '\b') {
      if (!value.empty()) value.pop_back();
      continue;
    }
    value += static_cast<char>(c);
    if (value.size() == kTypedValueLimit) break;
  }
  for (int c = next(); c >= 0 && c != '\n' && c != '\r'; c = next()) {
  }
  return value;
}

}  // namespace qcl::task
