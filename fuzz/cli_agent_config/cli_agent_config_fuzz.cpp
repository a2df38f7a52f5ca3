// The agent configuration commands' decoders on any input. First byte 'p': the rest,
// split at line feeds, as property words; an accepted stream must read back to the same
// instance and entries, one section per entry in order, and carry as a hub literal when
// the words hold no control character. Any other first byte: the rest as a reported
// configuration, whose shown text, when there is one, starts with the instance line.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qpl/string.h"
#include "qplcli/agent_config.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool Plain(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || c >= 0x80) return false;
  return true;
}

void CheckWords(const std::string& input) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= input.size() && words.size() < 64) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    words.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  std::string stream;
  const qplcli::ConfigOutcome outcome = qplcli::BuildConfigStream(pointers, "xy", &stream);
  if (outcome.result != 0) {
    Check(stream.empty() && !outcome.message.empty());
    return;
  }
  Check(stream.size() <= qplcli::kContextLimit);
  // What the words ask for: the last INSTANCE, and each entry in order.
  std::string instance;
  std::vector<std::string> expected;
  for (const std::string& word : words) {
    const qplcli::PropertyWord split = qplcli::SplitPropertyWord(word);
    if (split.name.size() == 8 && strcasecmp(split.name.c_str(), "INSTANCE") == 0) {
      instance = split.value;
      continue;
    }
    std::string name = split.name.substr(split.name.find_first_not_of('.'));
    const std::string section = name.substr(0, name.find('.'));
    name = name.substr(name.find('.'));
    name = name.substr(name.find_first_not_of('.'));
    expected.push_back(Trimmed(section) + "." + Trimmed(name.substr(0, name.find('.'))) + "=" +
                       Trimmed(split.value));
  }
  if (!Plain(input)) return;
  QPL::AgentConfig configuration;
  Check(QPL::ConfigParser::parseConfigFromStream(QPL::String(stream.c_str()), &configuration));
  const auto instances = configuration.getInstanceNames();
  Check(instances.getSize() == 1 && Narrow(instances[0]) == Trimmed(instance));
  const QPL::InstanceConfig* read = configuration.getInstance(instances[0]);
  std::vector<std::string> entries;
  for (unsigned int s = 0; s < read->getNumSections(); ++s) {
    const QPL::ConfigSection* section = read->getSection(s);
    const auto names = section->getEntryNames();
    Check(names.getSize() == 1);
    QPL::String value;
    Check(section->getEntryValue(names[0], value));
    entries.push_back(Narrow(section->getName()) + "." + Narrow(names[0]) + "=" + Narrow(value));
  }
  Check(entries == expected);
  Check(qplcli::ContextLiteral(stream).has_value());
}

void CheckShown(const std::string& context) {
  std::string text;
  if (qplcli::ConfigurationText(context, &text)) Check(text.rfind("\n  INSTANCE=", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'p')
    CheckWords(input);
  else
    CheckShown(input);
  return 0;
}
