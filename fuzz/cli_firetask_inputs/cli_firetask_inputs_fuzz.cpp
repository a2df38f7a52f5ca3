// The execute command's inputs on any text: the first line is a stored command text, the
// second a values text, the rest command-line words (one a line). The values go through
// the values check and the input completion, the values line as typed characters through
// the typed-value reader, and the words through the option scans.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qcltask/fire_inputs.h"
#include "qcltask/fire_options.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 1;
  }
}

void Complete(const std::string& stored, const std::string& valuesText) {
  namespace task = qcl::task;
  std::vector<std::string> values;
  if (task::SplitValues(valuesText, &values) != task::ValuesCheck::kValid) return;
  const size_t inputs = task::CountInputs(stored);
  if (values.size() != inputs) return;
  size_t next = 0;
  constexpr size_t kLimit = 4096;
  std::string command;
  const auto completion = task::CompleteCommand(
      stored,
      [&](const std::string& name) -> std::optional<std::string> {
        Require(name.find(' ') == std::string::npos);
        Require(next < values.size());  // never more inputs than '&' characters
        return values[next++];
      },
      kLimit, &command);
  Require(completion != task::Completion::kInputEnded);
  if (completion != task::Completion::kDone) return;
  Require(command.size() <= kLimit);
  bool spaced = false;
  for (const std::string& value : values)
    spaced |= value.empty() || value.find(' ') != std::string::npos;
  if (!spaced && !command.empty()) {
    // Words joined by single spaces: with no value empty or spaced, no run of spaces
    // and none at either end.
    Require(command.find("  ") == std::string::npos);
    Require(command.front() != ' ' && command.back() != ' ');
  }
  if (inputs == 0) Require(task::CommandWords(stored) == task::CommandWords(command));
}

void Typed(const std::string& text) {
  size_t at = 0;
  const auto value =
      qcl::task::ReadTypedValue([&] { return at < text.size() ? (unsigned char)text[at++] : -1; });
  if (value) {
    Require(value->size() <= qcl::task::kTypedValueLimit);
    Require(value->find('\n') == std::string::npos && value->find('\b') == std::string::npos);
  }
}

void Scan(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  const int argc = static_cast<int>(argv.size());
  const auto options = qcl::task::ScanFireOptions(argc, argv.data());
  for (const std::string& system : options.systems) Require(system.empty() || system[0] != '-');
  bool given = false;
  for (const std::string& code : qcl::task::ScanTypeCodes(argc, argv.data(), &given))
    Require(given && (code.empty() || code[0] != '-'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      Lines(std::string(reinterpret_cast<const char*>(data), size));
  const std::string stored = lines[0];
  const std::string values = lines.size() > 1 ? lines[1] : "";
  Complete(stored, values);
  Typed(values);
  Scan(
      std::vector<std::string>(lines.begin() + (lines.size() > 2 ? 2 : lines.size()), lines.end()));
  return 0;
}
